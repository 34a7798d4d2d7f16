// Where the main screen draws what changes on it, the sign-out notice editor
// over its top rows, and the menu's labels and prompt: the one table of
// them, which the tests read too.
#pragma once

#include "screen/screen_place.h"

namespace nixo {

struct MainScreenPlaces {
  // Row 1 around the owner's name, over the picture's top frame: blanks
  // from column 1 (fewer under the notice editor) and from column 62.
  ScreenPlace nameLeftBlanks, editorNameLeftBlanks, nameRightBlanks;
  // The sign-out notice box, rows 2 to 4, and its two fields on row 3.
  ScreenPlace noticeTop, noticeLine, noticeBottom;
  ScreenPlace noticeWhere, noticeReturn;
  // The bold "E" of row 2, under the notice when one is set.
  ScreenPlace frameLetter;
  // The new-message line: one message, or a count of them.
  ScreenPlace newMessage, newMessages;
  // The last access or the last password failure, centred on its row.
  ScreenPlace bottomLine;
  // The menu labels that blink while their choice runs.
  ScreenPlace readLabel, alternateLabel, primaryLabel, noticeLabel, exitLabel;
  // The prompt on row 23: its key cue, the choice echoed in its block, and
  // the notice of a choice not on the menu.
  ScreenPlace selection, choiceEcho, invalidChoice;
};

inline constexpr MainScreenPlaces kMainScreenPlaces = {
    .nameLeftBlanks = {1, 1, 18},
    .editorNameLeftBlanks = {1, 1, 17},
    .nameRightBlanks = {1, 62, 19},
    .noticeTop = {2, 1, 80},
    .noticeLine = {3, 1, 80},
    .noticeBottom = {4, 1, 80},
    .noticeWhere = {3, 10, 30},
    .noticeReturn = {3, 52, 25},
    .frameLetter = {2, 43, 1},
    .newMessage = {5, 28},
    .newMessages = {5, 27},
    .bottomLine = {25, 1, 80},
    .readLabel = {12, 34},
    .alternateLabel = {14, 34},
    .primaryLabel = {16, 33},
    .noticeLabel = {18, 33},
    .exitLabel = {20, 33},
    .selection = {23, 24},
    .choiceEcho = {23, 25, 1},
    .invalidChoice = {23, 32, 25},
};

}  // namespace nixo
