// The two one-line editors for free text: a bracketed field, typed afresh
// from empty, Backspace at the end the only editing key.
#pragma once

#include <string>

#include "screen/screen_context.h"

namespace nixo {

// What the plain editor does to the field's first character.
enum class FirstLetter { kAsTyped, kCapital };

// The field's left bracket stands at (row, column); `text` comes back as
// typed (its first letter a capital if `first` asks for one), 0 to `length`
// characters, never padded.
void FieldEditor(const ScreenContext& context, FirstLetter first, int row, int column, int length,
                 std::string& text);

// Sets the case of every letter itself (capital at the start of each word);
// "^" and "~" before a letter force a capital or a small letter.
void CapitalizingFieldEditor(const ScreenContext& context, const std::string& label, int row,
                             int column, int length, std::string& text);

}  // namespace nixo
