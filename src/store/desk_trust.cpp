#include "store/desk_trust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

#include "posix/system_facts.h"
#include "store/trusted_path.h"
#include "text/shell_words.h"
#include "fault/fault.h"

namespace nixo {

namespace {

bool OwnedByUserOrRoot(const struct stat& st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }

bool OthersMayWrite(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// A refusal of the desk folder `shownDir` itself.
[[noreturn]] void RefuseFolder(const std::string& shownDir, const std::string& problem) {
  throw Fault(FaultKind::kUntrusted, "", Visible(shownDir), Visible(problem));
}

// A refusal of the desk's file `hostPath`, with the command that mends it
// when there is one: each part shown with its control characters escaped.
[[noreturn]] void RefuseFile(const std::string& hostPath, const std::string& problem,
                             const std::string& mend = {}) {
  throw VisiblePathFault(FaultKind::kUntrusted, hostPath, problem, 0, mend);
}

[[noreturn]] void RefuseFile(const std::string& hostPath, const MendableProblem& p) {
  RefuseFile(hostPath, p.problem, p.mend);
}

// A desk folder that cannot be looked at or entered.
[[noreturn]] void FailFolder(const std::string& shownDir, const std::string& action, int error) {
  throw Fault(FaultKind::kFile, "", Visible(shownDir), Visible(action + ": " + std::strerror(error)));
}

// This program's command line as the shell would take it back, for a hint
// that says to run the same again as someone else.
std::string ThisCommand() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string command;
  for (std::string word; std::getline(in, word, '\0');) {
    command += (command.empty() ? "" : " ") + PasteableWord(word);
  }
  return command.empty() ? "..." : command;
}

// Root may do anything on a user's desk, but what it made there would be
// root's, and the desk's owner could no longer use it; so root is told to
// act as the owner rather than to take the desk.
std::string ForeignDeskFolder(const struct stat& st, const std::string& hostDir) {
  if (::geteuid() != 0) return OtherOwnerProblem("the desk folder", st, hostDir);
  const std::string owner = UserName(st.st_uid);
  return "the desk folder belongs to " + owner + "; run the program as " + owner +
         ": runuser -u " + owner + " -- " + ThisCommand();
}

std::string ProgramProblem(const std::string& path, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return path + " is " + KindOf(st) + ", not a program file";
  if (!OwnedByUserOrRoot(st)) return OtherOwnerProblem(path, st, path);
  if (OthersMayWrite(st)) return OthersWriteProblem(path, path);
  if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) {
    return path + " may not be run by anyone; make it a program: chmod u+x " + PasteableWord(path);
  }
  return "";
}

bool IsScript(int fd) {
  char head[2];
  return ::pread(fd, head, sizeof head, 0) == 2 && head[0] == '#' && head[1] == '!';
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> p;
  for (std::string& t : texts) p.push_back(t.data());
  p.push_back(nullptr);
  return p;
}

// O_NONBLOCK: a FIFO planted at `hostPath` must not hang the open; it is
// refused afterwards like anything else that is no regular file.
UniqueFd OpenWithoutFollowing(const std::string& hostPath, int flags) {
  return UniqueFd(::open(hostPath.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

// Reads and writes of the regular file `fd` wait again as usual.
bool WaitAgain(int fd) {
  const int status = ::fcntl(fd, F_GETFL);
  return status >= 0 && ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0;
}

}  // namespace

std::string KindOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISCHR(st.st_mode)) return "a character device";
  if (S_ISBLK(st.st_mode)) return "a block device";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "no plain file";
}

void CheckDeskEnterable(const std::string& hostDir, const std::string& shownDir) {
  if (::faccessat(AT_FDCWD, hostDir.c_str(), X_OK, AT_EACCESS) != 0 && errno == EACCES) {
    FailFolder(shownDir, "cannot enter the desk folder", EACCES);
  }
}

void CheckDeskFolder(const std::string& hostDir, const std::string& shownDir) {
  struct stat st{};
  if (::stat(hostDir.c_str(), &st) != 0) {
    FailFolder(shownDir, "cannot look at the desk folder", errno);
  }
  if (!OwnedByUserOrRoot(st)) RefuseFolder(shownDir, ForeignDeskFolder(st, hostDir));
  if (OthersMayWrite(st)) RefuseFolder(shownDir, OthersWriteProblem("the desk folder", hostDir));
  const std::string problem = DeskPathProblem(hostDir);
  if (!problem.empty()) RefuseFolder(shownDir, problem);
  CheckDeskEnterable(hostDir, shownDir);
}

std::string DeskPathProblem(const std::string& hostDir) {
  // Whoever owns the desk could change it anyway: folders of theirs on the
  // way add no one.
  struct stat st{};
  const uid_t owner = ::stat(hostDir.c_str(), &st) == 0 ? st.st_uid : kNoOtherOwner;
  WalkedPath walk = WalkTrustedPath(hostDir, owner);
  // A desk still to be made: the folders that are there must hold.
  if (walk.error == ENOENT) return "";
  return walk.problem;
}

void CheckDeskFile(int fd, const std::string& hostPath) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    throw PathFault(FaultKind::kFile, hostPath, "cannot look at the file", errno);
  }
  if (!S_ISREG(st.st_mode)) {
    RefuseFile(hostPath, "the file is " + KindOf(st) +
                             "; a desk's file must be a plain file: put the file itself there");
  }
  // The desk's owner could change its files anyway: root may use them.
  struct stat folder{};
  const bool desksOwner =
      ::stat(DirectoryOf(hostPath).c_str(), &folder) == 0 && folder.st_uid == st.st_uid;
  if (!OwnedByUserOrRoot(st) && !desksOwner) {
    RefuseFile(hostPath, OtherOwner("the file", st));
  }
  if (OthersMayWrite(st)) RefuseFile(hostPath, OthersWrite("the file"));
}

