#include "screen/fault_notice.h"

#include <array>
#include <stdexcept>

#include "nixo/desk.h"
#include "dos/cp437.h"

namespace nixo {

namespace {

constexpr int kFaultRow = 25;
constexpr double kFaultPause = 2.0;
// One blank on either side.
constexpr std::size_t kRoom = kColumns - 2;

}  // namespace

std::string ShownAsCp437(const std::string& text) {
  try {
    return Utf8ToCp437(text);
  } catch (const std::invalid_argument&) {
    return text;
  }
}

std::string FaultLine(const std::string& dataDir, const std::string& text) {
  std::string shown = text;
  const std::string folder = dataDir + "\\";
  if (!dataDir.empty()) {
    for (std::size_t at; (at = shown.find(folder)) != std::string::npos;) shown.erase(at, folder.size());
  }
  shown = ShownAsCp437(shown);
  const std::size_t clause = shown.find("; ");
  if (shown.size() > kRoom && clause != std::string::npos) shown.resize(clause);
  if (shown.size() > kRoom) shown.resize(kRoom);
  std::string line = " " + shown;
  line.resize(kColumns, ' ');
  return line;
}

void ShowFaultNotice(Desk& desk, const std::string& text) {
  std::array<Cell, kColumns> saved;
  for (int c = 1; c <= kColumns; ++c) saved[c - 1] = desk.screen.At(kFaultRow, c);
  const Cursor cursor = desk.screen.cursor();
  const bool wrapPending = desk.screen.WrapPending();

  MoveCursor(desk.screen, kFaultRow, 1, false);
  desk.console.Write(ChooseStyle(desk.ColourDisplay(), style::kBrightWhiteOnCyan, style::kReverse));
  desk.console.WriteGlyphs(FaultLine(desk.DataDir, text));
  desk.host.Pause(kFaultPause);

  for (int c = 1; c <= kColumns; ++c) desk.screen.At(kFaultRow, c) = saved[c - 1];
  desk.screen.cursor() = cursor;
  desk.screen.SetWrapPending(wrapPending);
}

}  // namespace nixo
