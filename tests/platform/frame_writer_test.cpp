// The frame writer, byte for byte, per terminal type (their terminfo
// entries as this machine has them).
#include "platform/frame_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "text/cp437.h"
#include "platform/terminal_caps.h"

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
  f.cursor.visible = false;
  return f;
}

// `text` (code page 437) at row, column in `attr`.
void Put(Frame& f, int row, int column, const std::string& text, std::uint8_t attr = 0x07) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    f.cells[(row - 1) * kColumns + column - 1 + static_cast<int>(i)] =
        Cell{static_cast<std::uint8_t>(text[i]), attr};
  }
}

// A session on one terminal: each frame written after the one before.
struct Session {
  explicit Session(const Terminal& t, int baud = 9600)
      : caps(ReadTerminalCaps(t.type, t.sevenBit, baud)) {}
  std::string Show(const Frame& next) {
    const std::string bytes = WriteFrame(shown, next, caps, pen);
    shown = next;
    return bytes;
  }
  TerminalCaps caps;
  Pen pen;
  Frame shown;
};

// The bytes of `next` after `first`, on a terminal of `t`.
std::string Between(const Terminal& t, const Frame& first, const Frame& next) {
  Session s(t);
  s.Show(first);
  return s.Show(next);
}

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

// The first frame clears the screen from a pen put plain, and then writes
// only what the clear did not leave right.
TEST(FrameWriter, TheFirstFrameClearsAndWritesWhatIsNotBlank) {
  Frame f = Filled(0x07);
  Put(f, 2, 3, "Hi");
  Pen pen;
  const TerminalCaps vt220 = ReadTerminalCaps("vt220", true, 9600);
  // Down by a line feed from the clear's home, along by printing blanks.
  EXPECT_EQ(WriteFrame(Frame{}, f, vt220, pen), "\x1b[m\x1b(B\x1b)0\x1b[H\x1b[J\n  Hi\x1b[?25l");
  EXPECT_TRUE(pen.known);
  EXPECT_EQ(pen.row, 2);
  EXPECT_EQ(pen.column, 5);
}

// On a VT220 a line-drawing run stays in the line-drawing set across the
// blanks and capitals within it (they print the same there); the set
// switches back before the first letter of a word, so that the word stays
// whole on the line.
TEST(FrameWriter, LineDrawingRunsStayInTheSet) {
  const Terminal vt220{"vt220", true};
  Frame next = Filled(0x07);
  Put(next, 1, 1, "┌─ A ─┐ok"_cp);
  Put(next, 2, 1, "│ Selection"_cp);
  EXPECT_EQ(Between(vt220, Filled(0x07), next),
            "\x1b(0lq A qk\x1b(Bok\n\r\x1b(0x \x1b(BSelection");
}

// Blanks by el to the end of the row and ech within it, where those cost
// less than the blanks; a few blanks are printed.
TEST(FrameWriter, BlankRunsAreErased) {
  const Terminal vt220{"vt220", true};
  Frame text = Filled(0x07);
  Put(text, 3, 1, "0123456789");
  Put(text, 3, 60, "XYZXYZXYZXYZ");  // the cursor ends after it, at 72
  const struct {
    const char* name;
    int from, count;
    std::string bytes;
  } kCases[] = {
      {"to the end of the row", 60, 12, "\x1b[12D\x1b[K"},
      {"within the row", 1, 10, "\r\x1b[10X"},
      {"two blanks, after what is printed again on the way", 4, 2, "\r012  "},
  };
  for (const auto& c : kCases) {
    Frame next = text;
    Put(next, 3, c.from, std::string(static_cast<std::size_t>(c.count), ' '));
    EXPECT_EQ(Between(vt220, text, next), c.bytes) << c.name;
  }
}

// xterm repeats a run of one ASCII glyph by rep; a box line is written out,
// since terminals that say they are xterm (tmux) repeat nothing else.
TEST(FrameWriter, RepeatsRunsOfAsciiOnXterm) {
  const Terminal xterm{"xterm-256color", false};
  Frame next = Filled(0x07);
  Put(next, 1, 1, std::string(20, '='));
  EXPECT_EQ(Between(xterm, Filled(0x07), next), "\x1b[37m=\x1b[19b");
  Frame box = Filled(0x07);
  Put(box, 1, 1, std::string(4, '\xCD'));
  EXPECT_EQ(Between(xterm, Filled(0x07), box), "\x1b[37m════");
}

