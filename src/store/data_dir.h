// Where a desk is: its data directory, DataDir, named by the environment
// variable NIXO. NIXO, NIXOMON and nixo-read find it the same way.
#pragma once

#include <string>
#include <vector>

namespace nixo {

// DataDir in `environment` (entries NAME=value, in order): the rest of the
// first entry whose first five characters, upper-cased, read "NIXO=", kept
// as it is (case and blanks). Empty when there is none before the end of the
// environment, which an empty entry marks as well.
std::string FindDataDir(const std::vector<std::string>& environment);

}  // namespace nixo
