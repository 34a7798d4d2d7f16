/*
 * Writes to an 80 by 25 screen held in memory and reads back its characters, attributes and
 * cursor. ConsoleChannel acts on escape sequences while PlainOutput shows them as text; each keeps
 * its own colours, but both write at the one cursor of the screen, so the order of writes matters.
 * A table drives the attribute checks, and separate tests cover wrapping, scrolling and cursor
 * moves. The last group reads prompt colours off the screen, turns colours into a sequence and
 * plays such sequences back through the console.
 */
#include "screen/console.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "screen/styles.h"
#include "screen/text_screen.h"

namespace nixo {
namespace {

const std::string kEsc = "\x1b";

std::string Repeat(char ch, int n) { return std::string(n, ch); }

// --- Select Graphic Rendition ------------------------------------------------

struct SgrCase {
  const char* name;
  std::string before;  // written first, in a write of its own
  std::string style;
  // The low four bits are the foreground, with 8 for bright, the next three the background, and
  // 0x80 is blink: 0x1E is foreground 14 on background 1.
  std::uint8_t attr;   // of the "X" written after the style
  std::string shown;   // row 1 from column 1, the "X" included
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SgrCase. A failing case is then printed by name, not as raw bytes.
void PrintTo(const SgrCase& c, std::ostream* os) { *os << c.name; }

class SgrTest : public ::testing::TestWithParam<SgrCase> {};

TEST_P(SgrTest, StyleGivesAttribute) {
  const SgrCase& c = GetParam();
  TextScreen screen;
  ConsoleChannel console(screen);
  console.Write(c.before);
  // A second write shows that attributes carry over while an unfinished sequence does not. If
  // "[31" were still pending, the X would be taken as its final byte and never appear.
  console.Write(c.style + "X");
  const std::string row = screen.RowText(1);
  ASSERT_EQ(row.substr(0, c.shown.size()), c.shown);
  // The rest of the row must be blank, so no byte of a dropped sequence can have reached the
  // screen.
  EXPECT_EQ(row.substr(c.shown.size()), Repeat(' ', kColumns - static_cast<int>(c.shown.size())));
  // Columns count from 1, so the length of the shown text is also the column of the X that ends
  // it: the key cue case shows four characters, with its X in column 4.
  const int x = static_cast<int>(c.shown.size());
  EXPECT_EQ(screen.Attribute(1, x), c.attr) << std::hex << int(screen.Attribute(1, x));
  EXPECT_EQ(console.attribute(), c.attr);
}

const MainStyles kColourSet = BuildMainStyles(true);
// In the mono set the highlight is reverse, while choice and ownerName leave whatever attribute is
// in force; the table checks all three.
const MainStyles kMonoSet = BuildMainStyles(false);

// Sequence colours are numbered differently from attribute colours: 31 is red, attribute 4, and 34
// is blue, attribute 1. With 0;1;7;34;42 reverse swaps blue on green into green on blue, and
// bright stays with the foreground: 2 + 8 on 1 gives 0x1A. Parameters the channel does not know
// leave the attribute alone, so 4;22;39;31;99 over 0x17 changes only the foreground and gives
// 0x14. An empty parameter counts as 0 and resets, even in front of others.
INSTANTIATE_TEST_SUITE_P(
    Vocabulary, SgrTest,
    ::testing::Values(
        SgrCase{"Plain", style::kReverse, style::kPlain, 0x07, "X"},
        SgrCase{"Bold", style::kReverse, style::kBold, 0x0F, "X"},
        SgrCase{"BlinkOnPlain", "", style::kBlink, 0x87, "X"},
        SgrCase{"BlinkAddsToInForce", style::kWhiteOnBlue, style::kBlink, 0x97, "X"},
        SgrCase{"Reverse", style::kBold, style::kReverse, 0x70, "X"},
        SgrCase{"KeyCue", style::kBold, style::kKeyCue, 0xF0, " \xFE X"},
        SgrCase{"BrightYellowKeepsBlue", style::kBrightWhiteOnBlue, style::kBrightYellow, 0x1E, "X"},
        SgrCase{"BrightYellowOverWhiteOnBlue", style::kWhiteOnBlue, style::kBrightYellow, 0x1E, "X"},
        SgrCase{"WhiteOnBlue", style::kBold, style::kWhiteOnBlue, 0x17, "X"},
        SgrCase{"BrightWhiteOnBlue", "", style::kBrightWhiteOnBlue, 0x1F, "X"},
        SgrCase{"BrightWhiteOnMagenta", "", style::kBrightWhiteOnMagenta, 0x5F, "X"},
        SgrCase{"BrightWhiteOnCyan", "", style::kBrightWhiteOnCyan, 0x3F, "X"},
        SgrCase{"BrightWhiteOnRed", "", style::kBrightWhiteOnRed, 0x4F, "X"},
        SgrCase{"BlackOnRed", style::kBold, style::kBlackOnRed, 0x40, "X"},
        SgrCase{"BrightWhiteOnGreen", "", style::kBrightWhiteOnGreen, 0x2F, "X"},
        SgrCase{"ColourHighlight", style::kBrightWhiteOnBlue, kColourSet.highlight, 0x1E, "X"},
        SgrCase{"MonoHighlightIsReverse", style::kBold, kMonoSet.highlight, 0x70, "X"},
        SgrCase{"MonoChoiceLeavesReverse", style::kReverse, kMonoSet.choice, 0x70, "X"},
        SgrCase{"MonoOwnerNameLeavesBold", style::kBold, kMonoSet.ownerName, 0x0F, "X"},
        SgrCase{"ReverseShowsBrightOnBackground", "", kEsc + "[0;1;7;34;42m", 0x1A, "X"},
        SgrCase{"EmptyParameterIsZero", style::kReverse, kEsc + "[m", 0x07, "X"},
        SgrCase{"EmptyLeadingParameterResets", style::kReverse, kEsc + "[;31m", 0x04, "X"},
        SgrCase{"UnknownParametersIgnored", style::kWhiteOnBlue, kEsc + "[4;22;39;31;99m", 0x14, "X"},
        SgrCase{"UnterminatedAtEndOfWriteDropped", style::kReverse + "A" + kEsc + "[31", "", 0x70, "AX"},
        SgrCase{"OtherFinalDropped", style::kReverse, "A" + kEsc + "[2J", 0x70, "AX"},
        SgrCase{"NotBracketDropped", style::kReverse, "A" + kEsc + "c", 0x70, "AX"},
        // A whole control sequence goes, whatever its parameter and
        // intermediate bytes, up to its final byte.
        SgrCase{"PrivateModeDropped", style::kReverse, "A" + kEsc + "[?25l", 0x70, "AX"},
        SgrCase{"IntermediateByteDropped", style::kReverse, "A" + kEsc + "[1 q", 0x70, "AX"},
        SgrCase{"PrivateMarkerIsNoSgr", style::kReverse, "A" + kEsc + "[?5m", 0x70, "AX"},
        SgrCase{"GreaterMarkerIsNoSgr", style::kReverse, "A" + kEsc + "[>4;1m", 0x70, "AX"},
        SgrCase{"UnterminatedPrivateAtEndOfWriteDropped", style::kReverse + "A" + kEsc + "[?25", "",
                0x70, "AX"},
        SgrCase{"LoneEscapeAtEndOfWriteDropped", "A" + kEsc, "", 0x07, "AX"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConsoleChannel, LongWriteWithEscapesWrapsOnce) {
  TextScreen screen;
  ConsoleChannel console(screen);
  MoveCursor(screen, 3, 1);
  // Only the 90 letters take up columns: 80 fill row 3 and 10 go on to row 4, leaving the cursor
  // in column 11. Counting the escape bytes would wrap too early.
  console.Write(Repeat('a', 50) + style::kReverse + Repeat('b', 20) + style::kBold +
                Repeat('c', 20) + style::kPlain);
  EXPECT_EQ(screen.RowText(3), Repeat('a', 50) + Repeat('b', 20) + Repeat('c', 10));
  EXPECT_EQ(screen.RowText(4), Repeat('c', 10) + Repeat(' ', 70));
  EXPECT_EQ(screen.RowText(5), Repeat(' ', 80));
  EXPECT_EQ(screen.Attribute(4, 10), 0x0F);
  EXPECT_EQ(screen.cursor().row, 4);
  EXPECT_EQ(screen.cursor().column, 11);
}

TEST(ConsoleChannel, TextEndingInColumn80ThenLineEndMovesOneRow) {
  TextScreen screen;
  ConsoleChannel console(screen);
  MoveCursor(screen, 3, 71);
  // Ten letters from column 71 just fill column 80. The wrap waits for another character, so the
  // line end moves to row 4 and not on to row 5.
  console.Write(Repeat('a', 10), true);
  console.Write("b");
  EXPECT_EQ(screen.RowText(4), "b" + Repeat(' ', 79));
}

TEST(ConsoleChannel, LineEndOnRow25Scrolls) {
  TextScreen screen;
  ConsoleChannel console(screen);
  MoveCursor(screen, 1, 1);
  console.Write("top");
  MoveCursor(screen, 2, 1);
  console.Write("second");
  // Set before the scroll, because the blank row that comes in at the bottom takes the attribute
  // in force, here 0x17.
  console.Write(style::kWhiteOnBlue);
  MoveCursor(screen, 25, 1);
  console.Write("last", true);
  EXPECT_EQ(screen.RowText(1).substr(0, 6), "second");
  EXPECT_EQ(screen.RowText(24).substr(0, 4), "last");
  EXPECT_EQ(screen.RowText(25), Repeat(' ', 80));
  EXPECT_EQ(screen.Attribute(25, 1), 0x17);
  EXPECT_EQ(screen.cursor().row, 25);
  EXPECT_EQ(screen.cursor().column, 1);
}

TEST(ConsoleChannel, WrapOnRow25ScrollsOnlyWhenTextGoesOn) {
  TextScreen screen;
  ConsoleChannel console(screen);
  MoveCursor(screen, 1, 1);
  console.Write("top");
  MoveCursor(screen, 25, 71);
  console.Write(Repeat('z', 10));
  EXPECT_EQ(screen.RowText(1).substr(0, 3), "top");  // filling column 80 does not scroll
  // One more character sets off the waiting wrap: "top" leaves the screen, the z's move to row 24
  // and the n starts row 25.
  console.Write("n");
  EXPECT_EQ(screen.RowText(1).substr(0, 3), "   ");
  EXPECT_EQ(screen.RowText(24).substr(70), Repeat('z', 10));
  EXPECT_EQ(screen.RowText(25), "n" + Repeat(' ', 79));
}

TEST(ConsoleChannel, AttributesPersistAcrossWrites) {
  TextScreen screen;
  ConsoleChannel console(screen);
  console.Write(style::kBrightWhiteOnMagenta);
  MoveCursor(screen, 10, 5);
  console.Write("later");
  // "later" starts in column 5, so column 9 holds its last letter. Moving the cursor between the
  // writes leaves the colours alone.
  EXPECT_EQ(screen.Attribute(10, 9), 0x5F);
}

// --- Plain output and the cursor ---------------------------------------------

TEST(PlainOutput, KeepsItsOwnColours) {
  TextScreen screen;
  ConsoleChannel console(screen);
  PlainOutput plain(screen);
  console.Write(style::kReverse);
  plain.SetColours(14, 1);
  plain.ClearScreen();
  // Foreground 14 and background 1 combine to 0x1E. The far corner is checked because clearing
  // must colour the whole screen, not just the rows written later.
  EXPECT_EQ(screen.Attribute(25, 80), 0x1E);
  EXPECT_EQ(screen.cursor().row, 1);
  EXPECT_EQ(screen.cursor().column, 1);

  plain.Write(style::kBold + "p");
  console.Write("c");
  EXPECT_EQ(screen.At(1, 1).ch, 27);  // escapes are shown as they stand
  // The escape byte takes column 1 and "[0;1m" columns 2 to 6, so p lands in column 7. The
  // console's c follows in column 8, still in the reverse set before the clear.
  EXPECT_EQ(screen.RowText(1).substr(1, 7), "[0;1mpc");
  EXPECT_EQ(screen.Attribute(1, 7), 0x1E);
  EXPECT_EQ(screen.Attribute(1, 8), 0x70);
}

TEST(PlainOutput, MoveToColumnWritesBlanksAndLineEndScrolls) {
  TextScreen screen;
  PlainOutput plain(screen);
  MoveCursor(screen, 25, 1);
  // Put there directly so that the move has something to overwrite; a mere cursor move would leave
  // the x standing.
  screen.At(25, 5).ch = 'x';
  plain.SetColours(2, 4);
  plain.Write("ab");
  plain.MoveToColumn(10);
  EXPECT_EQ(screen.cursor().column, 10);
  EXPECT_EQ(screen.RowText(25).substr(0, 10), "ab        ");
  // Columns 3 to 9 are written as blanks in 2 on 4, which is 0x42. Column 10 is where the cursor
  // stops, so it keeps its old 0x07.
  EXPECT_EQ(screen.Attribute(25, 9), 0x42);
  EXPECT_EQ(screen.Attribute(25, 10), 0x07);
  plain.Write("c", true);
  EXPECT_EQ(screen.RowText(24).substr(0, 10), "ab       c");
  // The row scrolled in takes the colours of the plain output.
  EXPECT_EQ(screen.Attribute(25, 1), 0x42);
}

TEST(MoveCursor, ShortFormKeepsVisibilityAndShape) {
  TextScreen screen;
  MoveCursor(screen, 4, 9, false, CursorShape::kHalf);
  MoveCursor(screen, 7, 2);
  EXPECT_EQ(screen.cursor(), (Cursor{7, 2, false, CursorShape::kHalf}));
  // Giving the visibility without a shape does not keep kHalf: the shape becomes kFull.
  MoveCursor(screen, 7, 2, true);
  EXPECT_EQ(screen.cursor(), (Cursor{7, 2, true, CursorShape::kFull}));
}

// --- Prompt colours ----------------------------------------------------------

struct NoteCase {
  int cursorRow;
  int attrRow;  // where the prompt's attribute is put
  std::uint8_t attr;
  int foreground, background;
};

TEST(PromptColours, NotedFromTheRowAboveTheCursor) {
  const NoteCase cases[] = {
      {1, 1, 31, 15, 1},   // cursor on row 1: row 1 is read
      {2, 1, 0x17, 7, 1},
      {10, 9, 143, 15, 0},  // the blink bit is dropped
      {25, 24, 0x4E, 14, 4},
  };
  for (const NoteCase& c : cases) {
    TextScreen screen;
    screen.Fill(0x70);  // any other row read gives 0 on 7
    screen.At(c.attrRow, 1).attr = c.attr;
    // The cursor stands in column 30 while the attribute was put in column 1, so the colours must
    // come from the start of the row.
    MoveCursor(screen, c.cursorRow, 30);
    const PromptColours p = NotePromptColours(screen);
    EXPECT_EQ(p.foreground, c.foreground) << "cursor row " << c.cursorRow;
    EXPECT_EQ(p.background, c.background) << "cursor row " << c.cursorRow;
  }
}

TEST(PromptColours, Sequences) {
  // Foregrounds below 8 begin with an empty parameter, which resets just as 0 does; from 8 up the
  // sequence is 0;1 and the colour less 8. So 14 is bright plus 6, which is yellow, 33 in a
  // sequence.
  EXPECT_EQ(PromptColourSequence({7, 0}), kEsc + "[;37;40m");
  EXPECT_EQ(PromptColourSequence({7, 1}), kEsc + "[;37;44m");
  EXPECT_EQ(PromptColourSequence({15, 1}), kEsc + "[0;1;37;44m");
  EXPECT_EQ(PromptColourSequence({14, 0}), kEsc + "[0;1;33;40m");
}

TEST(PromptColours, EverySequenceGivesThePromptColoursWithNothingLeftOver) {
  for (int fg = 0; fg < 16; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      TextScreen screen;
      ConsoleChannel console(screen);
      // Bold, blink, reverse and two colours are all on first, so a prompt sequence that failed to
      // reset one of them would give a wrong attribute.
      console.Write(kEsc + "[0;1;5;7;31;42m");
      console.Write(PromptColourSequence({fg, bg}));
      EXPECT_EQ(console.attribute(), fg | bg << 4) << fg << " on " << bg;
    }
  }
}

}  // namespace
}  // namespace nixo
