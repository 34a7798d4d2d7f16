#include "access/access.h"
#include "nixo/desk.h"
#include "platform/cp437.h"

namespace nixo {

namespace {
constexpr int kMaxPasswordKeys = 20;
constexpr char kEnter = '\r';
}  // namespace

void PasswordInput(Desk& desk, std::string& text) {
  PasteIntoField paste(desk.host);
  Cursor& cursor = desk.screen.cursor();
  MoveCursor(desk.screen, cursor.row, cursor.column, true, CursorShape::kFull);
  desk.console.Write(style::kReverse);
  text.clear();
  // Room for twenty keys of two characters: the text never moves, so no copy
  // of the password is left behind in freed memory.
  text.reserve(2 * kMaxPasswordKeys);
  for (int n = 0; n < kMaxPasswordKeys; ++n) {
    Key key = desk.host.ReadKey();
    if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z')
      key[0] = static_cast<char>(key[0] - 'a' + 'A');
    if (key == std::string(1, kEnter)) return;
    desk.console.Write("■"_cp);
    text += key;
  }
}

}  // namespace nixo
