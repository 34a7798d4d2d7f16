#include "screen/fault_notice.h"

#include <array>
#include <vector>

#include "screen/console.h"
#include "screen/styles.h"
#include "text/cp437.h"

namespace nixo {

namespace {

constexpr int kFaultRow = 25;
constexpr double kFaultPause = 2.0;
// One blank on either side.
constexpr std::size_t kRoom = kColumns - 2;

}  // namespace

std::string ShownAsCp437(const std::string& text) {
  // A text with no code page 437 form stays as it is.
  return Utf8ToCp437(text).value_or(text);
}

namespace {

// `text` in rows of at most kRoom characters, broken at blanks; a word
// longer than a row (a path outside the desk) is the only thing cut.
std::vector<std::string> BreakIntoRows(const std::string& text) {
  std::vector<std::string> rows;
  std::string row;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t blank = text.find(' ', at);
    const std::size_t end = blank == std::string::npos ? text.size() : blank;
    std::string word = text.substr(at, end - at);
    at = end + 1;
    // A word of 200 characters gives rows of 78 and 78; the remaining 44 are then placed like any
    // word.
    while (word.size() > kRoom) {
      if (!row.empty()) rows.push_back(row);
      rows.push_back(word.substr(0, kRoom));
      word.erase(0, kRoom);
      row.clear();
    }
    if (row.empty()) {
      row = word;
    } else if (row.size() + 1 + word.size() <= kRoom) {
      row += " " + word;
    } else {
      rows.push_back(row);
      row = word;
    }
  }
  // An empty text still gives one row, so a blank notice is shown.
  if (!row.empty() || rows.empty()) rows.push_back(row);
  return rows;
}

}  // namespace

std::vector<std::string> FaultLines(const std::string& text) {
  std::vector<std::string> lines;
  for (const std::string& row : BreakIntoRows(ShownAsCp437(text))) {
    std::string line = " " + row;
    line.resize(kColumns, ' ');
    lines.push_back(line);
  }
  return lines;
}

void ShowFaultNotice(const ScreenContext& context, const std::string& text) {
  std::array<Cell, kColumns> saved;
  for (int c = 1; c <= kColumns; ++c) saved[c - 1] = context.screen.At(kFaultRow, c);
  const Cursor cursor = context.screen.cursor();
  const bool wrapPending = context.screen.WrapPending();

  for (const std::string& line : FaultLines(text)) {
    // Filling column 80 leaves a wrap pending; moving the cursor clears it, so the next row does
    // not scroll the screen.
    MoveCursor(context.screen, kFaultRow, 1, false);
    context.console.Write(
        ChooseStyle(context.colourDisplay, style::kBrightWhiteOnCyan, style::kReverse));
    context.console.WriteGlyphs(line);
    context.host.Pause(kFaultPause);
  }

  for (int c = 1; c <= kColumns; ++c) context.screen.At(kFaultRow, c) = saved[c - 1];
  context.screen.cursor() = cursor;
  context.screen.SetWrapPending(wrapPending);
}

}  // namespace nixo
