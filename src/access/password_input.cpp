#include <sodium.h>

#include "access/access.h"
#include "access/password_entry.h"
#include "desk/desk.h"
#include "dos/cp437.h"

namespace nixo {

void PasswordInput(Desk& desk, PasswordEntry& entry) {
  PasteIntoField paste(desk.host);
  Cursor& cursor = desk.screen.cursor();
  MoveCursor(desk.screen, cursor.row, cursor.column, true, CursorShape::kFull);
  desk.console.Write(style::kReverse);
  entry.Wipe();
  for (;;) {
    Key key = desk.host.ReadKey();
    const PasswordEntry::Taken taken = entry.Take(key);
    // A key is two characters at most, held inside itself: wiped there, it
    // leaves no copy behind.
    sodium_memzero(&key, sizeof key);
    if (taken == PasswordEntry::Taken::kEnded) return;
    desk.console.Write("■"_cp);
    if (taken == PasswordEntry::Taken::kFilled) return;
  }
}

}  // namespace nixo
