// What a routine that reads keys and writes on the screen needs, and no
// more: the host for the keys and the clocks, the screen, the console
// channel that writes into it, and whether the display shows colour.
#pragma once

#include "screen/console.h"
#include "screen/host.h"
#include "screen/text_screen.h"

namespace nixo {

struct ScreenContext {
  Host& host;
  TextScreen& screen;
  ConsoleChannel& console;
  bool colourDisplay;
};

}  // namespace nixo
