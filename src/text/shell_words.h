// Text shown to a person or pasted into a shell: a word as a shell takes it
// back unchanged, and the bytes that could drive a terminal made readable.
#pragma once

#include <string>
#include <string_view>

namespace nixo {

// `text` as one word of a shell command, in single quotes only when it needs
// them, so that a path shown in a message or a hint pastes into a shell as it
// is.
std::string ShellQuoted(std::string_view text);

// `text` as one word of a shell command that a person pastes, as every hint
// and mending command shows a path: ShellQuoted, or, when it holds a byte
// that Visible escapes (a control character, a byte that is no part of
// UTF-8), in $'...' with those bytes escaped, so that no byte of it drives
// the terminal and the shell gives back the very bytes. Visible leaves the
// word as it is.
std::string PasteableWord(std::string_view text);

// `text` with every byte that could drive a terminal written as an escape a
// person can read: the C0 controls ("\a", "\n", "\033" for ESC), DEL, the
// C1 controls in their UTF-8 form, and any byte that is not part of valid
// UTF-8, each as a backslash and three octal digits where it has no letter.
// Backslashes themselves stay, since they separate the system's names.
std::string Visible(std::string_view text);

}  // namespace nixo