UniqueFd OpenDeskFile(const std::string& hostPath, int flags, const std::string& action) {
  // O_NONBLOCK: a FIFO planted here must not hang the open; it is refused
  // below like anything else that is no regular file.
  UniqueFd fd = OpenWithoutFollowing(hostPath, flags);
  if (!fd && errno == ELOOP) {
    RefuseFile(hostPath, "the file is a symbolic link",
               "a desk's files must lie in the desk itself: put the file itself in place of the "
               "link");
  }
  if (!fd) throw PathFault(FaultKind::kFile, hostPath, action, errno);
  CheckDeskFile(fd.get(), hostPath);
  if (!WaitAgain(fd.get())) throw PathFault(FaultKind::kFile, hostPath, action, errno);
  return fd;
}

PlainDeskFile OpenPlainDeskFile(const std::string& hostPath, int flags) {
  PlainDeskFile file;
  file.fd = OpenWithoutFollowing(hostPath, flags);
  if (!file.fd) {
    file.fault = errno == ELOOP    ? PlainFileFault::kLink
                 : errno == EISDIR ? PlainFileFault::kNotPlainFile
                                   : PlainFileFault::kCannotOpen;
    if (file.fault == PlainFileFault::kCannotOpen) file.error = errno;
    return file;
  }
  struct stat st{};
  if (::fstat(file.fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    file.fd.reset();
    file.fault = PlainFileFault::kNotPlainFile;
  } else if (!WaitAgain(file.fd.get())) {
    file.error = errno;
    file.fd.reset();
    file.fault = PlainFileFault::kCannotOpen;
  }
  return file;
}

UniqueFd CreatePrivateFile(const std::string& hostPath) {
  UniqueFd fd(::open(hostPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return fd;
  // The umask may have taken bits away; the file is the owner's to read and
  // write, as the data file is.
  if (::fchmod(fd.get(), 0600) != 0 || !GiveToFolderOwner(fd.get(), DirectoryOf(hostPath))) {
    const int error = errno;
    fd.reset();
    ::unlink(hostPath.c_str());
    errno = error;
    return UniqueFd();
  }
  return fd;
}

bool GiveToFolderOwner(int fd, const std::string& folder) {
  if (::geteuid() != 0) return true;
  struct stat st{};
  if (::stat(folder.c_str(), &st) != 0) return false;
  return st.st_uid == 0 || ::fchown(fd, st.st_uid, st.st_gid) == 0;
}

ProgramFile OpenProgramFile(const std::string& hostPath) {
  const WalkedPath walk = WalkTrustedPath(hostPath, kNoOtherOwner);
  if (!walk.problem.empty()) return {UniqueFd(), walk.problem};
  std::string problem = Visible(ProgramProblem(walk.path, walk.st));
  if (!problem.empty()) return {UniqueFd(), problem};
  // The folder holds still (nobody else may change it), so the name still
  // leads to the entry looked at; the open file is checked once more all
  // the same, since that is what runs.
  UniqueFd fd(::openat(walk.folder.get(), walk.name.c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  // A program its owner may run but not read runs from the entry itself.
  if (!fd && errno == EACCES) fd.reset(::fcntl(walk.entry.get(), F_DUPFD_CLOEXEC, 0));
  struct stat st{};
  if (!fd || ::fstat(fd.get(), &st) != 0) {
    return {UniqueFd(), Visible("cannot open " + walk.path + ": " + std::strerror(errno))};
  }
  problem = st.st_dev == walk.st.st_dev && st.st_ino == walk.st.st_ino
                ? Visible(ProgramProblem(walk.path, st))
                : Visible(walk.path + " was replaced while it was looked at; start it again");
  if (!problem.empty()) return {UniqueFd(), problem};
  return {std::move(fd), ""};
}

std::string ProgramFileProblem(const std::string& hostPath) {
  return OpenProgramFile(hostPath).problem;
}

std::string RunOpenProgram(int fd, std::vector<std::string> argv,
                           std::vector<std::string> environment) {
  // The interpreter of a script opens it again as /dev/fd/N, so for a
  // script the descriptor must outlive the exec; a binary needs no more
  // than the exec itself.
  const bool script = IsScript(fd);
  if (script) ::fcntl(fd, F_SETFD, 0);
  std::vector<char*> args = Pointers(argv);
  std::vector<char*> env = Pointers(environment);
  ::execveat(fd, "", args.data(), env.data(), AT_EMPTY_PATH);
  const int error = errno;
  if (script) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return std::strerror(error);
}

std::string RunProgramFile(const std::string& hostPath, std::vector<std::string> argv,
                           std::vector<std::string> environment) {
  const ProgramFile program = OpenProgramFile(hostPath);
  if (!program.fd) return program.problem;
  return RunOpenProgram(program.fd.get(), std::move(argv), std::move(environment));
}

}  // namespace nixo
