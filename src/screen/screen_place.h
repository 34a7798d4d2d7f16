// A fixed place on the 80 x 25 screen: the row and column where something
// is drawn (1-based, row 1 at the top, column 1 at the left) and, where the
// drawing has one, the columns it takes.
#pragma once

namespace nixo {

struct ScreenPlace {
  int row;
  int column;
  int width = 0;  // 0: a place to move to, not a run of cells
};

// The top left corner, where a whole screen starts.
inline constexpr ScreenPlace kScreenHome = {1, 1};

}  // namespace nixo
