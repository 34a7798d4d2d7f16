#include "screen/palette.h"

#include <gtest/gtest.h>

#include <string>

#include "screen/console.h"
#include "screen/text_screen.h"

namespace nixo {
namespace {

// One case of each way the console, the installer's picture stream and the
// colour chart ask for colours.
TEST(ColourSgr, Forms) {
  const struct {
    SgrColours colours;
    LightForeground light;
    AllOff off;
    std::string sequence;
  } cases[] = {
      {{7, 0}, LightForeground::kBold, AllOff::kZero, "\x1b[0;37;40m"},
      {{7, 0}, LightForeground::kBold, AllOff::kEmpty, "\x1b[;37;40m"},
      {{1, 4}, LightForeground::kBright, AllOff::kZero, "\x1b[0;34;41m"},  // palette to ANSI order
      {{14, 1}, LightForeground::kBold, AllOff::kZero, "\x1b[0;1;33;44m"},
      {{14, 1}, LightForeground::kBright, AllOff::kZero, "\x1b[0;93;44m"},
      {{0, 7, true}, LightForeground::kBright, AllOff::kZero, "\x1b[0;30;47;5m"},
      {{12, 3, true}, LightForeground::kBold, AllOff::kZero, "\x1b[0;1;31;46;5m"},
      // Only the palette's bits count: 4 bits of foreground, 3 of background.
      {{0x17, 0x0E}, LightForeground::kBright, AllOff::kZero, "\x1b[0;37;43m"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ColourSgr(c.colours, c.light, c.off), c.sequence) << c.sequence.substr(1);
  }
}

// The console reads every bold-form sequence back as the colours asked for,
// whatever was in force before.
TEST(ColourSgr, TheConsoleReadsTheBoldFormBack) {
  for (AllOff off : {AllOff::kZero, AllOff::kEmpty}) {
    for (int attr = 0; attr < 256; ++attr) {
      TextScreen screen;
      ConsoleChannel console(screen);
      console.Write("\x1b[0;1;5;7;31;42m");
      const SgrColours colours{attr & 0x0F, attr >> 4 & 0x07, (attr & 0x80) != 0};
      console.Write(ColourSgr(colours, LightForeground::kBold, off));
      EXPECT_EQ(console.attribute(), attr) << ColourSgr(colours, LightForeground::kBold, off);
    }
  }
}

}  // namespace
}  // namespace nixo
