#include <sodium.h>

#include "access/access.h"
#include "password/password_entry.h"
#include "screen/ui.h"
#include "text/cp437.h"

namespace nixo {

void PasswordInput(Ui& ui, PasswordEntry& entry) {
  PasteIntoField paste(ui.host);
  Cursor& cursor = ui.screen.cursor();
  MoveCursor(ui.screen, cursor.row, cursor.column, true, CursorShape::kFull);
  ui.console.Write(style::kReverse);
  entry.Wipe();
  for (;;) {
    Key key = ui.host.ReadKey();
    const PasswordEntry::Taken taken = entry.Take(key);
    // A key is two characters at most, held inside itself: wiped there, it
    // leaves no copy behind.
    sodium_memzero(&key, sizeof key);
    if (taken == PasswordEntry::Taken::kEnded) return;
    ui.console.Write("■"_cp);
    if (taken == PasswordEntry::Taken::kFilled) return;
  }
}

}  // namespace nixo
