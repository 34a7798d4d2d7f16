// Where the password boxes stand and what is written in them: the box that
// asks for a password, the entry and verification boxes of a change, their
// notices, and the field all of them share. The one table of them, which
// the tests read too.
#pragma once

#include "screen/screen_place.h"
#include "screen/shadowed_box.h"
#include "store/records.h"

namespace nixo {

struct PasswordBoxPlaces {
  // The password field: as wide as the header's password fields.
  ScreenPlace field;
  // The box that asks for a password, from row 11, and the boxes of a
  // change (entry, verification, the change confirmed), from row 10.
  ScreenPlace checkBox, changeBox;
  // The two rows told when the verification differs from the entry.
  ScreenPlace verifyFailure, tryAgain;
  // The main screen's key cue on row 23, blanked while the box asks.
  ScreenPlace selectionCue;
  // Where the cursor rests after "Option not available."
  ScreenPlace lockoutCursor;
  // The row told when a wrong password starts a lockout.
  ScreenPlace accessDenied;
};

inline constexpr PasswordBoxPlaces kPasswordBoxPlaces = {
    .field = {12, 34, HeaderRecord::kPasswordWidth},
    .checkBox = {11, 21, kBoxWidth},
    .changeBox = {10, 21, kBoxWidth},
    .verifyFailure = {11, 24, 31},
    .tryAgain = {12, 24, 31},
    .selectionCue = {23, 24, 20},
    .lockoutCursor = {10, 59},
    .accessDenied = {12, 22, 35},
};

}  // namespace nixo
