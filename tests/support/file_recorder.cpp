/*
 * Turns the system calls a test program makes on one folder into a list of FileOps, starting from
 * an image of the folder read at construction. A wrapped call passes through three stages:
 * BeforeCall, which may first run another program's update, then the real call, then a report such
 * as Wrote or Renamed if it succeeded. The wrappers find the recorder through `live`, so with none
 * alive they just pass the call on. Files are known by ids that the recorder hands out and looks
 * up by inode number, which lets a report through a descriptor and one through a path meet on the
 * same file.
 */
#include "file_recorder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace nixo::testing {

namespace {

// The one recorder the wrapped calls report to; null while none records.
// A wrapper has no other way to find it.
FileRecorder* live = nullptr;

// A file that cannot be opened gives an empty vector, the same as an empty file; no error is
// raised.
std::vector<std::uint8_t> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// The final link is not followed, so a link whose target is gone still counts as present. Any
// failure of the lookup reads as absent.
bool EntryExists(int dirFd, const char* path) {
  struct stat st {};
  return ::fstatat(dirFd, path, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// `offset` is a position for a write but the new length for a truncation: 4 bytes written at 512
// into file 2 give "write file 2 at 512, 4 bytes", a cut to 512 gives "ftruncate file 2 to 512".
std::string Describe(const FileOp& op) {
  std::ostringstream out;
  switch (op.kind) {
    case FileOp::kOpen: out << "open " << op.name; break;
    case FileOp::kCreate: out << "create " << op.name << " (file " << op.file << ")"; break;
    case FileOp::kWrite:
      out << "write file " << op.file << " at " << op.offset << ", " << op.bytes.size() << " bytes";
      break;
    case FileOp::kTruncate: out << "ftruncate file " << op.file << " to " << op.offset; break;
    case FileOp::kSync: out << "fsync file " << op.file; break;
    case FileOp::kFolderSync: out << "fsync the folder"; break;
    case FileOp::kRename: out << "rename " << op.name << " to " << op.to; break;
    case FileOp::kLink: out << "link " << op.name << " as " << op.to; break;
    case FileOp::kUnlink: out << "unlink " << op.name; break;
    case FileOp::kSymlink: out << "symlink " << op.name; break;
    case FileOp::kLock: out << "lock file " << op.file << ": " << op.name; break;
    case FileOp::kAck: out << "-- acknowledged: " << op.name; break;
  }
  return out.str();
}

FileRecorder::FileRecorder(const std::string& folder) {
  if (live != nullptr) throw std::logic_error("one file recorder at a time");
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) throw std::runtime_error("no folder " + folder);
  dev_ = st.st_dev;
  folderIno_ = st.st_ino;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) throw std::runtime_error("cannot read " + folder);
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    struct stat fst {};
    if (::lstat(path.c_str(), &fst) != 0) continue;
    // Two names of one inode must share one id, or a write through one name would not show under
    // the other. With the first file given id 1, a second hard link to it finds `made` false,
    // keeps id 1 and skips reading the content again; the next different file gets 2.
    auto [it, made] = ids_.try_emplace(fst.st_ino, nextId_);
    if (made) {
      ++nextId_;
      FileContent& content = before_.files[it->second];
      content.mode = fst.st_mode & 07777;
      if (S_ISLNK(fst.st_mode)) {
        std::string target(4096, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        content.symlink = true;
        // readlink returns -1 on failure; the max turns that into an empty target instead of a
        // range that ends before it begins.
        content.bytes.assign(target.begin(), target.begin() + std::max<ssize_t>(n, 0));
      } else {
        content.bytes = ReadWhole(path);
      }
    }
    before_.entries[name] = it->second;
  }
  ::closedir(dir);
  // Set last, so that a constructor that throws leaves no pointer to a half-made recorder behind,
  // and the reading above is not itself recorded.
  live = this;
}

FileRecorder::~FileRecorder() { live = nullptr; }

// The mark takes a place in `ops_` like any operation, so it also counts towards the number given
// to InterleaveAt.
void FileRecorder::Acknowledge(const std::string& what) {
  FileOp op;
  op.kind = FileOp::kAck;
  op.name = what;
  ops_.push_back(op);
}

// `ops` counts from the start of the recording, with opens, locks and acknowledgements included. A
// second call replaces a writer that has not run yet.
void FileRecorder::InterleaveAt(std::size_t ops, std::function<void()> writer, Gap where) {
  interleaveAt_ = ops;
  writer_ = std::move(writer);
  where_ = where;
}

// The folder's own inode is not in `ids_`, so it is compared apart; without that, an fsync of the
// folder would not count as a call on it.
bool FileRecorder::Concerns(int fd) const {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_dev != dev_) return false;
  return st.st_ino == folderIno_ || ids_.contains(st.st_ino);
}

