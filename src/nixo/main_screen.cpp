// The main screen, drawn whenever NIXO waits for a menu choice, and the idle
// banner that replaces it after ten seconds without a key.
#include <string>

#include "desk/desk.h"
#include "nixo/main_screen_places.h"
#include "screen/ui.h"
#include "nixo/nixo.h"
#include "text/cp437.h"

namespace nixo {

namespace {

constexpr const MainScreenPlaces& kPlaces = kMainScreenPlaces;

constexpr int kBannerLastOddRow = 21;
constexpr int kBannerLastEvenRow = 22;
constexpr int kBannerLastColumn = 56;
constexpr double kBannerStep = 0.2;

// (81 - L) / 2 to the nearest whole number, an exact half to the even one.
int RoundHalfEvenHalf(int twice) {
  const int whole = twice / 2;
  if (twice % 2 == 0) return whole;
  return whole % 2 == 0 ? whole : whole + 1;
}

void WriteNewMessageLine(Ui& ui, Desk& desk) {
  const MainStyles& s = ui.styles;
  if (desk.newMessageCount() == 1) {
    ui.WriteAt(
        kPlaces.newMessage.row, kPlaces.newMessage.column,
        s.bold + "────► "_cp + s.choice + s.highlight + " 1 New Message " + s.bold + " ◄────"_cp);
  } else {
    ui.WriteAt(kPlaces.newMessages.row, kPlaces.newMessages.column,
                 s.bold + "────► "_cp + s.choice + s.highlight + " " +
                     std::to_string(desk.newMessageCount()) + " " + "New Messages " + s.bold +
                     " ◄────"_cp);
  }
}

// The last password failure, or else the last access, on row 25: the two
// lines are centred by different rules.
void WriteBottomLine(Ui& ui, Desk& desk) {
  const std::string when = FormatDateSerial(desk.header().AccessTime(), kPatternBottomLine);
  std::string text;
  std::string style;
  int column;
  if (desk.header().AccessFailed()) {
    text = " Password Failure: " + when;
    column = (80 - static_cast<int>(text.size())) / 2;
    style = ui.styles.highlight;
  } else {
    text = " Last Access: " + when;
    column = RoundHalfEvenHalf(81 - static_cast<int>(text.size()));
    style = ui.styles.plain;
  }
  MoveCursor(ui.screen, kPlaces.bottomLine.row, column, false);
  ui.console.Write(style + text);
}

// One row of the banner: "Velmora. . ." moved one column every step. Returns
// true when a key has ended the banner.
bool BannerTraversal(Ui& ui, Desk& desk, int row) {
  BannerState& b = ui.banner;
  b.leftToRight = !b.leftToRight;
  b.colourIndex = b.colourIndex % 7 + 1;
  if (desk.ColourDisplay()) ui.plain.SetColours(b.colourIndex, 0);

  const int first = b.leftToRight ? 1 : kBannerLastColumn;
  const int step = b.leftToRight ? 1 : -1;
  for (int column = first; column >= 1 && column <= kBannerLastColumn; column += step) {
    if (ui.host.PollKeystroke()) return true;  // any key, Ctrl-L too
    MoveCursor(ui.screen, row, column, false);
    ui.plain.Write("Velmora. . .");
    ui.host.Sleep(kBannerStep);
    MoveCursor(ui.screen, row, 1, false);
    ui.plain.Write(std::string(79, ' '));
  }
  return false;
}

}  // namespace

void DrawSignOutNotice(Ui& ui, Desk& desk, int leadingBlanks) {
  const MainStyles& s = ui.styles;
  const HeaderRecord& h = desk.header();
  ui.WriteAt(kPlaces.nameLeftBlanks.row, kPlaces.nameLeftBlanks.column,
               s.plain + std::string(leadingBlanks, ' '));
  ui.WriteAt(kPlaces.nameRightBlanks.row, kPlaces.nameRightBlanks.column,
               s.plain + std::string(kPlaces.nameRightBlanks.width, ' '));
  // The name and the notice come from the data file: shown as glyphs, so a
  // damaged header cannot act on the console's styles.
  const std::string name = desk.OwnerName();
  ui.WriteAt(kPlaces.nameLeftBlanks.row, OwnerNameColumn(name), s.ownerName);
  ui.console.WriteGlyphs(name);
  const ScreenPlace& top = kPlaces.noticeTop;
  const ScreenPlace& bottom = kPlaces.noticeBottom;
  ui.WriteAt(top.row, top.column, s.bold + "╔═════════════════╩═════════════════════════════════════════╩══════════════════╗"_cp);
  ui.WriteAt(kPlaces.noticeLine.row, kPlaces.noticeLine.column,
               "║  Is at "_cp + s.reverse + "▒"_cp);
  ui.console.WriteGlyphs(h.NoticeWhere());
  ui.console.Write(s.plain + "▒"_cp + s.bold + "   Return " + s.reverse + "▒"_cp);
  ui.console.WriteGlyphs(h.NoticeReturn());
  ui.console.Write(s.plain + "▒"_cp + s.bold + " ║"_cp);
  ui.WriteAt(bottom.row, bottom.column, "╚══════════════════════════════════════════════════════════════════════════════╝"_cp);
}

void ShowMainScreen(Ui& ui, Desk& desk) {
  MoveCursor(ui.screen, kScreenHome.row, kScreenHome.column, false);
  ui.LoadPicture(1);
  ui.WriteAt(kPlaces.frameLetter.row, kPlaces.frameLetter.column, ui.styles.bold + "E");
  if (desk.header().SignedOutForNixo()) {
    DrawSignOutNotice(ui, desk, kPlaces.nameLeftBlanks.width);
  }
  if (desk.newMessageCount() != 0) WriteNewMessageLine(ui, desk);
  WriteBottomLine(ui, desk);
}

void RunIdleBanner(Ui& ui, Desk& desk) {
  ui.plain.SetColours(7, 0);
  ui.plain.ClearScreen();
  // Whatever was written over the screen goes with it, the screen before
  // the banner and the one after.
  ui.host.RedrawWhole();
  for (int firstRow = 1;; firstRow = firstRow == 1 ? 2 : 1) {
    const int lastRow = firstRow == 1 ? kBannerLastOddRow : kBannerLastEvenRow;
    for (int row = firstRow; row <= lastRow; row += 2) {
      if (BannerTraversal(ui, desk, row)) {
        ShowMainScreen(ui, desk);
        ui.host.RedrawWhole();
        return;
      }
    }
  }
}

}  // namespace nixo
