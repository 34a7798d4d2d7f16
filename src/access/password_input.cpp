#include <sodium.h>

#include "access/access.h"
#include "access/password_entry.h"
#include "desk/desk.h"
#include "dos/cp437.h"

namespace nixo {

namespace {
constexpr int kMaxPasswordKeys = kPasswordFieldWidth;
}  // namespace

void PasswordInput(Desk& desk, PasswordEntry& entry) {
  PasteIntoField paste(desk.host);
  Cursor& cursor = desk.screen.cursor();
  MoveCursor(desk.screen, cursor.row, cursor.column, true, CursorShape::kFull);
  desk.console.Write(style::kReverse);
  entry.Wipe();
  for (int n = 0; n < kMaxPasswordKeys; ++n) {
    Key key = desk.host.ReadKey().Upper();
    const bool enter = key == Key::kEnter;
    if (!enter) {
      desk.console.Write("■"_cp);
      entry.Append(key.Bytes());
    }
    // A key is two characters at most, held inside itself: wiped there, it
    // leaves no copy behind.
    sodium_memzero(&key, sizeof key);
    if (enter) return;
  }
}

}  // namespace nixo
