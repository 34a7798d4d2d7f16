// A desk is trusted only when nobody but its owner could have changed it: the
// folder, every file in it, and the program NIXOMON starts from it. These
// checks refuse anything else with a message that names the path, says what
// is wrong and how to mend it; they change nothing on the disk.
//
// "The user" is the effective user of this process. Root may own what the
// user trusts, since root could change it anyway. Every message names its
// paths with their control characters escaped.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "posix/unique_fd.h"

namespace nixo {

// Every refusal below is a Fault of kind kUntrusted: a desk, or one of its
// files, that someone besides its owner could have changed, with a text
// ready to be shown as a start-up failure.
//
// Throws a refusal when the folder `hostDir` belongs to another user
// (root aside) or group or others may write to it, or when the path to it
// is not trusted (DeskPathProblem); a Fault of kind kFile when it cannot be
// looked at or entered. `shownDir` is the folder as the system names it (DataDir).
// Root is told to run the program as the owner of someone else's desk.
void CheckDeskFolder(const std::string& hostDir, const std::string& shownDir);

// Throws a Fault of kind kFile when the folder `hostDir` is there but this user may
// not enter it, so that it is not taken for a desk without a data file.
void CheckDeskEnterable(const std::string& hostDir, const std::string& shownDir);

// Empty when the path to the desk folder `hostDir` is trusted as a
// program's is (see trusted_path.h), with the desk's owner trusted besides
// the user and root; otherwise one line saying why and how to mend it. A
// desk not made yet is judged by the folders that are there.
std::string DeskPathProblem(const std::string& hostDir);

// Throws a refusal when the open file `fd` is not a regular file, belongs
// to another user (root and the owner of the folder it lies in aside), or
// group or others may write to it; a Fault of kind kFile when it cannot be
// looked at. The check is made on the descriptor, so it holds for the very
// file that is open. Faults name the file by its host path `hostPath`.
void CheckDeskFile(int fd, const std::string& hostPath);

// Opens an existing desk file without following a symbolic link (`flags` is
// O_RDONLY or O_RDWR) and checks it with CheckDeskFile. A FIFO or a device
// never blocks the open. It returns the open file or throws, never both:
// a refusal for a link or a file that fails the check, a Fault of kind
// kFile, "`hostPath`: `action`: the system's reason", with its errno, when
// the file cannot be opened for another reason (missing, no permission).
UniqueFd OpenDeskFile(const std::string& hostPath, int flags, const std::string& action);

// What kept a desk file that is only to be read and kept from being read:
// OpenPlainDeskFile gives the first four, a reader of the opened file (such
// as MessageFile::ReadKeptHeader) the last two. A reason, not a failure of
// its own: nothing throws it, and the caller words the Fault it makes of it
// (nixo-setup's words for a data file it keeps).
enum class PlainFileFault {
  kNone,
  kLink,                // a symbolic link, not followed
  kNotPlainFile,        // a folder, a FIFO, a device ...: nothing of it read
  kCannotOpen,          // missing, no permission ... (`error` says)
  kCannotRead,          // `error` says why
  kShorterThanARecord,  // no whole record 1
};

struct PlainDeskFile {
  UniqueFd fd;  // none unless `fault` is kNone
  PlainFileFault fault = PlainFileFault::kNone;
  int error = 0;  // the errno value, for kCannotOpen
};

// Opens an existing desk file as OpenDeskFile does (never through a link, a
// FIFO or a device never blocking the open) but asks no more of it than to
// be a plain file: who owns it and who may write it are not looked at, for a
// file that is read only to be left as it is. Throws nothing: the fault comes
// back for the caller to word.
PlainDeskFile OpenPlainDeskFile(const std::string& hostPath, int flags);

// Creates the new file `hostPath` for reading and writing, mode 0600 whatever
// the umask, never through a link and never over an existing entry, and
// gives it to the folder's owner (GiveToFolderOwner). It never throws: it
// returns no descriptor, with errno set, when it cannot (EEXIST when the
// name is taken).
UniqueFd CreatePrivateFile(const std::string& hostPath);

// A file root makes in a user's desk must be that user's, or the owner's
// own NIXO could not use it: when this process is root, gives the new file
// `fd` to the owner and group of `folder`. It never throws: false with
// errno set when that fails.
bool GiveToFolderOwner(int fd, const std::string& folder);

struct ProgramFile {
  UniqueFd fd;          // none when `problem` says why
  std::string problem;  // empty when `fd` is open
};

// The program file `hostPath` opened for running, or none with the problem
// saying why and how to mend it. Its path is followed one entry at a time
// and must be trusted (trusted_path.h): links and folders on the way the
// user's or root's, the folders written by nobody else unless root's and
// sticky. The file opened must be a regular file of the user's or root's
// that some may run and neither group nor others may write. The descriptor
// is close-on-exec.
ProgramFile OpenProgramFile(const std::string& hostPath);

// OpenProgramFile's problem alone, the file closed again.
std::string ProgramFileProblem(const std::string& hostPath);

// Replaces this process with the program open as `fd` (the very file that
// was checked), started with `argv` and `environment`. A script's
// interpreter gets it as /dev/fd/N. Returns only when that failed, with the
// reason.
std::string RunOpenProgram(int fd, std::vector<std::string> argv,
                           std::vector<std::string> environment);

// OpenProgramFile, then RunOpenProgram: returns only with the problem or
// the reason it could not start.
std::string RunProgramFile(const std::string& hostPath, std::vector<std::string> argv,
                           std::vector<std::string> environment);

// What a file that is no plain file is ("a folder", "a FIFO" ...), for a
// message that refuses it.
std::string KindOf(const struct stat& st);

}  // namespace nixo
