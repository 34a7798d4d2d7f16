// File names as the system builds them: the data directory, a backslash and
// the file's name ("DataDir\NIXO.DB"). On the host the backslashes become
// slashes and the name part is matched without regard to letter case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nixo {

// The system's name of a file in `dataDir`: dataDir + "\" + name. `name` is
// given with its leading backslash, as the system writes it ("\NIXO.DB").
std::string DosName(std::string_view dataDir, std::string_view name);

// The entry of the host folder `dir` named `name` without regard to letter
// case, the same rule for every program: `name` itself when an entry of
// exactly that name exists (a link too), else the one entry that matches in
// another case, else nothing. When two or more entries match and none
// exactly, which one is meant cannot be told: throws a Fault of kind kFile
// that names the file as asked for (its host path) and two of the entries.
std::optional<std::string> FindEntry(const std::string& dir, const std::string& name);

// The host path of a system name: backslashes turned to slashes, and the last
// component matched against the directory's entries without regard to letter
// case (an exact match wins). When no entry matches, the path as spelled.
// Throws a Fault as FindEntry does.
std::string HostPath(std::string_view dosName);

// The host folder of a data directory: its backslashes turned to slashes.
std::string HostFolder(std::string_view dataDir);

// The host path of an existing file of that name, or nothing.
std::optional<std::string> FindFile(std::string_view dosName);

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
