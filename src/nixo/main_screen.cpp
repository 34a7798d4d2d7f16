// The main screen, drawn whenever NIXO waits for a menu choice, and the idle
// banner that replaces it after ten seconds without a key.
#include <string>

#include "desk/desk.h"
#include "nixo/main_screen_places.h"
#include "nixo/nixo.h"
#include "dos/cp437.h"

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

void WriteNewMessageLine(Desk& desk) {
  const MainStyles& s = desk.styles;
  if (desk.newMessageCount() == 1) {
    desk.WriteAt(
        kPlaces.newMessage.row, kPlaces.newMessage.column,
        s.bold + "────► "_cp + s.choice + s.highlight + " 1 New Message " + s.bold + " ◄────"_cp);
  } else {
    desk.WriteAt(kPlaces.newMessages.row, kPlaces.newMessages.column,
                 s.bold + "────► "_cp + s.choice + s.highlight + " " +
                     std::to_string(desk.newMessageCount()) + " " + "New Messages " + s.bold +
                     " ◄────"_cp);
  }
}

// The last password failure, or else the last access, on row 25: the two
// lines are centred by different rules.
void WriteBottomLine(Desk& desk) {
  const std::string when = FormatDateSerial(desk.header().AccessTime(), kPatternBottomLine);
  std::string text;
  std::string style;
  int column;
  if (desk.header().AccessFailed()) {
    text = " Password Failure: " + when;
    column = (80 - static_cast<int>(text.size())) / 2;
    style = desk.styles.highlight;
  } else {
    text = " Last Access: " + when;
    column = RoundHalfEvenHalf(81 - static_cast<int>(text.size()));
    style = desk.styles.plain;
  }
  MoveCursor(desk.screen, kPlaces.bottomLine.row, column, false);
  desk.console.Write(style + text);
}

// One row of the banner: "Velmora. . ." moved one column every step. Returns
// true when a key has ended the banner.
bool BannerTraversal(Desk& desk, int row) {
  BannerState& b = desk.banner;
  b.leftToRight = !b.leftToRight;
  b.colourIndex = b.colourIndex % 7 + 1;
  if (desk.ColourDisplay()) desk.plain.SetColours(b.colourIndex, 0);

  const int first = b.leftToRight ? 1 : kBannerLastColumn;
  const int step = b.leftToRight ? 1 : -1;
  for (int column = first; column >= 1 && column <= kBannerLastColumn; column += step) {
    if (desk.host.PollKeystroke()) return true;  // any key, Ctrl-L too
    MoveCursor(desk.screen, row, column, false);
    desk.plain.Write("Velmora. . .");
    desk.host.Sleep(kBannerStep);
    MoveCursor(desk.screen, row, 1, false);
    desk.plain.Write(std::string(79, ' '));
  }
  return false;
}

}  // namespace

void DrawSignOutNotice(Desk& desk, int leadingBlanks) {
  const MainStyles& s = desk.styles;
  const HeaderRecord& h = desk.header();
  desk.WriteAt(kPlaces.nameLeftBlanks.row, kPlaces.nameLeftBlanks.column,
               s.plain + std::string(leadingBlanks, ' '));
  desk.WriteAt(kPlaces.nameRightBlanks.row, kPlaces.nameRightBlanks.column,
               s.plain + std::string(kPlaces.nameRightBlanks.width, ' '));
  // The name and the notice come from the data file: shown as glyphs, so a
  // damaged header cannot act on the console's styles.
  const std::string name = desk.OwnerName();
  desk.WriteAt(kPlaces.nameLeftBlanks.row, OwnerNameColumn(name), s.ownerName);
  desk.console.WriteGlyphs(name);
  const ScreenPlace& top = kPlaces.noticeTop;
  const ScreenPlace& bottom = kPlaces.noticeBottom;
  desk.WriteAt(top.row, top.column, s.bold + "╔═════════════════╩═════════════════════════════════════════╩══════════════════╗"_cp);
  desk.WriteAt(kPlaces.noticeLine.row, kPlaces.noticeLine.column,
               "║  Is at "_cp + s.reverse + "▒"_cp);
  desk.console.WriteGlyphs(h.NoticeWhere());
  desk.console.Write(s.plain + "▒"_cp + s.bold + "   Return " + s.reverse + "▒"_cp);
  desk.console.WriteGlyphs(h.NoticeReturn());
  desk.console.Write(s.plain + "▒"_cp + s.bold + " ║"_cp);
  desk.WriteAt(bottom.row, bottom.column, "╚══════════════════════════════════════════════════════════════════════════════╝"_cp);
}

void ShowMainScreen(Desk& desk) {
  MoveCursor(desk.screen, kScreenHome.row, kScreenHome.column, false);
  desk.LoadPicture(1);
  desk.WriteAt(kPlaces.frameLetter.row, kPlaces.frameLetter.column, desk.styles.bold + "E");
  if (desk.header().SignedOutForNixo()) {
    DrawSignOutNotice(desk, kPlaces.nameLeftBlanks.width);
  }
  if (desk.newMessageCount() != 0) WriteNewMessageLine(desk);
  WriteBottomLine(desk);
}

void RunIdleBanner(Desk& desk) {
  desk.plain.SetColours(7, 0);
  desk.plain.ClearScreen();
  // Whatever was written over the screen goes with it, the screen before
  // the banner and the one after.
  desk.host.RedrawWhole();
  for (int firstRow = 1;; firstRow = firstRow == 1 ? 2 : 1) {
    const int lastRow = firstRow == 1 ? kBannerLastOddRow : kBannerLastEvenRow;
    for (int row = firstRow; row <= lastRow; row += 2) {
      if (BannerTraversal(desk, row)) {
        ShowMainScreen(desk);
        desk.host.RedrawWhole();
        return;
      }
    }
  }
}

}  // namespace nixo