// A path is judged by its parent folder, so a name that does not exist yet counts too, as it must
// for a call about to create it.
bool FileRecorder::Concerns(int dirFd, const char* path) const {
  std::string name;
  return InFolder(dirFd, path, name);
}

// The writer waits for the first suitable call at or after the chosen count. With 3 asked for and
// a byte-range lock held from operation 2 until its unlock is recorded as operation 5, it runs at
// a call after the fifth, and `interleavedAfter_` says 5.
void FileRecorder::BeforeCall(bool onTheFolder) {
  if (!writer_ || ops_.size() < interleaveAt_) return;
  if (where_ == Gap::kBeforeNextOperation && !onTheFolder) return;
  for (const auto& [file, held] : locks_) {
    if (held > 0) return;
  }
  // The writer is taken out of `writer_` before it runs, because its own system calls come back
  // through the wrappers into BeforeCall; the emptied member makes those return at once instead of
  // starting it again. The explicit null is needed since a moved-from std::function may still hold
  // something.
  std::function<void()> writer = std::move(writer_);
  writer_ = nullptr;
  interleaved_ = true;
  // Noted before the writer runs, as its own operations make `ops_` grow.
  interleavedAfter_ = ops_.size();
  writer();
}

// 0 can stand for "not one of ours" because ids start at 1.
std::uint64_t FileRecorder::FileOf(int fd) const {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_dev != dev_) return 0;
  const auto it = ids_.find(st.st_ino);
  return it == ids_.end() ? 0 : it->second;
}

// Splits the path and compares the parent by device and inode, so different spellings of the
// folder agree. "a/b/data" gives parent "a/b" and name "data"; "data" gives "."; "/data" gives
// "/". A path ending in a slash has an empty name and is refused. Since the entry itself is not
// looked up, this also works after a rename or unlink has removed it. `name` is filled in even
// when the answer is false.
bool FileRecorder::InFolder(int dirFd, const char* path, std::string& name) const {
  const std::string p = path;
  const std::size_t slash = p.rfind('/');
  const std::string parent =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
  name = slash == std::string::npos ? p : p.substr(slash + 1);
  struct stat st {};
  if (::fstatat(dirFd, parent.c_str(), &st, 0) != 0) return false;
  return st.st_dev == dev_ && st.st_ino == folderIno_ && !name.empty();
}

// `existed` must have been found out before the call, as the open descriptor no longer tells.
// Anything but a regular file is passed over, so opening the folder itself leaves no record.
void FileRecorder::Opened(int dirFd, const char* path, int fd, bool existed, mode_t mode) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_dev != dev_ || !S_ISREG(st.st_mode)) return;
  std::string name;
  if (!InFolder(dirFd, path, name)) return;
  FileOp op;
  op.name = name;
  if (existed) {
    const auto it = ids_.find(st.st_ino);
    if (it == ids_.end()) return;
    op.kind = FileOp::kOpen;
    op.file = it->second;
  } else {
    // A new file: a new id, even for an inode number used before.
    op.kind = FileOp::kCreate;
    op.file = nextId_++;
    op.mode = mode & 07777;
    // Overwrites the entry of a deleted file whose inode number the system has given out again, so
    // later writes go to the new id and not to the old file's.
    ids_[st.st_ino] = op.file;
  }
  ops_.push_back(op);
}