// The cursor takes the cheapest way there: along the row by cuf, cub or
// printing again what is there, back by cr, down by a line feed, anywhere
// else by cup.
TEST(FrameWriter, TheCursorTakesTheCheapestWay) {
  const Terminal vt220{"vt220", true};
  Frame text = Filled(0x07);
  Put(text, 5, 1, "abcdefghijklmnopqrstuvwxyz");
  text.cursor = Cursor{5, 10, true, CursorShape::kHalf};
  const struct {
    int row, column;
    std::string bytes;
  } kCases[] = {
      {5, 12, "jk"},          // printing again what is there
      {5, 20, "\x1b[10C"},    // cuf
      {5, 9, "\b"},           // cub1
      {5, 6, "\x1b[4D"},      // cub
      {5, 3, "\rab"},         // cr, and printing again
      {5, 1, "\r"},           // cr
      {6, 10, "\n"},          // cud1, the column kept
      {6, 1, "\n\r"},
      {20, 40, "\x1b[20;40H"},  // cup
  };
  for (const auto& c : kCases) {
    Frame next = text;
    next.cursor.row = c.row;
    next.cursor.column = c.column;
    EXPECT_EQ(Between(vt220, text, next), c.bytes) << c.row << "," << c.column;
  }
}

// The idle banner moving one cell along its row moves on the terminal by
// an insert or a delete in front of it.
TEST(FrameWriter, TextMovedAlongItsRowMovesByInsertOrDelete) {
  const Terminal vt220{"vt220", true};
  Frame at10 = Filled(0x07);
  Put(at10, 5, 10, "Velmora. . .", 0x02);
  Frame at11 = Filled(0x07);
  Put(at11, 5, 11, "Velmora. . .", 0x02);
  EXPECT_EQ(Between(vt220, at10, at11), "\x1b[12D\x1b[1@");
  EXPECT_EQ(Between(vt220, at11, at10), "\x1b[13D\x1b[P");
}

// Padding as tputs pads: pad characters at the line's speed (bytes of 9
// bits) where the terminal takes no flow control, never otherwise unless
// the padding is mandatory.
TEST(FrameWriter, PaddingAtTheLinesSpeedWithoutFlowControl) {
  TerminalCaps caps = ReadTerminalCaps("vt100", true, 9600);
  ASSERT_EQ(caps.cup, "\x1b[%i%p1%d;%p2%dH$<5>");
  EXPECT_EQ(Format(caps, caps.cup, 0, 0), "\x1b[1;1H") << "xon";
  caps.xon = false;
  EXPECT_EQ(Format(caps, caps.cup, 0, 0), "\x1b[1;1H" + std::string(5, '\0'));
  EXPECT_EQ(Format(caps, "\x1b[J$<50>"), "\x1b[J" + std::string(53, '\0'));
  caps.baud = 0;
  EXPECT_EQ(Format(caps, caps.cup, 0, 0), "\x1b[1;1H") << "no speed";
  caps.baud = 1200;
  caps.xon = true;
  EXPECT_EQ(Format(caps, "x$<15/>"), "x" + std::string(2, '\0')) << "mandatory";
}

// Row 25 of a VT320 goes on its status line: written from the first column
// to the last cell that changed, in its own rendition, then back to the
// display; a cursor there is hidden. The screen's clear leaves the status
// line alone, so the first frame writes it whole.
TEST(FrameWriter, RowTwentyFiveOnAVt320StatusLine) {
  TerminalCaps caps = ReadTerminalCaps("vt320", true, 9600);
  caps.statusLine = true;
  const std::string to = "\x1b[2$~\x1b[1$}\x1b[1`";
  const std::string back = "\x1b[0$}\x1b[m\x1b(B";
  Frame first = Filled(0x07);
  Put(first, 25, 1, "Last");
  first.cursor = Cursor{25, 5, true, CursorShape::kHalf};
  Pen pen;
  const std::string whole = WriteFrame(Frame{}, first, caps, pen);
  EXPECT_NE(whole.find(to + "\x1b[m\x1b(BLast" + std::string(76, ' ') + back), std::string::npos)
      << ::testing::PrintToString(whole);
  EXPECT_EQ(whole.find("\x1b[25;"), std::string::npos);
  EXPECT_EQ(whole.substr(whole.size() - 6), "\x1b[?25l");

  Frame next = first;
  Put(next, 25, 3, "\xC4\xFE", 0x70);  // a line and the key cue, dark on light
  next.cursor.visible = false;
  EXPECT_EQ(WriteFrame(first, next, caps, pen),
            to + "\x1b[m\x1b(BLa\x1b[7m\x1b(0q*" + back);
}

TEST(FrameWriter, RestoreTerminalGivesThePenBack) {
  const struct {
    const char* type;
    bool statusLine;
    std::string bytes;
  } kCases[] = {
      {"vt220", false, "\x1b[m\x1b(B\x1b[?25h"},
      {"vt100", false, "\x1b[m\x0f"},
      {"xterm-256color", false, "\x1b(B\x1b[m\x1b[?12l\x1b[?25h"},
      {"vt320", true, "\x1b[m\x1b(B\x1b[?25h\x1b[0$~"},
  };
  for (const auto& c : kCases) {
    TerminalCaps caps = ReadTerminalCaps(c.type, true, 9600);
    caps.statusLine = c.statusLine;
    Pen pen;
    pen.known = true;
    pen.acs = 1;
    pen.bold = true;
    EXPECT_EQ(RestoreTerminal(caps, pen), c.bytes) << c.type;
  }
}

}  // namespace
}  // namespace nixo
