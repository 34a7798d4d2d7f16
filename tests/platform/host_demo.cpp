// A small program on the terminal host for the tmux tests: a box in bright
// white on blue, a yellow X on red, a blinking B, a black R on white, the
// decoded keys as hex on row 4.
// "q" ends with Finish, "t" with FinishShowingText, "o" by a crash: a
// stack overflow. With --type it only
// types the keys at the cursor on row 6, to measure what one typed character
// costs on the wire.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "text/cp437.h"
#include "platform/terminal_host.h"

namespace {

void WriteAt(nixo::TextScreen& screen, int row, int column, const std::string& text,
             std::uint8_t attr = 0x07) {
  for (char c : text) {
    if (column > nixo::kColumns) break;
    screen.At(row, column++) = nixo::Cell{static_cast<std::uint8_t>(c), attr};
  }
}

std::string Hex(nixo::Key key) {
  std::string out;
  char part[4];
  const std::string_view bytes = key.Bytes();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(part, sizeof part, "%02X", static_cast<unsigned char>(bytes[i]));
    out += (i == 0 ? " " : "-");
    out += part;
  }
  return out;
}

// Calls itself `depth` calls deep, each call holding a page of the stack:
// with a depth that is not known when compiling, nothing can be left out.
int Deeper(volatile const char* caller, long depth) {
  volatile char page[4096];
  page[0] = static_cast<char>(caller[0] + 1);
  page[sizeof page - 1] = page[0];
  if (depth <= 0) return page[0];
  return Deeper(page, depth - 1) + page[sizeof page - 1];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace nixo;
  const bool typing = argc > 1 && std::strcmp(argv[1], "--type") == 0;
  TextScreen screen;
  screen.Fill(0x07);
  WriteAt(screen, 1, 1, "╔═╗"_cp, 0x1F);
  WriteAt(screen, 2, 5, "X", 0x4E);
  WriteAt(screen, 2, 7, "B", 0xCE);
  WriteAt(screen, 2, 9, "R", 0x70);
  WriteAt(screen, 3, 1, "READY " + std::to_string(::getpid()));
  WriteAt(screen, 4, 1, "KEYS:");
  screen.cursor() = Cursor{6, 1, true, CursorShape::kFull};
  try {
    TerminalHost host(screen);
    std::string keys = "KEYS:";
    for (;;) {
      const Key key = host.ReadKey();
      if (key == 'q') {
        host.Finish();
        return 0;
      }
      if (key == 't') {
        host.FinishShowingText();
        return 0;
      }
      if (key == 'o') {
        const volatile char start = 0;
        return Deeper(&start, argc * 1'000'000'000L);
      }
      if (typing) {
        Cursor& cursor = screen.cursor();
        screen.At(cursor.row, cursor.column).ch = static_cast<std::uint8_t>(key.Char());
        if (cursor.column < kColumns) ++cursor.column;
      } else {
        keys += Hex(key);
        WriteAt(screen, 4, 1, keys);
      }
    }
  } catch (const HostTerminated& end) {
    std::fprintf(stderr, "ended by signal %d\n", end.signal);
    return 3;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
}
