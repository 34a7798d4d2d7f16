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

}  // namespace nixo
