// The yardstick of the terminal benchmarks: the title, the main screen, the
// message form and the idle banner done the way a naive port would do them.
// It polls the keyboard in a tight loop (getch without delay, no sleep) and
// repaints the whole screen on every change (clear, every cell, refresh) in
// ncurses' plain colour pairs, so terminal_bench.py can set nixo's figures
// beside it.
//
// usage: naive_reference DIR   (DIR: a desk made by nixo-setup, for its pictures)
//
// Keys, as nixo takes them: T opens the form; Enter or a key typed into a
// full field goes on to the next field; after the seventh field C goes back
// to the main screen; Enter or Esc on the main screen ends the program.
#include <clocale>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "text/cp437.h"
#include "screen/screen_image.h"
#include "screen/text_screen.h"

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace {

using nixo::Cell;
using nixo::TextScreen;

constexpr double kTitlePause = 3.0;
constexpr double kIdleWait = 10.0;
constexpr double kBannerStep = 0.2;
constexpr int kBannerLastColumn = 56;

constexpr std::uint8_t kPlain = 0x07;
constexpr std::uint8_t kReverse = 0x70;

constexpr int kEnter = 13;
constexpr int kEsc = 27;

struct Field {
  int row;
  int column;  // the left bracket
  int length;
  bool capitalize;  // the first letter made a capital
};

// The seven items of the message form, in the order they are asked for.
constexpr Field kFormFields[] = {{10, 31, 30, true}, {11, 31, 30, true}, {12, 31, 30, true},
                                 {15, 7, 66, false}, {16, 7, 66, false}, {17, 7, 66, false},
                                 {20, 67, 6, true}};
constexpr int kFieldCount = static_cast<int>(std::size(kFormFields));

enum class Mode { kTitle, kMain, kBanner, kForm, kChoice, kDone };

struct Naive {
  TextScreen screen;
  TextScreen title, main, form;  // the pictures as loaded
  Mode mode = Mode::kTitle;
  double since = 0;  // when the mode, or the banner's step, began

  int field = 0;
  int position = 1;  // the text cell the next character goes to

  int bannerRow = 1;
  int bannerColumn = 1;
  bool bannerLeftToRight = false;  // flipped before the first row
  int bannerColour = 0;            // advanced before the first row
};

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

TextScreen LoadPicture(const std::string& dir, const std::string& file) {
  const std::string path = dir + "/" + file;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  TextScreen picture;
  nixo::LoadScreenImage(picture, bytes, path);
  return picture;
}

void Put(TextScreen& screen, int row, int column, const std::string& text, std::uint8_t attr) {
  for (std::size_t i = 0; i < text.size() && column + static_cast<int>(i) <= nixo::kColumns; ++i) {
    screen.At(row, column + static_cast<int>(i)) = Cell{static_cast<std::uint8_t>(text[i]), attr};
  }
}

void SetCursor(TextScreen& screen, int row, int column, bool visible) {
  screen.cursor().row = row;
  screen.cursor().column = column;
  screen.cursor().visible = visible;
}

// Palette order (black, blue, green, cyan, red, magenta, brown, white) to
// curses' colour numbers; pair 1 + bg * 8 + fg for every combination.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

void MakeColourPairs() {
  start_color();
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < 8; ++fg) {
      init_pair(static_cast<short>(1 + bg * 8 + fg), kCursesColour[fg], kCursesColour[bg]);
    }
  }
}

// The naive part: the terminal is cleared and every cell written again,
// whatever changed.
void Repaint(const TextScreen& screen) {
  clear();
  for (int row = 1; row <= nixo::kRows; ++row) {
    for (int column = 1; column <= nixo::kColumns; ++column) {
      const Cell& cell = screen.At(row, column);
      attr_t attrs = A_NORMAL;
      if (cell.attr & 0x08) attrs |= A_BOLD;
      if (cell.attr & 0x80) attrs |= A_BLINK;
      const short pair = static_cast<short>(1 + ((cell.attr >> 4) & 7) * 8 + (cell.attr & 7));
      const wchar_t glyph[2] = {static_cast<wchar_t>(nixo::Cp437ToUnicode(cell.ch)), L'\0'};
      cchar_t shown;
      setcchar(&shown, glyph, attrs, pair, nullptr);
      mvwadd_wch(stdscr, row - 1, column - 1, &shown);
    }
  }
  curs_set(screen.cursor().visible ? 1 : 0);
  move(screen.cursor().row - 1, screen.cursor().column - 1);
  refresh();
}

void ShowMain(Naive& n, double now) {
  n.screen = n.main;
  SetCursor(n.screen, 23, 25, false);
  n.mode = Mode::kMain;
  n.since = now;
}

