#include "store/message_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "paths/dos_path.h"
#include "posix/lock_wait.h"
#include "posix/system_facts.h"
#include "posix/whole_io.h"
#include "store/desk_trust.h"
#include "fault/fault_lines.h"

namespace nixo {

namespace {

off_t RecordOffset(int n) { return static_cast<off_t>(n - 1) * kRecordSize; }

// The name a new data file is given.
const char* const kFileName = "NIXO.DB";

}  // namespace

Fault FileAndReason(const MessageFile& file, const Fault& fault) {
  return FileAndReason(file.name(), fault);
}

Fault FileAndReason(const std::string& fileName, const Fault& fault) {
  if (fault.error == 0) return fault;
  return PathFault(fault.kind, fileName, "", fault.error);
}

MessageFile::MessageFile(std::string dataDir, std::string name, FileFaultPlan* faults)
    : dataDir_(std::move(dataDir)), name_(DosName(dataDir_, name)), faults_(faults) {}

MessageFile::~MessageFile() { Close(); }

// Every program looks the file up by the one name, however it spells it in
// its own texts, so that all of them take the same file or refuse alike.
std::string MessageFile::FindHostPath() const {
  return HostPath(DosName(dataDir_, "\\NIXO.DB"));
}

// Any entry of the name counts: a link, a FIFO or a folder planted there is
// then refused by Open with what it is, not taken for a missing file; so do
// two entries of the name in different cases, which Open refuses.
bool MessageFile::Exists() const {
  struct stat st{};
  try {
    return ::lstat(FindHostPath().c_str(), &st) == 0;
  } catch (const Fault&) {
    return true;
  }
}

void MessageFile::Open(bool readOnly) {
  Close();
  path_ = FindHostPath();
  CheckInjected(FileStep::kOpen, fault::Filled(fault::kOpen));
  fd_ = OpenDeskFile(path_, readOnly ? O_RDONLY : O_RDWR, fault::Filled(fault::kOpen));
  readOnly_ = readOnly;
}

void MessageFile::Reopen() {
  const bool readOnly = readOnly_;
  Close();
  Open(readOnly);
}

void MessageFile::Close() { fd_.reset(); }

void MessageFile::FollowReplaced() {
  if (!fd_ || !StillNamed()) Reopen();
}

// Faults name the file by its host path, as found: they are told to the
// host (standard error, the journal), and on NIXO's row 25 by its name alone.
std::string MessageFile::HostName() const {
  if (!path_.empty()) return path_;
  return HostFolder(dataDir_) + "/" + name_.substr(dataDir_.size() + 1);
}

void MessageFile::Fail(const std::string& what) const {
  throw PathFault(FaultKind::kFile, HostName(), what);
}

void MessageFile::FailErrno(const std::string& what, int error) const {
  throw PathFault(FaultKind::kFile, HostName(), what, error);
}

void MessageFile::CheckInjected(FileStep step, const std::string& what) const {
  if (faults_ == nullptr) return;
  if (const int error = faults_->ErrorFor(step); error != 0) FailErrno(what, error);
}

void MessageFile::CheckOpen(bool forWriting) const {
  if (!fd_) Fail(fault::Filled(fault::kNotOpen));
  if (forWriting && readOnly_) Fail(fault::Filled(fault::kReadOnly));
}

long long MessageFile::FileSize() const {
  struct stat st{};
  if (::fstat(fd_.get(), &st) != 0) FailErrno(fault::Filled(fault::kSize), errno);
  return static_cast<long long>(st.st_size);
}

RecordBytes MessageFile::ReadRecord(int n) const {
  RecordBytes bytes;
  const long long got = ReadAllAt(fd_.get(), bytes.data(), bytes.size(), RecordOffset(n));
  if (got < 0) FailErrno(fault::Filled(fault::kReadRecord, {n}), errno);
  // Record 1 short is a file cut below its header, told as a read of the
  // header tells it.
  if (got < kRecordSize && n == 1) Fail(fault::Filled(fault::kShorterThanARecord, {FileSize()}));
  if (got < kRecordSize) Fail(fault::Filled(fault::kRecordPastTheEndBytes, {n, FileSize()}));
  return bytes;
}

void MessageFile::WriteRecord(int n, const RecordBytes& bytes) {
  const long long size = FileSize();
  const long long records = size / kRecordSize;
  if (n > records + 1) {
    Fail(fault::Filled(fault::kRecordPastTheEndRecords, {n, records}));
  }
  CheckInjected(FileStep::kWrite, fault::Filled(fault::kWriteRecord, {n}));
  if (n == 1) CheckInjected(FileStep::kHeaderWrite, fault::Filled(fault::kWriteRecord, {n}));
  if (!WriteAllAt(fd_.get(), bytes.data(), bytes.size(), RecordOffset(n))) {
    const int error = errno;
    // A record cut short by a full disk must not stay behind as a longer
    // file. Should the truncation fail too, the torn bytes still lie past
    // every record that LastRecord counts.
    if (FileSize() > size) {
      const int truncated = ::ftruncate(fd_.get(), static_cast<off_t>(size));
      static_cast<void>(truncated);
    }
    FailErrno(fault::Filled(fault::kWriteRecord, {n}), error);
  }
}

void MessageFile::Sync() {
  const std::string what = fault::Filled(fault::kSync);
  CheckInjected(FileStep::kSync, what);
  if (::fdatasync(fd_.get()) != 0) FailErrno(what, errno);
}

// A failed sync may leave the new bytes in the system's cache, where every
// later read finds them, and a failed write may have put part of them there:
// either way the old record goes back, so that what is read is what was in
// force before.
namespace {

// The sign-out notice's bytes in record 1: NoticeWhere, NoticeReturn and
// SignedOut, side by side.
constexpr std::size_t kNoticeFirst = 60;
constexpr std::size_t kNoticeEnd = 117;

void CopyNotice(const RecordBytes& from, RecordBytes& to) {
  std::copy(from.begin() + kNoticeFirst, from.begin() + kNoticeEnd, to.begin() + kNoticeFirst);
}

// A lock of record 1 for as long as it lives, shared for reading or
// exclusive for writing. It belongs to the open file, not the process
// (an open file description lock), so two files open in one process
// exclude each other too. NIXO's programs hold it for milliseconds; one
// that another program keeps longer than kLongestWait fails the read or
// the change, so that the screen that asked goes on taking keys (and a
// signal to end is answered) instead of hanging.
class HeaderLock {
 public:
  static constexpr double kLongestWait = 5.0;  // seconds

