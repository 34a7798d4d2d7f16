#include "screen/fault_notice.h"

#include <array>
#include <stdexcept>

#include "screen/console.h"
#include "screen/styles.h"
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

void ShowFaultNotice(const ScreenContext& context, const std::string& dataDir,
                     const std::string& text) {
  std::array<Cell, kColumns> saved;
  for (int c = 1; c <= kColumns; ++c) saved[c - 1] = context.screen.At(kFaultRow, c);
  const Cursor cursor = context.screen.cursor();
  const bool wrapPending = context.screen.WrapPending();

  MoveCursor(context.screen, kFaultRow, 1, false);
  context.console.Write(
      ChooseStyle(context.colourDisplay, style::kBrightWhiteOnCyan, style::kReverse));
  context.console.WriteGlyphs(FaultLine(dataDir, text));
  context.host.Pause(kFaultPause);

  for (int c = 1; c <= kColumns; ++c) context.screen.At(kFaultRow, c) = saved[c - 1];
  context.screen.cursor() = cursor;
  context.screen.SetWrapPending(wrapPending);
}

}  // namespace nixo
