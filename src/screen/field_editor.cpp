#include "screen/field_editor.h"

#include "dos/cp437.h"
#include "screen/console.h"
#include "screen/styles.h"

namespace nixo {

namespace {

constexpr char kEnter = 13;
constexpr char kBackspace = 8;
constexpr char kTab = 9;

char ToUpper(char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch; }
char ToLower(char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch; }

// Keys the editors neither store nor echo: control characters other than
// Enter, Backspace and Tab; keys of two characters (cursor and function
// keys); and characters the caller cannot store.
bool IsIgnored(const ScreenContext& context, const Key& key) {
  if (key.size() != 1) return true;
  const auto ch = static_cast<unsigned char>(key[0]);
  if (ch == kBackspace || ch == kTab) return false;
  return ch < 32 || !context.storable(ch);
}

void DrawField(const ScreenContext& context, int length) {
  context.console.Write(style::kReverse + "▒"_cp + std::string(length, ' ') + style::kPlain + "▒"_cp);
}

// Rewrites the text and one blank after it from the first text cell, so the
// removed character's cell shows a blank again.
void RedrawAfterBackspace(const ScreenContext& context, const std::string& text) {
  context.console.Write(style::kReverse + text + " " + style::kPlain);
}

void Echo(const ScreenContext& context, char ch) {
  context.console.Write(style::kReverse + std::string(1, ch) + style::kPlain);
}

// Backspace, Tab and a character to store, the same in both editors: the
// left bracket stands at `column`. The plain editor hides the cursor where it
// redraws (`hide`); the capitalizing one leaves it as it is. Returns true
// when the editing ends: a character typed in the right bracket's cell, which
// is dropped with the screen left as it was.
bool TakeKey(const ScreenContext& context, char ch, int row, int column, int length, bool hide,
             std::string& text, int& position) {
  auto moveTo = [&](int col) {
    if (hide) {
      MoveCursor(context.screen, row, col, false, CursorShape::kHalf);
    } else {
      MoveCursor(context.screen, row, col);
    }
  };
  if (ch == kBackspace) {
    if (!text.empty()) {
      moveTo(column + 1);
      text.pop_back();
      RedrawAfterBackspace(context, text);
      --position;
    }
    return false;
  }
  if (ch == kTab) ch = ' ';
  text += ch;
  if (static_cast<int>(text.size()) > length) {
    text.resize(length);
    moveTo(column + length + 1);
    context.console.Write("▒"_cp);
    return true;
  }
  Echo(context, ch);
  ++position;
  return false;
}

}  // namespace

void FieldEditor(const ScreenContext& context, int flag, int row, int column, int length,
                 std::string& text) {
  PasteIntoField paste(context.host);
  MoveCursor(context.screen, row, column, true, CursorShape::kFull);
  DrawField(context, length);
  text.clear();
  int position = 1;
  while (position <= length + 1) {
    MoveCursor(context.screen, row, column + position, true, CursorShape::kHalf);
    const Key key = context.host.ReadKey();
    if (key == std::string(1, kEnter)) return;
    if (IsIgnored(context, key)) continue;
    char ch = key[0];
    if (position == 1 && flag != 0) ch = ToUpper(ch);
    if (TakeKey(context, ch, row, column, length, true, text, position)) return;
  }
}

void CapitalizingFieldEditor(const ScreenContext& context, const std::string& label, int row,
                             int column, int length, std::string& text) {
  PasteIntoField paste(context.host);
  const std::string labelStyle =
      ChooseStyle(context.colourDisplay, style::kWhiteOnBlue, style::kBold);
  MoveCursor(context.screen, row, column, false, context.screen.cursor().shape);
  context.console.Write(labelStyle + label);
  DrawField(context, length);
  const int start = column + static_cast<int>(label.size());
  text.clear();
  int position = 1;
  // The keystroke before this one, after its case conversion; 0 for none.
  char previous = 0;
  while (position <= length + 1) {
    MoveCursor(context.screen, row, start + position, true, CursorShape::kHalf);
    const Key key = context.host.ReadKey();
    if (key == std::string(1, kEnter)) return;
    char ch = key.empty() ? 0 : key[0];
    // The case follows the previous keystroke, not the text: after a
    // Backspace or a Tab the next letter is small even where a word starts.
    if (position == 1 || previous == ' ' || previous == '-') {
      ch = ToUpper(ch);
    } else {
      ch = ToLower(ch);
    }
    if (previous == '^') ch = ToUpper(ch);
    if (previous == '~') ch = ToLower(ch);
    // Ignored keys still count as the previous keystroke; a key of two
    // characters counts as its leading 0.
    previous = ch;
    if (IsIgnored(context, key)) continue;
    if (ch == '^' || ch == '~') continue;
    if (TakeKey(context, ch, row, start, length, false, text, position)) return;
  }
}

}  // namespace nixo
