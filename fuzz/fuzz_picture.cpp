// Any byte sequence as a screen picture: loaded or refused with a message,
// never a write outside the screen. A refused picture leaves the screen as it
// was; a loaded one changes exactly the bytes of display memory its header
// names, with the data that follows the header, and not the cursor.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "screen/screen_image.h"
#include "fault/fault.h"

namespace {

using nixo::fuzz::Finding;

constexpr std::size_t kHeader = 7;

// A screen whose every cell differs from its neighbours, so a byte put in the
// wrong place shows.
nixo::TextScreen Marked() {
  nixo::TextScreen screen;
  int i = 0;
  for (nixo::Cell& cell : screen.cells()) {
    cell.ch = static_cast<std::uint8_t>(i * 7 + 1);
    cell.attr = static_cast<std::uint8_t>(i * 13 + 5);
    ++i;
  }
  screen.cursor() = nixo::Cursor{17, 42, false, nixo::CursorShape::kHalf};
  return screen;
}

std::vector<std::uint8_t> Memory(const nixo::TextScreen& screen) {
  std::vector<std::uint8_t> bytes;
  for (const nixo::Cell& cell : screen.cells()) {
    bytes.push_back(cell.ch);
    bytes.push_back(cell.attr);
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nixo::TextScreen screen = Marked();
  const nixo::TextScreen before = screen;
  const std::vector<std::uint8_t> file(data, data + size);
  try {
    nixo::LoadScreenImage(screen, file, "\\NIXO-C1.SCR");
  } catch (const nixo::Fault& e) {
    if (e.kind != nixo::FaultKind::kPicture) throw;
    if (std::strstr(e.what(), "\\NIXO-C1.SCR: ") != e.what()) Finding("the refusal names no file");
    if (screen.cells() != before.cells() || !(screen.cursor() == before.cursor())) {
      Finding("a refused picture changed the screen");
    }
    return 0;
  }

  // Loaded: the header was whole and named the screen.
  if (size < kHeader || data[0] != 253) Finding("a picture without its signature was loaded");
  const std::size_t offset = data[3] | (data[4] << 8);
  const std::size_t length = data[5] | (data[6] << 8);
  if (offset + length > 4000 || size - kHeader < length) Finding("loaded past the screen or the file");
  std::vector<std::uint8_t> expected = Memory(before);
  std::memcpy(expected.data() + offset, data + kHeader, length);
  if (Memory(screen) != expected) Finding("the picture went to other cells");
  if (!(screen.cursor() == before.cursor())) Finding("loading moved the cursor");
  return 0;
}
