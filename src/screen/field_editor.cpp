#include "screen/field_editor.h"

#include "text/cp437.h"
#include "screen/console.h"
#include "screen/styles.h"

namespace nixo {

namespace {

// Keys the editors neither store nor echo: control characters other than
// Enter, Backspace and Tab; keys without a character of their own (cursor
// and function keys); and characters the caller cannot store.
bool IsIgnored(const ScreenContext& context, Key key) {
  if (!key.IsTyped()) return true;
  if (key == Key::kBackspace || key == Key::kTab) return false;
  const auto ch = static_cast<unsigned char>(key.Char());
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
bool TakeKey(const ScreenContext& context, Key key, int row, int column, int length, bool hide,
             std::string& text, int& position) {
  auto moveTo = [&](int col) {
    if (hide) {
      MoveCursor(context.screen, row, col, false, CursorShape::kHalf);
    } else {
      MoveCursor(context.screen, row, col);
    }
  };
  if (key == Key::kBackspace) {
    if (!text.empty()) {
      moveTo(column + 1);
      text.pop_back();
      RedrawAfterBackspace(context, text);
      --position;
    }
    return false;
  }
  const char ch = key == Key::kTab ? ' ' : key.Char();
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

void FieldEditor(const ScreenContext& context, FirstLetter first, int row, int column, int length,
                 std::string& text) {
  PasteIntoField paste(context.host);
  MoveCursor(context.screen, row, column, true, CursorShape::kFull);
  DrawField(context, length);
  text.clear();
  int position = 1;
  while (position <= length + 1) {
    MoveCursor(context.screen, row, column + position, true, CursorShape::kHalf);
    const Key key = context.host.ReadKey();
    if (key == Key::kEnter) return;
    if (IsIgnored(context, key)) continue;
    const Key typed = position == 1 && first == FirstLetter::kCapital ? key.Upper() : key;
    if (TakeKey(context, typed, row, column, length, true, text, position)) return;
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
    if (key == Key::kEnter) return;
    // The case follows the previous keystroke, not the text: after a
    // Backspace or a Tab the next letter is small even where a word starts.
    bool capital = position == 1 || previous == ' ' || previous == '-';
    if (previous == '^') capital = true;
    if (previous == '~') capital = false;
    const Key cased = capital ? key.Upper() : key.Lower();
    // Ignored keys still count as the previous keystroke; a key without a
    // character of its own counts as the character 0.
    previous = cased.Char();
    if (IsIgnored(context, key)) continue;
    if (cased == '^' || cased == '~') continue;
    if (TakeKey(context, cased, row, start, length, false, text, position)) return;
  }
}

}  // namespace nixo
