// Where the message screens draw what changes on them: the rows the form and
// the reading screens share, and the row-25 places of each. The one table
// of them (the items' own places are kFormItems), which the tests read too.
#pragma once

#include "screen/screen_place.h"

namespace nixo {

// Shared by the form (picture 4) and the two reading screens.
struct MessageViewPlaces {
  // The stamp: the date on row 6 and the time on row 7.
  ScreenPlace date, time;
  // "Message # n of count", in the cells the picture leaves for it.
  ScreenPlace counter;
  // The key bar of a reading screen, and the short notices written over it.
  ScreenPlace keyBar;
  // The notice for a single new message, from the row's start.
  ScreenPlace longNotice;
};

inline constexpr MessageViewPlaces kMessageViewPlaces = {
    .date = {6, 37, 16},
    .time = {7, 40, 10},
    .counter = {20, 4, 29},
    .keyBar = {25, 7, 68},
    .longNotice = {25, 1},
};

// Reading all messages: the status label, where the cursor waits for a key,
// and the key cue in the key bar.
struct ReadingPlaces {
  ScreenPlace status, keyWait, cue;
};

inline constexpr ReadingPlaces kReadingPlaces = {
    .status = {20, 41, 7},
    .keyWait = {25, 37},
    .cue = {25, 66},
};

// Reviewing new messages: where the cursor waits, and the key cue.
struct ReviewPlaces {
  ScreenPlace keyWait, cue;
};

inline constexpr ReviewPlaces kReviewPlaces = {
    .keyWait = {25, 61},
    .cue = {25, 60},
};

// The form's row 25: the choice after the items and the key echoed in its
// cue, and the question of which item to modify with its echo.
struct FormPlaces {
  ScreenPlace choicePrompt, choiceEcho, whichItem, whichItemEcho;
};

inline constexpr FormPlaces kFormPlaces = {
    .choicePrompt = {25, 9, 64},
    .choiceEcho = {25, 59, 1},
    .whichItem = {25, 23, 36},
    .whichItemEcho = {25, 54, 1},
};

}  // namespace nixo
