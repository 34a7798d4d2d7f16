// The terminfo header defines macros named like ordinary words (lines,
// columns, bell...), so it stays in this file alone.
#include <curses.h>
#include <term.h>
#include <unistd.h>

#include "tintview/chart.h"

namespace nixo {

ChartColours TerminalChartColours(int fd) {
  if (::isatty(fd) == 0) return ChartColours::kNone;
  int error = 0;
  if (setupterm(nullptr, fd, &error) != OK) return ChartColours::kNone;
  const int count = tigetnum("colors");
  del_curterm(cur_term);
  if (count >= 16) return ChartColours::kSixteen;
  if (count >= 8) return ChartColours::kEight;
  return ChartColours::kNone;
}

}  // namespace nixo
