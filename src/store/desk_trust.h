// A desk is trusted only when nobody but its owner could have changed it: the
// folder, every file in it, and the program NIXOMON starts from it. These
// checks refuse anything else with a message that names the path, says what
// is wrong and how to mend it; they change nothing on the disk.
//
// "The user" is the effective user of this process. Root may own what the
// user trusts, since root could change it anyway.
#pragma once

#include <string>

#include "store/message_file.h"

namespace nixo {

// A desk, or one of its files, that someone besides its owner could have
// changed. The text is a start-up failure message, ready to be shown.
struct UntrustedDesk : StoreError {
  using StoreError::StoreError;
};

// Throws UntrustedDesk when the folder `hostDir` belongs to another user
// (root aside) or group or others may write to it; StoreError when it cannot
// be looked at. `shownDir` is the folder as the system names it (DataDir).
void CheckDeskFolder(const std::string& hostDir, const std::string& shownDir);

// Throws UntrustedDesk when the open file `fd` is not a regular file, belongs
// to another user (root aside), or group or others may write to it. The
// check is made on the descriptor, so it holds for the very file that is
// open. `shownName` is the file as the system names it, `hostPath` its host
// path (for the command that mends it).
void CheckDeskFile(int fd, const std::string& shownName, const std::string& hostPath);

// Opens an existing desk file without following a symbolic link (`flags` is
// O_RDONLY or O_RDWR) and checks it with CheckDeskFile. A FIFO or a device
// never blocks the open. Throws UntrustedDesk for a link or a file that fails
// the check; returns -1 with errno set when the file cannot be opened for
// another reason (missing, no permission).
int OpenDeskFile(const std::string& hostPath, const std::string& shownName, int flags);

// Creates the new file `hostPath` for reading and writing, mode 0600 whatever
// the umask, never through a link and never over an existing entry. Returns
// -1 with errno set when it cannot (EEXIST when the name is taken).
int CreatePrivateFile(const std::string& hostPath);

// Empty when the program file `hostPath` may be started: it, and the file a
// link there leads to, is a regular file that belongs to the user or to root,
// and neither group nor others may write to it or to any folder on its path
// (a folder of root's with the sticky bit, such as /tmp, counts as safe).
// Otherwise one line saying why and how to mend it.
std::string ProgramFileProblem(const std::string& hostPath);

}  // namespace nixo