// `size` is what the system reported as written, not what was asked for, so a short write is
// recorded with just the bytes that went in. They are copied, since the caller may reuse its
// buffer.
void FileRecorder::Wrote(int fd, long long offset, const void* data, long long size) {
  const std::uint64_t file = FileOf(fd);
  if (file == 0 || size <= 0) return;
  FileOp op;
  op.kind = FileOp::kWrite;
  op.file = file;
  op.offset = offset;
  const auto* p = static_cast<const std::uint8_t*>(data);
  op.bytes.assign(p, p + size);
  ops_.push_back(op);
}

void FileRecorder::Truncated(int fd, long long size) {
  const std::uint64_t file = FileOf(fd);
  if (file == 0) return;
  FileOp op;
  op.kind = FileOp::kTruncate;
  op.file = file;
  op.offset = size;
  ops_.push_back(op);
}

// The folder is tested first, as FileOf would give 0 for it and the sync would be dropped. fsync
// and fdatasync are recorded alike.
void FileRecorder::Synced(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_dev != dev_) return;
  FileOp op;
  if (st.st_ino == folderIno_) {
    op.kind = FileOp::kFolderSync;
  } else {
    op.file = FileOf(fd);
    if (op.file == 0) return;
    op.kind = FileOp::kSync;
  }
  ops_.push_back(op);
}

// InFolder fills in `op.name` and `op.to` as it checks them. Both ends must be in the folder; a
// move into or out of it is not recorded. `ids_` needs no change, because a renamed file keeps its
// inode.
void FileRecorder::Renamed(int fromDir, const char* from, int toDir, const char* to) {
  FileOp op;
  op.kind = FileOp::kRename;
  if (!InFolder(fromDir, from, op.name) || !InFolder(toDir, to, op.to)) return;
  ops_.push_back(op);
}

void FileRecorder::Linked(int fromDir, const char* from, int toDir, const char* to) {
  FileOp op;
  op.kind = FileOp::kLink;
  if (!InFolder(fromDir, from, op.name) || !InFolder(toDir, to, op.to)) return;
  ops_.push_back(op);
}

void FileRecorder::Unlinked(int dirFd, const char* path) {
  FileOp op;
  op.kind = FileOp::kUnlink;
  if (!InFolder(dirFd, path, op.name)) return;
  ops_.push_back(op);
}

// The link gets a fresh id for its content, with the target text in `bytes`. It is not entered in
// `ids_`: an open that follows the link reaches the target's inode, not the link's.
void FileRecorder::Symlinked(const char* target, int dirFd, const char* path) {
  FileOp op;
  op.kind = FileOp::kSymlink;
  if (!InFolder(dirFd, path, op.name)) return;
  const std::string t = target;
  op.bytes.assign(t.begin(), t.end());
  op.file = nextId_++;
  ops_.push_back(op);
}

// The start of `what` decides: "unlock of bytes ..." marks the file free, "write lock of bytes
// ..." or "read lock of bytes ..." marks it held, and "flock" or "flock unlock" leaves `locks_`
// alone. The mark is 0 or 1 and not a count, so one unlock clears it after several locks. Changing
// these texts in the wrappers would change when BeforeCall lets the writer run.
void FileRecorder::Locked(int fd, const std::string& what) {
  FileOp op;
  op.kind = FileOp::kLock;
  op.file = FileOf(fd);
  if (op.file == 0) return;
  op.name = what;
  if (what.starts_with("unlock")) {
    locks_[op.file] = 0;
  } else if (!what.starts_with("flock")) {
    locks_[op.file] = 1;
  }
  ops_.push_back(op);
}

}  // namespace nixo::testing

// The wrapped system calls: each calls the system's own and reports what
// succeeded to the live recorder.
using nixo::testing::EntryExists;
using nixo::testing::live;

