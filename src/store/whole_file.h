// A file of a desk written whole or not at all: made under a temporary name,
// synced, then put in place, so that after a crash the name holds the old
// file or the whole new one.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace nixo {

// What the file is called while it is written: its name and this.
inline constexpr const char* kUnfinishedSuffix = ".part";

// How far PutFileWhole came, for the caller to word. Each step but kDone
// stopped it; `error` is the errno value of the call that failed.
enum class WholeFileStep {
  kDone,
  kOpenFolder,   // the folder could not be opened
  kRemoveStale,  // a temporary file left from before could not be removed
  kCreate,       // the temporary file could not be made
  kWrite,        // writing, syncing or putting it in place failed
  kAppeared,     // the name was taken meanwhile (never replaced): nothing changed
  kFolderSync,   // in place, but the folder could not be synced
};

struct WholeFileResult {
  WholeFileStep step = WholeFileStep::kDone;
  int error = 0;
};

// Writes `size` bytes of `data` as `name` in the folder `dirFd` (`folder` is
// its path, whose owner a file root writes there is given to). The file is
// made afresh under the temporary name (whatever a stale one or a planted
// link there was is removed, never followed), with `mode` whatever the
// umask, written whole and synced, then put in place: renamed over the old
// file when `replace`, else linked, which never replaces a file. Then the
// folder is synced. No temporary file is left behind.
WholeFileResult PutFileWhole(int dirFd, const std::string& folder, const std::string& name,
                             const std::uint8_t* data, std::size_t size, mode_t mode, bool replace);

}  // namespace nixo
