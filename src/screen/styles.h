// The style strings written before the texts they apply to, the main style
// set and the prompt colours.
#pragma once

#include <string>

#include "screen/text_screen.h"

namespace nixo {

namespace style {
inline const std::string kPlain = "\x1b[0m";
inline const std::string kBold = "\x1b[0;1m";
inline const std::string kBlink = "\x1b[5m";
inline const std::string kReverse = "\x1b[0;7m";
// Blinking black on white, then a blank, the block (code page 437 254) and a
// blank: written at column c it shows a blinking block at column c + 1.
inline const std::string kKeyCue = "\x1b[0;5;30;47m \xFE ";
inline const std::string kBrightYellow = "\x1b[1;33m";
inline const std::string kWhiteOnBlue = "\x1b[0;37;44m";
inline const std::string kBrightWhiteOnBlue = "\x1b[0;1;37;44m";
inline const std::string kBrightWhiteOnMagenta = "\x1b[0;1;37;45m";
inline const std::string kBrightWhiteOnCyan = "\x1b[0;1;37;46m";
inline const std::string kBrightWhiteOnRed = "\x1b[0;1;37;41m";
inline const std::string kBlackOnRed = "\x1b[0;30;41m";
inline const std::string kBrightWhiteOnGreen = "\x1b[0;1;37;42m";
}  // namespace style

// The colour form on a colour display, the monochrome form otherwise.
inline std::string ChooseStyle(bool colourDisplay, const std::string& colour,
                               const std::string& mono) {
  return colourDisplay ? colour : mono;
}

// The set the main menu loop and the main screen share for the whole run.
struct MainStyles {
  std::string plain, bold, blink, reverse, keyCue, highlight, choice, ownerName;
};
MainStyles BuildMainStyles(bool colourDisplay);

struct PromptColours {
  int foreground = 7;  // 0-15
  int background = 0;  // 0-7
};

// Notes the prompt's colours from the cell at column 1 of the row above the
// cursor (row 1 when the cursor stands on row 1 or 2).
PromptColours NotePromptColours(const TextScreen& screen);

// The sequence that gives the prompt's colours back to the console channel,
// every earlier attribute turned off.
std::string PromptColourSequence(const PromptColours& prompt);

}  // namespace nixo
