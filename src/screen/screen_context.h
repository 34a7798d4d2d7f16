// What a routine that reads keys and writes on the screen needs, and no
// more: the host for the keys and the clocks, the screen, the console
// channel that writes into it, whether the display shows colour, and which
// typed characters a field may keep (those its text can be stored as).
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
  bool (*storable)(unsigned char ch);
};

}  // namespace nixo
