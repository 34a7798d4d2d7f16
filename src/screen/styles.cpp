#include "screen/styles.h"

#include <algorithm>

#include "screen/palette.h"

namespace nixo {

MainStyles BuildMainStyles(bool colourDisplay) {
  MainStyles s;
  s.plain = style::kPlain;
  s.bold = style::kBold;
  s.blink = style::kBlink;
  s.reverse = style::kReverse;
  s.keyCue = style::kKeyCue;
  s.highlight = ChooseStyle(colourDisplay, style::kBrightYellow, style::kReverse);
  // Empty on a monochrome display: the text keeps the attributes in force.
  s.choice = colourDisplay ? style::kBrightWhiteOnBlue : std::string();
  s.ownerName = colourDisplay ? style::kBrightWhiteOnMagenta : std::string();
  return s;
}

PromptColours NotePromptColours(const TextScreen& screen) {
  const int r = std::max(screen.cursor().row, 2);
  const int a = screen.Attribute(r - 1, 1);
  PromptColours prompt;
  prompt.foreground = a % 16;
  prompt.background = a / 16 % 8;
  return prompt;
}

std::string PromptColourSequence(const PromptColours& prompt) {
  // Dark foregrounds: an empty first parameter turns every attribute off
  // ("\x1b[;37;40m"). Bright foregrounds: "0;1", so that everything is
  // turned off first and bright is set after it ("\x1b[0;1;37;44m" for
  // bright white on blue). Joining "[1;" to the parameters would leave an
  // empty parameter after the 1 and turn the bright off again.
  const int foreground = prompt.foreground & 0x0F;
  const AllOff off = foreground < 8 ? AllOff::kEmpty : AllOff::kZero;
  return ColourSgr({foreground, prompt.background & 0x07}, LightForeground::kBold, off);
}

}  // namespace nixo
