#include "store/message_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "dos/dos_path.h"
#include "store/desk_trust.h"

namespace nixo {

namespace {

off_t RecordOffset(int n) { return static_cast<off_t>(n - 1) * kRecordSize; }

// Reads up to `size` bytes at `offset`, fewer only at the end of the file.
// Returns the count read, or -1 with errno set.
long long PreadAll(int fd, void* data, std::size_t size, off_t offset) {
  auto* p = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, p + done, size - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long long>(done);
}

// Writes all `size` bytes at `offset`; false with errno set when it cannot.
bool PwriteAll(int fd, const void* data, std::size_t size, off_t offset) {
  const auto* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = ::pwrite(fd, p + done, size - done, offset + static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return false;
    if (put == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

MessageFile::MessageFile(std::string dataDir, std::string name)
    : dataDir_(std::move(dataDir)), name_(DosName(dataDir_, name)) {}

MessageFile::~MessageFile() { Close(); }

// Any entry of the name counts: a link, a FIFO or a folder planted there is
// then refused by Open with what it is, not taken for a missing file.
bool MessageFile::Exists() const {
  struct stat st{};
  return ::lstat(HostPath(name_).c_str(), &st) == 0;
}

void MessageFile::Open(bool readOnly) {
  Close();
  path_ = HostPath(name_);
  CheckInjected(FileStep::kOpen, "cannot open the file");
  const int fd = OpenDeskFile(path_, name_, readOnly ? O_RDONLY : O_RDWR);
  if (fd < 0) FailErrno("cannot open the file", errno);
  fd_ = fd;
  readOnly_ = readOnly;
}

void MessageFile::Reopen() {
  const bool readOnly = readOnly_;
  Close();
  Open(readOnly);
}

void MessageFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void MessageFile::Fail(const std::string& what) const { throw StoreError(name_ + ": " + what); }

void MessageFile::FailErrno(const std::string& what, int error) const {
  Fail(what + ": " + std::strerror(error));
}

void MessageFile::CheckInjected(FileStep step, const std::string& what) const {
  if (!faults_) return;
  if (const int error = faults_(step); error != 0) FailErrno(what, error);
}

void MessageFile::CheckOpen(bool forWriting) const {
  if (fd_ < 0) Fail("the file is not open");
  if (forWriting && readOnly_) Fail("the file is open for reading only");
}

long long MessageFile::FileSize() const {
  struct stat st{};
  if (::fstat(fd_, &st) != 0) FailErrno("cannot read the file's size", errno);
  return static_cast<long long>(st.st_size);
}

void MessageFile::ReadRecord(int n, RecordBytes& bytes) const {
  const long long got = PreadAll(fd_, bytes.data(), bytes.size(), RecordOffset(n));
  if (got < 0) FailErrno("cannot read record " + std::to_string(n), errno);
  if (got < kRecordSize) {
    Fail("record " + std::to_string(n) + " is past the end of the file (" +
         std::to_string(FileSize()) + " bytes)");
  }
}

void MessageFile::WriteRecord(int n, const RecordBytes& bytes) {
  const long long size = FileSize();
  const long long records = size / kRecordSize;
  if (n > records + 1) {
    Fail("record " + std::to_string(n) + " is past the end of the file (" +
         std::to_string(records) + " records)");
  }
  CheckInjected(FileStep::kWrite, "cannot write record " + std::to_string(n));
  if (!PwriteAll(fd_, bytes.data(), bytes.size(), RecordOffset(n))) {
    const int error = errno;
    // A record cut short by a full disk must not stay behind as a longer
    // file. Should the truncation fail too, the torn bytes still lie past
    // every record that LastRecord counts.
    if (FileSize() > size) {
      const int truncated = ::ftruncate(fd_, static_cast<off_t>(size));
      static_cast<void>(truncated);
    }
    FailErrno("cannot write record " + std::to_string(n), error);
  }
}

void MessageFile::Sync() {
  if (::fdatasync(fd_) != 0) FailErrno("cannot write the file through to the disk", errno);
}

void MessageFile::CheckMessageNumber(int n) const {
  if (n >= 2 && (lastRecord_ < 0 || n <= lastRecord_)) return;
  std::string what = "record " + std::to_string(n) + " is not a message";
  if (lastRecord_ == 1) what += " (the file holds no messages)";
  if (lastRecord_ > 1) what += " (messages are records 2 to " + std::to_string(lastRecord_) + ")";
  Fail(what);
}

void MessageFile::ReadHeader(HeaderRecord& header) {
  CheckOpen(false);
  const long long size = FileSize();
  if (size < kRecordSize) {
    Fail("the file is shorter than one record (" + std::to_string(size) + " bytes)");
  }
  RecordBytes bytes;
  ReadRecord(1, bytes);
  const int last = GetInteger(bytes, 8);
  if (last < 1) Fail("LastRecord is " + std::to_string(last) + ", below 1");
  if (static_cast<long long>(last) * kRecordSize > size) {
    Fail("LastRecord is " + std::to_string(last) + ", past the end of the file (" +
         std::to_string(size / kRecordSize) + " records)");
  }
  header.bytes = bytes;
  lastRecord_ = last;
}

void MessageFile::ReadMessage(int n, MessageRecord& message) {
  CheckOpen(false);
  CheckMessageNumber(n);
  ReadRecord(n, message.bytes);
}

void MessageFile::WriteHeader(const HeaderRecord& header) {
  CheckOpen(true);
  WriteRecord(1, header.bytes);
  Sync();
  lastRecord_ = header.LastRecord();
}

void MessageFile::WriteMessage(int n, const MessageRecord& message) {
  CheckOpen(true);
  if (n < 2 || n > kMaxLastRecord) {
    Fail("record " + std::to_string(n) + " cannot hold a message (records 2 to " +
         std::to_string(kMaxLastRecord) + " can)");
  }
  WriteRecord(n, message.bytes);
  Sync();
}

void MessageFile::AddMessage(HeaderRecord& header, const MessageRecord& message) {
  CheckOpen(true);
  const int last = header.LastRecord();
  if (last >= kMaxLastRecord) {
    Fail("the file is full (" + std::to_string(kMaxLastRecord - 1) +
         " messages); there is no room for another message");
  }
  if (last < 1) Fail("LastRecord is " + std::to_string(last) + ", below 1");
  // The record goes to the disk before the header counts it, so a crash in
  // between leaves the file as it was.
  const int n = last + 1;
  WriteRecord(n, message.bytes);
  Sync();
  HeaderRecord raised = header;
  raised.SetLastRecord(static_cast<std::int16_t>(n));
  WriteRecord(1, raised.bytes);
  Sync();
  header = raised;
  lastRecord_ = n;
}

void MessageFile::MarkMessage(int n, MessageRecord& message, char status) {
  CheckOpen(true);
  CheckMessageNumber(n);
  MessageRecord marked = message;
  marked.SetStatus(status);
  WriteRecord(n, marked.bytes);
  Sync();
  message = marked;
}

void MessageFile::ReadBlock(int first, int count) {
  if (!block_) block_ = std::make_unique<std::uint8_t[]>(kBlockRecords * kRecordSize);
  const std::size_t size = static_cast<std::size_t>(count) * kRecordSize;
  const long long got = PreadAll(fd_, block_.get(), size, RecordOffset(first));
  if (got < 0) FailErrno("cannot read record " + std::to_string(first), errno);
  if (got < static_cast<long long>(size)) {
    Fail("record " + std::to_string(first + static_cast<int>(got / kRecordSize)) +
         " is past the end of the file (" + std::to_string(FileSize()) + " bytes)");
  }
}

int MessageFile::CountNewMessages(const HeaderRecord& header, MessageRecord& message) {
  CheckOpen(false);
  const int last = header.LastRecord();
  int count = 0;
  for (int r = 2; r <= last; r += kBlockRecords) {
    const int records = std::min(kBlockRecords, last - r + 1);
    ReadBlock(r, records);
    for (int i = 0; i < records; ++i) {
      std::memcpy(message.bytes.data(), block_.get() + i * kRecordSize, kRecordSize);
      if (message.Status() == kStatusNew) ++count;
    }
  }
  return count;
}

// Writes to `tmpFd` the header with the new LastRecord and the kept records
// from record 2 on, and nothing after them: a deleted message leaves no
// trace, and the copy never grows past what it keeps.
void MessageFile::BuildWithoutDeleted(int tmpFd, HeaderRecord& header, MessageRecord& message,
                                      int& kept) {
  const int last = header.LastRecord();
  int k = 1;
  for (int r = 2; r <= last; r += kBlockRecords) {
    const int records = std::min(kBlockRecords, last - r + 1);
    ReadBlock(r, records);
    int keep = 0;
    for (int i = 0; i < records; ++i) {
      std::uint8_t* record = block_.get() + i * kRecordSize;
      std::memcpy(message.bytes.data(), record, kRecordSize);
      if (message.Status() == kStatusDeleted) continue;
      if (keep != i) std::memcpy(block_.get() + keep * kRecordSize, record, kRecordSize);
      ++keep;
    }
    const std::size_t bytes = static_cast<std::size_t>(keep) * kRecordSize;
    if (!PwriteAll(tmpFd, block_.get(), bytes, RecordOffset(k + 1))) {
      FailErrno("cannot write the new copy of the file", errno);
    }
    k += keep;
  }
  HeaderRecord closedUp = header;
  closedUp.SetLastRecord(static_cast<std::int16_t>(k));
  if (!PwriteAll(tmpFd, closedUp.bytes.data(), kRecordSize, 0)) {
    FailErrno("cannot write the new copy of the file", errno);
  }
  kept = k;
}

std::string MessageFile::NewCopyPath() const {
  return (path_.empty() ? HostPath(name_) : path_) + ".NEW";
}

void MessageFile::CutOffAfter(int last) {
  if (FileSize() <= RecordOffset(last + 1)) return;
  if (::ftruncate(fd_, RecordOffset(last + 1)) != 0) {
    FailErrno("cannot cut off the bytes after the last message", errno);
  }
  Sync();
}

void MessageFile::DiscardUncountedRecords(const HeaderRecord& header) {
  CheckOpen(true);
  const int last = header.LastRecord();
  if (last < 1) return;
  CutOffAfter(last);
}

void MessageFile::DiscardUnfinishedRemoval() {
  const std::string copy = NewCopyPath();
  if (::unlink(copy.c_str()) != 0 && errno != ENOENT) {
    FailErrno("cannot remove the unfinished copy " + copy, errno);
  }
}

void MessageFile::RemoveDeletedMessages(HeaderRecord& header, MessageRecord& message) {
  CheckOpen(true);
  const int last = header.LastRecord();
  bool anyDeleted = false;
  for (int r = 2; r <= last && !anyDeleted; r += kBlockRecords) {
    const int records = std::min(kBlockRecords, last - r + 1);
    ReadBlock(r, records);
    for (int i = 0; i < records && !anyDeleted; ++i) {
      std::memcpy(message.bytes.data(), block_.get() + i * kRecordSize, kRecordSize);
      anyDeleted = message.Status() == kStatusDeleted;
    }
  }
  // Without a deleted record every record would be written back to its own
  // number: the records already stand where the removal leaves them, and
  // only bytes past LastRecord (an earlier removal's, from before removals
  // left nothing behind) are cut off.
  if (!anyDeleted) {
    if (last < 1) return;
    lastRecord_ = last;
    CutOffAfter(last);
    return;
  }

  // One fixed name beside the file: only the one NIXO that holds the desk's
  // lock removes, and a copy a crash left behind (or anything planted under
  // its name) is removed first, so the copy is always a new file of ours,
  // mode 0600 like the data file.
  const std::string tmpPath = NewCopyPath();
  CheckInjected(FileStep::kNewCopy, "cannot create a new copy of the file beside it");
  ::unlink(tmpPath.c_str());
  const int tmpFd = CreatePrivateFile(tmpPath);
  if (tmpFd < 0) FailErrno("cannot create a new copy of the file beside it", errno);
  int kept = 0;
  try {
    CheckInjected(FileStep::kCopyWrite, "cannot write the new copy of the file");
    BuildWithoutDeleted(tmpFd, header, message, kept);
    if (::fsync(tmpFd) != 0) FailErrno("cannot write the new copy through to the disk", errno);
    CheckInjected(FileStep::kRename, "cannot put the new copy of the file in place");
    if (::rename(tmpPath.c_str(), path_.c_str()) != 0) {
      FailErrno("cannot put the new copy of the file in place", errno);
    }
  } catch (...) {
    ::close(tmpFd);
    ::unlink(tmpPath.c_str());
    throw;
  }
  ::close(fd_);
  fd_ = tmpFd;
  header.SetLastRecord(static_cast<std::int16_t>(kept));
  lastRecord_ = kept;

  // The rename itself reaches the disk only with its directory.
  const int dirFd = ::open(DirectoryOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int synced = dirFd < 0 ? -1 : ::fsync(dirFd);
  const int error = errno;
  if (dirFd >= 0) ::close(dirFd);
  if (synced != 0) {
    FailErrno("the deleted messages are removed, but the folder cannot be written through to "
              "the disk",
              error);
  }
}

}  // namespace nixo
