// A recorder of the file operations made on one folder's files, for the
// crash point tests. The test program is linked with the system calls
// wrapped (-Wl,--wrap, see CMakeLists.txt): each wrapper calls the system
// and, while a recorder is live, notes what a call on that folder or one of
// its files did. The programs themselves are built as they ship; nothing of
// this is in them.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace nixo::testing {

// One file of the folder as a crash would find it on the disk.
struct FileContent {
  std::vector<std::uint8_t> bytes;
  mode_t mode = 0600;
  bool symlink = false;  // then `bytes` is the link's target
};

// The folder's entries, each naming one file by its id, and the files.
struct FolderImage {
  std::map<std::string, std::uint64_t> entries;
  std::map<std::uint64_t, FileContent> files;
};

struct FileOp {
  enum Kind {
    kOpen,        // an existing file opened (no effect on the disk)
    kCreate,      // a new empty file made under `name`
    kWrite,       // `bytes` written into file `file` at `offset`
    kTruncate,    // file `file` cut (or grown) to `offset` bytes
    kSync,        // fsync or fdatasync of file `file`
    kFolderSync,  // fsync of the folder
    kRename,      // `name` renamed to `to`, replacing what `to` named
    kLink,        // `to` made a second name of the file `name` names
    kUnlink,      // `name` removed
    kSymlink,     // `name` made a symbolic link to `bytes`
    kLock,        // a lock call on file `file` (`name` says which), no effect on the disk
    kAck,         // the test's mark: an update returned to its caller (`name`)
  };
  Kind kind = kOpen;
  std::uint64_t file = 0;
  std::string name, to;
  long long offset = 0;
  std::vector<std::uint8_t> bytes;
  mode_t mode = 0600;

  bool ChangesData() const { return kind == kWrite || kind == kTruncate; }
  bool ChangesFolder() const {
    return kind == kCreate || kind == kRename || kind == kLink || kind == kUnlink ||
           kind == kSymlink;
  }
};

// A line for each operation, for a failing state's report.
std::string Describe(const FileOp& op);

// Records while it lives; one at a time. The folder is read as it stands
// when the recorder is made: that is the image the operations start from.
class FileRecorder {
 public:
  explicit FileRecorder(const std::string& folder);
  ~FileRecorder();
  FileRecorder(const FileRecorder&) = delete;
  FileRecorder& operator=(const FileRecorder&) = delete;

  // Marks the moment an update returns: what it did is acknowledged.
  void Acknowledge(const std::string& what);

  // Where in a gap between two operations another program's update comes:
  // at the first system call of the gap, before whatever the update reads
  // there, or at the call that makes the next operation, after it has read.
  enum class Gap { kFirstCall, kBeforeNextOperation };
  // Another program's update coming between two operations: `writer` runs
  // once, at the call `where` says made after `ops` operations are
  // recorded while no lock of a file is held (a writer waiting for the lock
  // comes after it is let go). Its own operations are recorded too.
  void InterleaveAt(std::size_t ops, std::function<void()> writer, Gap where = Gap::kFirstCall);
  // Whether the writer has run.
  bool Interleaved() const { return interleaved_; }
  // The operations recorded before it ran.
  std::size_t InterleavedAfter() const { return interleavedAfter_; }
  // Called by the wrappers before each system call; `onTheFolder` when the
  // call is on the folder or one of its files, and may be recorded.
  void BeforeCall(bool onTheFolder);
  // Whether an open descriptor, or a path relative to `dirFd`, is the
  // folder's or one of its files'.
  bool Concerns(int fd) const;
  bool Concerns(int dirFd, const char* path) const;

  const FolderImage& before() const { return before_; }
  const std::vector<FileOp>& ops() const { return ops_; }

  // Called by the wrappers of the system calls.
  void Opened(int dirFd, const char* path, int fd, bool existed, mode_t mode);
  void Wrote(int fd, long long offset, const void* data, long long size);
  void Truncated(int fd, long long size);
  void Synced(int fd);
  void Renamed(int fromDir, const char* from, int toDir, const char* to);
  void Linked(int fromDir, const char* from, int toDir, const char* to);
  void Unlinked(int dirFd, const char* path);
  void Symlinked(const char* target, int dirFd, const char* path);
  void Locked(int fd, const std::string& what);

 private:
  // The file id of an open descriptor of the folder's, or 0.
  std::uint64_t FileOf(int fd) const;
  // The entry name when `path` (relative to `dirFd`) is in the folder.
  bool InFolder(int dirFd, const char* path, std::string& name) const;

  FolderImage before_;
  std::vector<FileOp> ops_;
  dev_t dev_ = 0;
  ino_t folderIno_ = 0;
  // The system's inode numbers of the folder's files, to their ids.
  std::map<ino_t, std::uint64_t> ids_;
  std::uint64_t nextId_ = 1;
  // The byte-range locks held, by file.
  std::map<std::uint64_t, int> locks_;
  std::size_t interleaveAt_ = 0;
  std::function<void()> writer_;
  Gap where_ = Gap::kFirstCall;
  bool interleaved_ = false;
  std::size_t interleavedAfter_ = 0;
};

// Whether `path` (relative to `dirFd`) names anything; true for a link too.
bool EntryExists(int dirFd, const char* path);

}  // namespace nixo::testing
