// Row 25 as it goes to a status line, byte for byte, with the terminal's
// strings written as marks that show where each one lands.
#include "platform/status_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/cp437.h"

namespace nixo {
namespace {

StatusLineCodes MarkCodes() {
  StatusLineCodes codes;
  codes.to = "<to>";
  codes.from = "<from>";
  codes.off = "<off>";
  codes.plain = "<0>";
  codes.bold = "<b>";
  codes.blink = "<k>";
  codes.reverse = "<r>";
  codes.lineSetOn = "<(>";
  codes.lineSetOff = "<)>";
  codes.lineSet = "qAxBlC";  // the terminal's bytes for -, | and the top left corner
  return codes;
}

// `text` (code page 437) from column `column` in `attr`, blanks in 7 on 0
// elsewhere.
std::array<Cell, kColumns> Row(const std::string& text, std::uint8_t attr = 0x07, int column = 1) {
  std::array<Cell, kColumns> row{};
  for (std::size_t i = 0; i < text.size(); ++i) {
    row[static_cast<std::size_t>(column - 1) + i] = Cell{static_cast<std::uint8_t>(text[i]), attr};
  }
  return row;
}

TEST(StatusLine, RowTwentyFiveGoesOnTheStatusLineAndLeavesThePenPlain) {
  std::array<Cell, kColumns> cue = Row("xy\xFEz");
  cue[0].attr = 0x70;  // black on white: reverse
  cue[1].attr = 0x0F;  // bright: bold
  cue[2].attr = 0xF0;  // the key cue: blinking, black on white
  const struct {
    const char* name;
    std::array<Cell, kColumns> row;
    bool sevenBit;
    std::string bytes;
  } kRows[] = {
      {"plain text", Row("Last Acc"), true, "<to><0>Last Acc" + std::string(72, ' ') + "<from>"},
      {"renditions", cue, true, "<to><0><0><r>x<0><b>y<0><k><r>*<0>z" + std::string(76, ' ') + "<from>"},
      {"lines through the terminal's set, stand-ins for the rest",
       Row("─│┌═┼■é"_cp), true, "<to><0><(>ABCA<)>+*e" + std::string(73, ' ') + "<from>"},
      {"UTF-8", Row("─é■"_cp), false, "<to><0>─é■" + std::string(77, ' ') + "<from>"},
      {"a row that ends in a reversed line", Row("─"_cp, 0x70, 80), true,
       "<to><0>" + std::string(79, ' ') + "<0><r><(>A<)><0><from>"},
  };
  for (const auto& r : kRows) {
    EXPECT_EQ(StatusLineBytes(r.row, MarkCodes(), r.sevenBit), r.bytes) << r.name;
  }
}

TEST(StatusLine, WithoutALineDrawingSetLinesAreStandIns) {
  StatusLineCodes codes = MarkCodes();
  codes.lineSetOn.clear();
  codes.lineSetOff.clear();
  EXPECT_EQ(StatusLineBytes(Row("─│"_cp), codes, true),
            "<to><0>" + std::string(1, Cp437ToAscii(0xC4)) + Cp437ToAscii(0xB3) +
                std::string(78, ' ') + "<from>");
}

}  // namespace
}  // namespace nixo
