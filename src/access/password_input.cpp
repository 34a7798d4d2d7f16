#include <sodium.h>

#include "access/access.h"
#include "access/password_entry.h"
#include "desk/desk.h"
#include "dos/cp437.h"

namespace nixo {

namespace {
constexpr int kMaxPasswordKeys = kPasswordFieldWidth;
constexpr char kEnter = '\r';
}  // namespace

void PasswordInput(Desk& desk, PasswordEntry& entry) {
  PasteIntoField paste(desk.host);
  Cursor& cursor = desk.screen.cursor();
  MoveCursor(desk.screen, cursor.row, cursor.column, true, CursorShape::kFull);
  desk.console.Write(style::kReverse);
  entry.Wipe();
  for (int n = 0; n < kMaxPasswordKeys; ++n) {
    Key key = desk.host.ReadKey();
    if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z')
      key[0] = static_cast<char>(key[0] - 'a' + 'A');
    const bool enter = key == std::string(1, kEnter);
    if (!enter) {
      desk.console.Write("■"_cp);
      entry.Append(key);
    }
    // A key is two characters at most, held inside the string itself: wiped
    // there, it leaves no copy behind.
    sodium_memzero(key.data(), key.size());
    if (enter) return;
  }
}

}  // namespace nixo
