// The second yardstick of the terminal benchmarks: a plain blocking ncurses
// echo program, as small as one can be. It waits in getch (blocking, no
// timeout), puts each character typed at the next cell of rows 2 to 24 (from
// row 2 again after the last), and refreshes. terminal_bench.py sets NIXO's
// key-to-echo time beside it.
//
// usage: curses_echo   (on a terminal; Ctrl-D ends it)
#include <clocale>

#include <curses.h>

int main(void) {
  std::setlocale(LC_ALL, "");
  initscr();
  raw();
  noecho();
  keypad(stdscr, TRUE);
  mvaddstr(0, 0, "curses echo ready");
  move(1, 0);
  refresh();
  for (;;) {
    const int ch = getch();
    if (ch == 4 || ch == ERR) break;
    if (ch < 32 || ch > 126) continue;
    int row = 0, column = 0;
    getyx(stdscr, row, column);
    addch(static_cast<chtype>(ch));
    if (column == COLS - 1 && row >= 23) move(1, 0);
    refresh();
  }
  endwin();
  return 0;
}
