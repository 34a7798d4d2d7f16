// Any byte sequence as a screen picture: loaded or refused, never a write
// outside the screen.
#include <cstdint>
#include <vector>

#include "screen/screen_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nixo::TextScreen screen;
  const std::vector<std::uint8_t> bytes(data, data + size);
  try {
    nixo::LoadScreenImage(screen, bytes, "\\NIXO-C1.SCR");
  } catch (const nixo::PictureError&) {
  }
  return 0;
}