extern "C" {

// With the linker's --wrap option a call to `open` goes to `__wrap_open`, and `__real_open`
// reaches the system's own; the same holds for each name below. The names must match exactly,
// hence the C linkage.
int __real_open(const char* path, int flags, ...);
int __real___open_2(const char* path, int flags);
int __real_openat(int dirFd, const char* path, int flags, ...);
ssize_t __real_pwrite(int fd, const void* data, size_t size, off_t offset);
ssize_t __real_write(int fd, const void* data, size_t size);
int __real_ftruncate(int fd, off_t size);
int __real_fsync(int fd);
int __real_fdatasync(int fd);
int __real_rename(const char* from, const char* to);
int __real_renameat(int fromDir, const char* from, int toDir, const char* to);
int __real_linkat(int fromDir, const char* from, int toDir, const char* to, int flags);
int __real_unlink(const char* path);
int __real_unlinkat(int dirFd, const char* path, int flags);
int __real_symlink(const char* target, const char* path);
int __real_flock(int fd, int operation);
int __real_fcntl(int fd, int cmd, ...);

namespace {

mode_t ModeArgument(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// True when a recorder is live and the name is still free, so that a successful open must have
// created it.
bool Watching(int dirFd, const char* path) { return live != nullptr && !EntryExists(dirFd, path); }

// Queries such as F_GETLK are left out, as they take no lock.
bool IsLockCommand(int cmd) {
  return cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW || cmd == F_SETLK || cmd == F_SETLKW;
}

}  // namespace

int __wrap_open(const char* path, int flags, ...) {
  if (live != nullptr) live->BeforeCall(live->Concerns(AT_FDCWD, path));
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  // Has to stand between BeforeCall and the real open: earlier, the interleaved writer could still
  // create or remove the name; later, a file just created would look as if it had been there
  // before.
  const bool absent = Watching(AT_FDCWD, path);
  const int fd = __real_open(path, flags, mode);
  if (fd >= 0 && live != nullptr) live->Opened(AT_FDCWD, path, fd, !absent, mode);
  return fd;
}

// glibc's checked headers turn an open without a mode argument into this call, so it needs a
// wrapper of its own or such opens would be missed. There is no mode to report, hence 0.
int __wrap___open_2(const char* path, int flags) {
  if (live != nullptr) live->BeforeCall(live->Concerns(AT_FDCWD, path));
  const bool absent = Watching(AT_FDCWD, path);
  const int fd = __real___open_2(path, flags);
  if (fd >= 0 && live != nullptr) live->Opened(AT_FDCWD, path, fd, !absent, 0);
  return fd;
}

int __wrap_openat(int dirFd, const char* path, int flags, ...) {
  if (live != nullptr) live->BeforeCall(live->Concerns(dirFd, path));
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  const bool absent = Watching(dirFd, path);
  const int fd = __real_openat(dirFd, path, flags, mode);
  if (fd >= 0 && live != nullptr) live->Opened(dirFd, path, fd, !absent, mode);
  return fd;
}

ssize_t __wrap_pwrite(int fd, const void* data, size_t size, off_t offset) {
  if (live != nullptr) live->BeforeCall(live->Concerns(fd));
  const ssize_t done = __real_pwrite(fd, data, size, offset);
  if (done > 0 && live != nullptr) live->Wrote(fd, offset, data, done);
  return done;
}

ssize_t __wrap_write(int fd, const void* data, size_t size) {
  if (live != nullptr) live->BeforeCall(live->Concerns(fd));
  // write does not say where it wrote, and it moves the position, so the position is read
  // beforehand. A pipe or terminal cannot seek and gives -1, which also keeps the report below
  // from running; an offset of 0 or more implies a live recorder.
  const off_t offset = live != nullptr ? ::lseek(fd, 0, SEEK_CUR) : -1;
  const ssize_t done = __real_write(fd, data, size);
  if (done > 0 && offset >= 0) live->Wrote(fd, offset, data, done);
  return done;
}

int __wrap_ftruncate(int fd, off_t size) {
  if (live != nullptr) live->BeforeCall(live->Concerns(fd));
  const int r = __real_ftruncate(fd, size);
  if (r == 0 && live != nullptr) live->Truncated(fd, size);
  return r;
}

int __wrap_fsync(int fd) {
  if (live != nullptr) live->BeforeCall(live->Concerns(fd));
  const int r = __real_fsync(fd);
  if (r == 0 && live != nullptr) live->Synced(fd);
  return r;
}

int __wrap_fdatasync(int fd) {
  if (live != nullptr) live->BeforeCall(live->Concerns(fd));
  const int r = __real_fdatasync(fd);
  if (r == 0 && live != nullptr) live->Synced(fd);
  return r;
}

int __wrap_rename(const char* from, const char* to) {
  // One end in the folder is enough for the call to count as made on it, though Renamed then
  // records it just when both ends are.
  if (live != nullptr)
    live->BeforeCall(live->Concerns(AT_FDCWD, from) || live->Concerns(AT_FDCWD, to));
  const int r = __real_rename(from, to);
  if (r == 0 && live != nullptr) live->Renamed(AT_FDCWD, from, AT_FDCWD, to);
  return r;
}

int __wrap_renameat(int fromDir, const char* from, int toDir, const char* to) {
  if (live != nullptr) live->BeforeCall(live->Concerns(fromDir, from) || live->Concerns(toDir, to));
  const int r = __real_renameat(fromDir, from, toDir, to);
  if (r == 0 && live != nullptr) live->Renamed(fromDir, from, toDir, to);
  return r;
}

int __wrap_linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  if (live != nullptr) live->BeforeCall(live->Concerns(fromDir, from) || live->Concerns(toDir, to));
  const int r = __real_linkat(fromDir, from, toDir, to, flags);
  if (r == 0 && live != nullptr) live->Linked(fromDir, from, toDir, to);
  return r;
}

int __wrap_unlink(const char* path) {
  if (live != nullptr) live->BeforeCall(live->Concerns(AT_FDCWD, path));
  const int r = __real_unlink(path);
  if (r == 0 && live != nullptr) live->Unlinked(AT_FDCWD, path);
  return r;
}

int __wrap_unlinkat(int dirFd, const char* path, int flags) {
  if (live != nullptr) live->BeforeCall(live->Concerns(dirFd, path));
  const int r = __real_unlinkat(dirFd, path, flags);
  // A removed directory is not recorded, since kUnlink stands for the name of a file.
  if (r == 0 && live != nullptr && (flags & AT_REMOVEDIR) == 0) live->Unlinked(dirFd, path);
  return r;
}

int __wrap_symlink(const char* target, const char* path) {
  if (live != nullptr) live->BeforeCall(live->Concerns(AT_FDCWD, path));
  const int r = __real_symlink(target, path);
  if (r == 0 && live != nullptr) live->Symlinked(target, AT_FDCWD, path);
  return r;
}

int __wrap_flock(int fd, int operation) {
  if (live != nullptr) live->BeforeCall(live->Concerns(fd));
  const int r = __real_flock(fd, operation);
  if (r == 0 && live != nullptr) {
    // LOCK_UN is tested as a bit because it may be combined with LOCK_NB.
    live->Locked(fd, (operation & LOCK_UN) != 0 ? "flock unlock" : "flock");
  }
  return r;
}

// Every fcntl NIXO makes takes an int or a pointer as its third argument;
// both travel in the same register.
int __wrap_fcntl(int fd, int cmd, ...) {
  // Other commands still go through BeforeCall, but as calls not on the folder: a writer set for
  // kFirstCall may run here, one set for kBeforeNextOperation does not.
  if (live != nullptr) live->BeforeCall(IsLockCommand(cmd) && live->Concerns(fd));
  va_list args;
  va_start(args, cmd);
  void* arg = va_arg(args, void*);
  va_end(args);
  const int r = __real_fcntl(fd, cmd, arg);
  // The argument is read as a struct flock after the command is known to be a lock command; for
  // others it may be a plain int.
  if (r != -1 && live != nullptr && IsLockCommand(cmd)) {
    const auto* lock = static_cast<const struct flock*>(arg);
    std::string what =
        lock->l_type == F_UNLCK ? "unlock" : (lock->l_type == F_WRLCK ? "write lock" : "read lock");
    // A write lock on the first 512 bytes reads "write lock of bytes 0+512". A length of 0 means
    // up to the end of the file, however far it grows.
    live->Locked(fd, what + " of bytes " + std::to_string(lock->l_start) + "+" +
                         std::to_string(lock->l_len));
  }
  return r;
}

}  // extern "C"