void StartField(Naive& n) {
  const Field& f = kFormFields[n.field];
  n.screen.At(f.row, f.column) = Cell{177, kReverse};  // "▒"
  for (int i = 1; i <= f.length; ++i) n.screen.At(f.row, f.column + i) = Cell{' ', kReverse};
  n.screen.At(f.row, f.column + f.length + 1) = Cell{177, kPlain};
  n.position = 1;
  SetCursor(n.screen, f.row, f.column + 1, true);
}

void OpenForm(Naive& n) {
  n.screen = n.form;
  n.mode = Mode::kForm;
  n.field = 0;
  StartField(n);
}

void NextField(Naive& n) {
  if (++n.field < kFieldCount) {
    StartField(n);
    return;
  }
  Put(n.screen, 25, 9, "              Accept  Modify  or  Cancel    ", kReverse);
  SetCursor(n.screen, 25, 59, false);
  n.mode = Mode::kChoice;
}

// One key in a field; true when the screen changed.
bool TypeInField(Naive& n, int key) {
  const Field& f = kFormFields[n.field];
  if (key == kEnter) {
    NextField(n);
    return true;
  }
  if (key < 32 || key > 126) return false;
  if (n.position > f.length) {
    NextField(n);  // the field is full: the key is dropped
    return true;
  }
  int ch = key;
  if (f.capitalize && n.position == 1 && ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
  n.screen.At(f.row, f.column + n.position) = Cell{static_cast<std::uint8_t>(ch), kReverse};
  ++n.position;
  SetCursor(n.screen, f.row, f.column + n.position, true);
  return true;
}

void StartBannerRow(Naive& n) {
  n.bannerLeftToRight = !n.bannerLeftToRight;
  n.bannerColour = n.bannerColour % 7 + 1;
  n.bannerColumn = n.bannerLeftToRight ? 1 : kBannerLastColumn;
}

void DrawBannerText(Naive& n) {
  Put(n.screen, n.bannerRow, n.bannerColumn, "Velmora. . .", static_cast<std::uint8_t>(n.bannerColour));
}

void StartBanner(Naive& n, double now) {
  n.screen.Fill(kPlain);
  SetCursor(n.screen, 1, 1, false);
  n.bannerRow = 1;
  StartBannerRow(n);
  DrawBannerText(n);
  n.mode = Mode::kBanner;
  n.since = now;
}

// The text erased and written one column further on, the next row (odd rows,
// then even ones, rows 1 to 22) when a row is done.
void BannerStep(Naive& n, double now) {
  Put(n.screen, n.bannerRow, 1, std::string(79, ' '), kPlain);
  n.bannerColumn += n.bannerLeftToRight ? 1 : -1;
  if (n.bannerColumn < 1 || n.bannerColumn > kBannerLastColumn) {
    n.bannerRow += 2;
    if (n.bannerRow == 23) n.bannerRow = 2;
    if (n.bannerRow == 24) n.bannerRow = 1;
    StartBannerRow(n);
  }
  DrawBannerText(n);
  n.since = now;
}

// Acts on the key (ERR for none) and the time; true when the screen changed.
bool Step(Naive& n, int key, double now) {
  switch (n.mode) {
    case Mode::kTitle:
      if (key == ERR && now - n.since < kTitlePause) return false;
      ShowMain(n, now);
      return true;
    case Mode::kMain:
      if (key == 't' || key == 'T') {
        OpenForm(n);
        return true;
      }
      if (key == kEnter || key == kEsc) {
        n.mode = Mode::kDone;
        return false;
      }
      if (now - n.since < kIdleWait) return false;
      StartBanner(n, now);
      return true;
    case Mode::kBanner:
      if (key != ERR) {
        ShowMain(n, now);  // the key is thrown away
        return true;
      }
      if (now - n.since < kBannerStep) return false;
      BannerStep(n, now);
      return true;
    case Mode::kForm:
      return key != ERR && TypeInField(n, key);
    case Mode::kChoice:
      if (key != 'c' && key != 'C') return false;
      ShowMain(n, now);
      return true;
    case Mode::kDone:
      return false;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: naive_reference DIR\n");
    return 2;
  }
  Naive n;
  try {
    n.title = LoadPicture(argv[1], "NIXO-C0.SCR");
    n.main = LoadPicture(argv[1], "NIXO-C1.SCR");
    n.form = LoadPicture(argv[1], "NIXO-C4.SCR");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "naive_reference: %s\n", e.what());
    return 1;
  }
  if (std::setlocale(LC_ALL, "") == nullptr) std::setlocale(LC_ALL, "C.UTF-8");

  initscr();
  raw();
  noecho();
  nonl();
  nodelay(stdscr, TRUE);
  MakeColourPairs();

  n.screen = n.title;
  SetCursor(n.screen, 1, 1, false);
  n.since = Now();
  Repaint(n.screen);
  while (n.mode != Mode::kDone) {
    const int key = getch();
    if (Step(n, key, Now())) Repaint(n.screen);
  }
  endwin();
  return 0;
}
