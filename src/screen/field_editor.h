// The two one-line editors for free text: a bracketed field, typed afresh
// from empty, Backspace at the end the only editing key.
#pragma once

#include <string>

namespace nixo {

struct Desk;

// `flag` nonzero: the first character is made a capital. The field's left
// bracket stands at (row, column); `text` comes back as typed, 0 to `length`
// characters, never padded.
void FieldEditor(Desk& desk, int flag, int row, int column, int length, std::string& text);

// Sets the case of every letter itself (capital at the start of each word);
// "^" and "~" before a letter force a capital or a small letter.
void CapitalizingFieldEditor(Desk& desk, const std::string& label, int row, int column,
                             int length, std::string& text);

}  // namespace nixo