  HeaderLock(const MessageFile& file, int fd, bool write) : fd_(fd) {
    struct flock lock = RecordOne(write ? F_WRLCK : F_RDLCK);
    if (!SetLockWithin(fd_, lock, kLongestWait) && errno == ETIMEDOUT) {
      throw PathFault(FaultKind::kFile, file.HostName(), fault::Filled(fault::kRecordOneHeld));
    }
  }
  ~HeaderLock() {
    struct flock lock = RecordOne(F_UNLCK);
    ::fcntl(fd_, F_OFD_SETLK, &lock);
  }
  HeaderLock(const HeaderLock&) = delete;
  HeaderLock& operator=(const HeaderLock&) = delete;

 private:
  static struct flock RecordOne(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = kRecordSize;
    return lock;
  }
  int fd_;
};

}  // namespace

bool MessageFile::StillNamed() const {
  struct stat open {}, named {};
  if (::fstat(fd_.get(), &open) != 0 || ::stat(path_.c_str(), &named) != 0) return false;
  return open.st_ino == named.st_ino && open.st_dev == named.st_dev;
}

HeaderRecord MessageFile::SaveNotice(const HeaderRecord& notice) {
  CheckOpen(true);
  // A removal puts a new file in place under the old one's lock: once the
  // lock is had, the name may lead to the new file, whose header counts
  // fewer records than the one `notice` was read from.
  HeaderRecord written;
  for (int tries = 0; tries < 5; ++tries) {
    if (ReplaceHeader(notice.bytes, HeaderPart::kNotice, &written.bytes)) {
      lastRecord_ = written.LastRecord();
      return written;
    }
    Reopen();
  }
  Fail("replaced again and again while the notice was written; try again");
}

bool MessageFile::ReplaceHeader(const RecordBytes& wanted, HeaderPart part, RecordBytes* written) {
  HeaderLock lock(*this, fd_.get(), /*write=*/true);
  if (part == HeaderPart::kNotice && !StillNamed()) return false;
  const RecordBytes held = ReadRecord(1);
  RecordBytes bytes = wanted;
  if (part == HeaderPart::kNotice) {
    bytes = held;
    CopyNotice(wanted, bytes);
  } else {
    CopyNotice(held, bytes);
  }
  PutHeader(held, bytes);
  if (written != nullptr) *written = bytes;
  return true;
}

void MessageFile::PutHeader(const RecordBytes& held, const RecordBytes& bytes) {
  try {
    WriteRecord(1, bytes);
    Sync();
  } catch (const Fault& fault) {
    try {
      WriteRecord(1, held);
      Sync();
    } catch (const Fault&) {
      throw fault.Relabelled(FaultKind::kUnrestored);
    }
    throw;
  }
}

HeaderRecord MessageFile::UpdateHeader(const HeaderChange& change) {
  CheckOpen(true);
  for (int tries = 0; tries < 5; ++tries) {
    {
      HeaderLock lock(*this, fd_.get(), /*write=*/true);
      if (StillNamed()) {
        HeaderRecord header{ReadRecord(1)};
        // A record 1 that a read refuses is not written over.
        CheckLastRecord(header.bytes, FileSize());
        const RecordBytes held = header.bytes;
        change(header);
        PutHeader(held, header.bytes);
        lastRecord_ = header.LastRecord();
        return header;
      }
    }
    Reopen();
  }
  Fail("replaced again and again while record 1 was written; try again");
}

void MessageFile::CutOffAfter(int last) {
  struct stat st{};
  if (::fstat(fd_.get(), &st) != 0 || st.st_size <= RecordOffset(last + 1)) return;
  if (::ftruncate(fd_.get(), RecordOffset(last + 1)) == 0) {
    static_cast<void>(::fdatasync(fd_.get()));
  }
}

void MessageFile::CheckMessageNumber(int n) const {
  if (n >= 2 && (lastRecord_ < 0 || n <= lastRecord_)) return;
  if (lastRecord_ == 1) Fail(fault::Filled(fault::kNotAMessageNone, {n}));
  if (lastRecord_ > 1) Fail(fault::Filled(fault::kNotAMessageRange, {n, lastRecord_}));
  Fail(fault::Filled(fault::kNotAMessage, {n}));
}

int MessageFile::CheckLastRecord(const RecordBytes& header, long long size) const {
  const int last = GetInteger(header, 8);
  if (last < 1) Fail(fault::Filled(fault::kLastRecordBelowOne, {last}));
  if (static_cast<long long>(last) * kRecordSize > size) {
    Fail(fault::Filled(fault::kLastRecordPastTheEnd, {last, size / kRecordSize}));
  }
  return last;
}

HeaderRecord MessageFile::ReadHeader() {
  CheckOpen(false);
  // The size with record 1, under its lock: a message is added and counted
  // under it, so the two agree.
  RecordBytes bytes;
  long long size = 0;
  {
    HeaderLock lock(*this, fd_.get(), /*write=*/false);
    size = FileSize();
    if (size < kRecordSize) {
      Fail(fault::Filled(fault::kShorterThanARecord, {size}));
    }
    bytes = ReadRecord(1);
  }
  const int last = CheckLastRecord(bytes, size);
  lastRecord_ = last;
  return HeaderRecord{bytes};
}

KeptHeader MessageFile::ReadKeptHeader() {
  Close();
  path_ = FindHostPath();
  KeptHeader kept;
  const PlainDeskFile file = OpenPlainDeskFile(path_, O_RDONLY);
  if (file.fault != PlainFileFault::kNone) {
    kept.fault = file.fault;
    kept.error = file.error;
    return kept;
  }
  const long long got = ReadAllAt(file.fd.get(), kept.header.bytes.data(), kRecordSize, 0);
  if (got < 0) {
    kept.fault = PlainFileFault::kCannotRead;
    kept.error = errno;
  } else if (got < kRecordSize) {
    kept.fault = PlainFileFault::kShorterThanARecord;
  }
  return kept;
}

WholeFileResult MessageFile::CreateWithHeader(const HeaderRecord& header) {
  const std::string folder = HostFolder(dataDir_);
  const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return {WholeFileStep::kOpenFolder, errno};
  return PutFileWhole(dir.get(), folder, kFileName, header.bytes.data(), header.bytes.size(), 0600,
                      /*replace=*/false);
}

MessageRecord MessageFile::ReadMessage(int n) {
  CheckOpen(false);
  CheckMessageNumber(n);
  return MessageRecord{ReadRecord(n)};
}

void MessageFile::WriteHeader(const HeaderRecord& header) {
  CheckOpen(true);
  ReplaceHeader(header.bytes);
  lastRecord_ = header.LastRecord();
}

void MessageFile::WriteMessage(int n, const MessageRecord& message) {
  CheckOpen(true);
  if (n < 2 || n > kMaxLastRecord) {
    Fail(fault::Filled(fault::kCannotHoldAMessage, {n, kMaxLastRecord}));
  }
  WriteRecord(n, message.bytes);
  Sync();
}

void MessageFile::AddMessage(HeaderRecord& header, const MessageRecord& message) {
  CheckOpen(true);
  for (int tries = 0; tries < 5; ++tries) {
    if (AddUnderLock(header, message)) return;
    Reopen();
  }
  Fail("replaced again and again while the message was added; try again");
}

bool MessageFile::AddUnderLock(HeaderRecord& header, const MessageRecord& message) {
  HeaderLock lock(*this, fd_.get(), /*write=*/true);
  if (!StillNamed()) return false;
  const HeaderRecord held{ReadRecord(1)};
  const int last = held.LastRecord();
  if (last >= kMaxLastRecord) {
    Fail(fault::Filled(fault::kFull, {kMaxLastRecord - 1}));
  }
  if (last < 1) Fail(fault::Filled(fault::kLastRecordBelowOne, {last}));
  // The record goes to the disk before the header counts it, so a crash in
  // between leaves the file as it was.
  // Should anything fail, the record is cut off again once no header counts
  // it, so that the file ends where LastRecord says.
  const int n = last + 1;
  HeaderRecord raised = held;
  raised.SetLastRecord(static_cast<std::int16_t>(n));
  try {
    WriteRecord(n, message.bytes);
    Sync();
    PutHeader(held.bytes, raised.bytes);
  } catch (const Fault& fault) {
    // A header that may count the record keeps it.
    if (fault.kind != FaultKind::kUnrestored) CutOffAfter(last);
    throw;
  }
  header = raised;
  lastRecord_ = n;
  return true;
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
  const long long got = ReadAllAt(fd_.get(), block_.get(), size, RecordOffset(first));
  if (got < 0) FailErrno(fault::Filled(fault::kReadRecord, {first}), errno);
  if (got < static_cast<long long>(size)) {
    Fail(fault::Filled(fault::kRecordPastTheEndBytes,
                       {first + static_cast<int>(got / kRecordSize), FileSize()}));
  }
}

int MessageFile::CountNewMessages(const HeaderRecord& header) {
  CheckOpen(false);
  const int last = header.LastRecord();
  int count = 0;
  MessageRecord message;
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
int MessageFile::BuildWithoutDeleted(int tmpFd, const HeaderRecord& header) {
  const int last = header.LastRecord();
  int k = 1;
  MessageRecord message;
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
    if (!WriteAllAt(tmpFd, block_.get(), bytes, RecordOffset(k + 1))) {
      FailErrno(fault::Filled(fault::kWriteCopy), errno);
    }
    k += keep;
  }
  HeaderRecord closedUp = header;
  closedUp.SetLastRecord(static_cast<std::int16_t>(k));
  if (!WriteAllAt(tmpFd, closedUp.bytes.data(), kRecordSize, 0)) {
    FailErrno(fault::Filled(fault::kWriteCopy), errno);
  }
  return k;
}

std::string MessageFile::NewCopyPath() const {
  return (path_.empty() ? FindHostPath() : path_) + ".NEW";
}

void MessageFile::DiscardUncountedRecords() {
  CheckOpen(true);
  HeaderLock lock(*this, fd_.get(), /*write=*/true);
  const HeaderRecord held{ReadRecord(1)};
  const int last = held.LastRecord();
  if (last < 1 || FileSize() <= RecordOffset(last + 1)) return;
  if (::ftruncate(fd_.get(), RecordOffset(last + 1)) != 0) {
    FailErrno(fault::Filled(fault::kCutAfterLast), errno);
  }
  Sync();
}

void MessageFile::DiscardUnfinishedRemoval() {
  const std::string copy = NewCopyPath();
  if (::unlink(copy.c_str()) != 0 && errno != ENOENT) {
    FailErrno("cannot remove the unfinished copy " + copy, errno);
  }
}

void MessageFile::RemoveDeletedMessages(HeaderRecord& header) { Remove(header, nullptr); }

void MessageFile::RemoveDeletedMessages(HeaderRecord& header, const HeaderChange& change) {
  Remove(header, &change);
}

namespace {

// Record 1 of a removal's result, from record 1 as the file holds it under
// the lock: changed by `change`, or else `header` as held in memory with the
// file's notice and the file's LastRecord (its records are the ones taken).
HeaderRecord ResultHeader(const RecordBytes& held, const HeaderRecord& header,
                          const HeaderChange* change) {
  HeaderRecord result;
  result.bytes = held;
  if (change != nullptr) {
    (*change)(result);
    return result;
  }
  const std::int16_t last = static_cast<std::int16_t>(result.LastRecord());
  result.bytes = header.bytes;
  CopyNotice(held, result.bytes);
  result.SetLastRecord(last);
  return result;
}

}  // namespace

void MessageFile::Remove(HeaderRecord& header, const HeaderChange* change) {
  CheckOpen(true);
  // Only the session that holds the reading marks records "D", so the
  // records that reading saw are the only ones that can be.
  const int last = header.LastRecord();
  bool anyDeleted = false;
  MessageRecord message;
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
  // left nothing behind) are cut off, under the lock, where the file's
  // LastRecord counts every record added meanwhile.
  if (!anyDeleted) {
    if (last < 1) return;
    HeaderLock lock(*this, fd_.get(), /*write=*/true);
    const RecordBytes held = ReadRecord(1);
    const HeaderRecord result = ResultHeader(held, header, change);
    const int inFile = result.LastRecord();
    if (inFile >= 1 && FileSize() > RecordOffset(inFile + 1)) {
      if (::ftruncate(fd_.get(), RecordOffset(inFile + 1)) != 0) {
        FailErrno(fault::Filled(fault::kCutAfterLast), errno);
      }
      Sync();
    }
    if (change != nullptr) PutHeader(held, result.bytes);
    header = result;
    lastRecord_ = inFile;
    return;
  }

  // One fixed name beside the file: only the one session that holds the
  // reading removes, and a copy a crash left behind (or anything planted
  // under its name) is removed first, so the copy is always a new file of
  // ours, mode 0600 like the data file.
  const std::string tmpPath = NewCopyPath();
  CheckInjected(FileStep::kNewCopy, fault::Filled(fault::kMakeCopy));
  ::unlink(tmpPath.c_str());
  UniqueFd copy = CreatePrivateFile(tmpPath);
  if (!copy) FailErrno(fault::Filled(fault::kMakeCopy), errno);
  int kept = 0;
  HeaderRecord result;
  int folderError = 0;
  {
    // Record 1 stays locked until the copy is in place and its name synced,
    // so that no notice or message written meanwhile goes with the old file,
    // nor into a new one that a power cut could still take back; the copy
    // takes record 1 and the records as the file holds them.
    HeaderLock lock(*this, fd_.get(), /*write=*/true);
    try {
      const RecordBytes held = ReadRecord(1);
      result = ResultHeader(held, header, change);
      CheckInjected(FileStep::kCopyWrite, fault::Filled(fault::kWriteCopy));
      kept = BuildWithoutDeleted(copy.get(), result);
      if (::fsync(copy.get()) != 0) FailErrno(fault::Filled(fault::kSyncCopy), errno);
      CheckInjected(FileStep::kRename, fault::Filled(fault::kPutCopy));
      if (::rename(tmpPath.c_str(), path_.c_str()) != 0) {
        FailErrno(fault::Filled(fault::kPutCopy), errno);
      }
    } catch (...) {
      copy.reset();
      ::unlink(tmpPath.c_str());
      throw;
    }
    folderError = SyncFolderOf(path_);
  }
  fd_ = std::move(copy);
  header = result;
  header.SetLastRecord(static_cast<std::int16_t>(kept));
  lastRecord_ = kept;
  if (folderError != 0) FailErrno(fault::Filled(fault::kFolderSync), folderError);
}

// The rename itself reaches the disk only with its folder.
int MessageFile::SyncFolderOf(const std::string& path) const {
  if (faults_ != nullptr) {
    if (const int error = faults_->ErrorFor(FileStep::kFolderSync); error != 0) return error;
  }
  const UniqueFd folder(::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder || ::fsync(folder.get()) != 0) return errno;
  return 0;
}

}  // namespace nixo
