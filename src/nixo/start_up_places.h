// Where NIXO tells, on a cleared screen, why it cannot start: the one table
// of it, which the tests read too. Each text goes to its row at column 15
// (the line's start) and is blanked on from there to its own column.
#pragma once

#include "screen/screen_place.h"

namespace nixo {

struct StartUpPlaces {
  // The NIXO variable unset: row 1, where clearing left the cursor.
  ScreenPlace variableMissing;
  // The data file not found, and the line below it.
  ScreenPlace notFoundLine, notFoundText;
  ScreenPlace terminatedLine, terminatedText;
};

inline constexpr StartUpPlaces kStartUpPlaces = {
    .variableMissing = {1, 10},
    .notFoundLine = {10, 15},
    .notFoundText = {10, 26},
    .terminatedLine = {12, 15},
    .terminatedText = {12, 29},
};

}  // namespace nixo
