// The frame writer, byte for byte, per terminal type.
#include "platform/frame_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/terminal_caps.h"
#include "screen/screen_image.h"

namespace nixo {
namespace {

struct Terminal {
  const char* type;
  bool sevenBit;
};
constexpr Terminal kTerminals[] = {
    {"xterm-256color", false}, {"linux", false}, {"vt220", true}, {"vt100", true}};

Frame Filled(std::uint8_t attr) {
  Frame f;
  for (Cell& c : f.cells) c = Cell{' ', attr};
  return f;
}

void Put(Frame& f, int row, int column, const std::string& text, std::uint8_t attr) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    f.cells[(row - 1) * kColumns + column - 1 + static_cast<int>(i)] =
        Cell{static_cast<std::uint8_t>(text[i]), attr};
  }
}

Frame Picture(int n) {
  TextScreen screen;
  const std::string path = std::string(NIXO_BUILD_PICTURE_DIR) + "/" + PictureName(n, true).substr(1);
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  LoadScreenImage(screen, bytes, path);
  Frame f;
  f.cells = screen.cells();
  f.cursor.visible = false;
  return f;
}

// A session on one terminal: each frame written after the one before.
struct Session {
  explicit Session(const Terminal& t) : caps(ReadTerminalCaps(t.type, t.sevenBit, 9600)) {}
  std::string Show(const Frame& next) {
    const std::string bytes = WriteFrame(shown, next, caps, pen);
    shown = next;
    return bytes;
  }
  TerminalCaps caps;
  Pen pen;
  Frame shown;
};

TEST(FrameWriter, ACharacterTypedIntoAFieldCostsItsOwnByte) {
  for (const Terminal& t : kTerminals) {
    Session s(t);
    Frame form = Filled(0x1F);
    Put(form, 10, 20, std::string(30, ' '), 0x70);
    form.cursor = Cursor{10, 20, true, CursorShape::kHalf};
    s.Show(form);
    for (char typed : std::string("Jo")) {
      const int column = form.cursor.column;
      Put(form, 10, column, std::string(1, typed), 0x70);
      form.cursor.column = column + 1;
      EXPECT_EQ(s.Show(form), std::string(1, typed)) << t.type;
    }
  }
}

TEST(FrameWriter, PictureSizes) {
  for (const Terminal& t : kTerminals) {
    Session s(t);
    const std::string title = s.Show(Picture(0));
    const std::string main = s.Show(Picture(1));
    std::printf("%-16s title %5zu  main %5zu\n", t.type, title.size(), main.size());
  }
}

}  // namespace
}  // namespace nixo
namespace nixo {
namespace {
TEST(FrameWriterDebug, Dump) {
  const char* type = std::getenv("DUMP_TERM");
  if (!type) GTEST_SKIP();
  Session s(Terminal{type, std::getenv("DUMP_7") != nullptr});
  std::string a = s.Show(Picture(0));
  std::string b = s.Show(Picture(1));
  std::string& which = std::getenv("DUMP_MAIN") ? b : a;
  for (char c : which) {
    if (c == 27) std::printf("\\E"); else if (c < 32) std::printf("^%c", c + 64); else std::putchar(c);
  }
  std::printf("\n");
}
}
}  // namespace
namespace nixo {
namespace {
TEST(FrameWriter, BannerStepsByInsertAndDelete) {
  for (const Terminal& t : kTerminals) {
    Session s(t);
    Frame f = Filled(0x07);
    f.cursor.visible = false;
    s.Show(f);
    const std::string text = "Velmora. . .";
    std::size_t total = 0;
    for (int column = 1; column <= 56; ++column) {
      Frame next = Filled(0x07);
      next.cursor.visible = false;
      Put(next, 5, column, text, 0x02);
      total += s.Show(next).size();
    }
    std::printf("%-16s banner %zu bytes for 56 steps\n", t.type, total);
  }
}
}  // namespace
}  // namespace nixo
