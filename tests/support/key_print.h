// Keys as a failing test shows them: a typed character as its code page 437
// byte in hex, a key without a character of its own by its scan code, the
// host's own by name.
#pragma once

#include <cstdio>
#include <ostream>

#include "screen/key.h"

namespace nixo {

inline void PrintTo(Key key, std::ostream* os) {
  char hex[8];
  if (key.IsTyped()) {
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(key.Char()));
    *os << "typed " << hex;
  } else if (!key.Bytes().empty()) {
    std::snprintf(hex, sizeof hex, "%u", static_cast<unsigned char>(key.Bytes()[1]));
    *os << "scan " << hex;
  } else if (key == Key::kDeskChanged) {
    *os << "desk changed";
  } else if (key == Key::kPasteBegin) {
    *os << "paste begin";
  } else if (key == Key::kPasteEnd) {
    *os << "paste end";
  } else {
    *os << "no key";
  }
}

}  // namespace nixo
