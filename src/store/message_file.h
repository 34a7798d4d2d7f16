// The data file NIXO.DB: 303-byte records numbered from 1, the header in
// record 1 and one message a record after it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "fault/fault.h"
#include "posix/unique_fd.h"
#include "store/desk_trust.h"
#include "store/records.h"
#include "store/whole_file.h"

namespace nixo {

// The steps of the file's work that a test can make fail the way a failing
// file system would (full, read only, no permission, a disk that fails a
// sync), where a real fault cannot be made. kWrite is every record's write,
// record 1's included; kHeaderWrite is asked besides it for record 1 only;
// kSync is every sync of the data file; kFolderSync the sync of its folder
// after a removal's rename.
enum class FileStep { kOpen, kWrite, kHeaderWrite, kSync, kNewCopy, kCopyWrite, kRename, kFolderSync };

// What the file's steps meet: a test's plan fails some of them with an errno
// value; a file given no plan meets no faults but the system's own.
class FileFaultPlan {
 public:
  virtual ~FileFaultPlan() = default;
  // The errno value `step` is to fail with, or 0 to let it run.
  virtual int ErrorFor(FileStep step) = 0;
};

// Record 1 of a data file that is to be kept, as ReadKeptHeader found it.
struct KeptHeader {
  HeaderRecord header;  // valid when `fault` is kNone
  PlainFileFault fault = PlainFileFault::kNone;  // what kept it from being read
  int error = 0;  // the errno value, for kCannotOpen and kCannotRead
};

// A change of record 1, made to the record as the file holds it.
using HeaderChange = std::function<void(HeaderRecord&)>;

class MessageFile {
 public:
  // The largest LastRecord a 16-bit record number allows.
  static constexpr int kMaxLastRecord = 32767;

  // The file `dataDir` + "\NIXO.DB" (`name` lets NIXOMON spell it its own way
  // in its texts; the file is found by "NIXO.DB" whatever the spelling, the
  // exact name first, else the one entry that matches in another case).
  // Every step is first put to `faults`, when there is a plan.
  explicit MessageFile(std::string dataDir, std::string name = "\\NIXO.DB",
                       FileFaultPlan* faults = nullptr);
  ~MessageFile();
  MessageFile(const MessageFile&) = delete;
  MessageFile& operator=(const MessageFile&) = delete;

  // The name as the system shows it on its own screen: DataDir\NIXO.DB.
  const std::string& name() const { return name_; }
  // The file's host path, as found once opened: what faults name.
  std::string HostName() const;

  bool Exists() const;
  // Opens the existing file for reading and writing (read only when
  // `readOnly`). Every fault below is a Fault of kind kFile naming the file
  // by its host path, unless said otherwise.
  void Open(bool readOnly = false);
  bool IsOpen() const { return static_cast<bool>(fd_); }
  // Closes and opens the same name again (following a file replaced by a
  // rename).
  void Reopen();
  void Close();
  // Opens the name again when it no longer leads to the open file (a
  // removal has replaced it); the open file is left alone otherwise, so
  // that a watch of the folder hears of no close.
  void FollowReplaced();

  // Reads record 1; refuses a file shorter than one record and a LastRecord
  // below 1 or past the end of the file.
  HeaderRecord ReadHeader();

  // For the installer, which keeps a data file it finds as it is and needs
  // no more of it than the owner's name: reads record 1 of the existing
  // file, opened read only as a plain file alone (OpenPlainDeskFile: never
  // through a link, nothing of a FIFO or a device read). Its owner, its mode
  // and its LastRecord are not looked at, and no fault is thrown: the caller
  // words it, naming the file by HostName(). The file is closed again.
  // Throws a Fault only when two entries match the name in case alone.
  KeptHeader ReadKeptHeader();

  // For the installer: writes a new data file that holds `header` alone (the
  // one record of a fresh desk), as NIXO.DB in the data directory, made and
  // put in place whole or not at all (PutFileWhole, mode 0600), never over
  // an existing file. The file is not opened. The fault comes back as data,
  // for the caller to word; kAppeared when the name was taken meanwhile.
  WholeFileResult CreateWithHeader(const HeaderRecord& header);
  // Reads record n (2 to LastRecord, as last read or written through this
  // file). Throws Fault for any other n.
  MessageRecord ReadMessage(int n);
  // Writes the sign-out notice (NoticeWhere, NoticeReturn, SignedOut) of
  // `notice` into record 1 and nothing else of it, synced before it
  // returns. Another program may hold the file open meanwhile: a file
  // that a removal has replaced is opened again first. Returns record 1 as
  // written, the header of the file open now: its LastRecord, not that of
  // `notice`, is what the file holds.
  HeaderRecord SaveNotice(const HeaderRecord& notice);

  // Every change of record 1 is made under a short lock of it, which every
  // program that writes the file takes, so that none loses another's: the
  // sign-out notice is written only by SaveNotice, and every other write of
  // record 1 keeps the notice the file holds.
  //
  // Writes record 1, synced to the disk before it returns. When the write or
  // its sync fails, the record 1 the file held before is written back and
  // synced, and the Fault tells the fault: the file is as it was. Should
  // that fail too, the fault is of kind kUnrestored instead.
  void WriteHeader(const HeaderRecord& header);
  // Record 1 as the file holds it, read, changed by `change` and written
  // back under one hold of the lock, so that no program's change made
  // meanwhile is lost (two failures typed at once at two terminals both
  // count). A file that a removal has replaced is opened again first.
  // Faults as WriteHeader's; returns record 1 as written.
  HeaderRecord UpdateHeader(const HeaderChange& change);
  // Writes record n (2 to 32,767), synced; n may be one past the last record
  // in the file, never further.
  void WriteMessage(int n, const MessageRecord& message);

  // Adds `message` as record LastRecord + 1 and raises LastRecord, all under
  // the lock of record 1: the number comes from record 1 as the file holds
  // it then, so that programs adding at once never take the same record,
  // and `header` becomes that record 1 as written. A file that a removal
  // has replaced is opened again first. The record is written and synced
  // first, the header after it, so a crash between them leaves the file as
  // it was. Throws a Fault, with
  // `header` and the file unchanged, when LastRecord is already 32,767 or a
  // write or a sync fails: the old header is back and the new record cut off
  // (the file ends at LastRecord x 303 bytes again); of kind kUnrestored when
  // the header cannot be put back: the record then stays, as the file's
  // header may count it.
  void AddMessage(HeaderRecord& header, const MessageRecord& message);

  // Sets the status of `message` (record n, 2 to LastRecord) and writes it
  // back at once; when the write fails, `message` keeps its old status.
  void MarkMessage(int n, MessageRecord& message, char status);

  // Closes up the records whose status is "D" from record 2 on, keeping their
  // order, and lowers LastRecord in `header` to the last kept record. The file
  // then ends with that record: exactly LastRecord x 303 bytes, no trace of a
  // removed message left. The new file (mode 0600) is built beside the old
  // one, with `header` (the new LastRecord and every other field as held in
  // memory) as record 1, synced and renamed into place, so a crash leaves
  // either the old file or the new one, and the open file is the new one
  // afterwards. Record 1 of the old file stays locked until the rename is
  // synced with its folder: no notice goes into a new file that a power cut
  // could still take back. Without a "D" record only bytes past LastRecord are cut off.
  // When it fails, the old file and `header` stay as they were and no copy
  // is left behind. The records are taken as the file holds them under the
  // lock of record 1: messages added since `header` was read stay, after the
  // kept ones.
  void RemoveDeletedMessages(HeaderRecord& header);
  // The same, with record 1 of the result taken from the file under the
  // lock and changed by `change` (the notice, the failures and the
  // passwords stay as the file holds them); `header` becomes it. Without a
  // "D" record the changed record 1 is written in place.
  void RemoveDeletedMessages(HeaderRecord& header, const HeaderChange& change);

  // Deletes the copy a removal that was cut short (a crash) left beside the
  // file, if there is one. Only the holder of the desk's lock may call it.
  void DiscardUnfinishedRemoval();

  // Cuts the file off after record LastRecord as the file holds it under
  // the lock of record 1, synced. A crash or a power cut between an added
  // record and the header that counts it leaves that record past
  // LastRecord: never counted, never acknowledged, but the visitor's text
  // all the same. Records are added under that lock, so what lies past
  // LastRecord then is no other program's work in progress.
  void DiscardUncountedRecords();

  // The number of records 2 to LastRecord whose status is "N".
  int CountNewMessages(const HeaderRecord& header);

 private:
  // Where a removal builds the new file: the file's host path + ".NEW".
  std::string NewCopyPath() const;
  // The host path of the data file; Fault when two entries match it
  // only in case.
  std::string FindHostPath() const;
  // Records read or copied per system call when the file is walked from
  // record 2 on (counting, removal).
  static constexpr int kBlockRecords = 216;

  long long FileSize() const;
  // LastRecord of record 1 `header`; refuses one below 1 or past `size`.
  int CheckLastRecord(const RecordBytes& header, long long size) const;
  void CheckOpen(bool forWriting) const;
  RecordBytes ReadRecord(int n) const;
  // Refuses n outside 2..LastRecord.
  void CheckMessageNumber(int n) const;
  void WriteRecord(int n, const RecordBytes& bytes);
  void Sync();
  // Writes `bytes` as record 1, synced, restoring the record 1 held before
  // when that fails (see WriteHeader).
  // Which part of record 1 a change writes.
  enum class HeaderPart { kAllButNotice, kNotice };
  // False, with nothing written, for a notice when the name no longer
  // leads to the file open here; `written`, when given, gets record 1 as
  // written.
  bool ReplaceHeader(const RecordBytes& bytes, HeaderPart part = HeaderPart::kAllButNotice,
                     RecordBytes* written = nullptr);
  // Writes `bytes` as record 1, synced, with the lock of record 1 held;
  // `held` (the record 1 read under it) goes back when that fails.
  void PutHeader(const RecordBytes& held, const RecordBytes& bytes);
  // Adds the message under the lock; false, with nothing written, when the
  // name no longer leads to the file open here.
  bool AddUnderLock(HeaderRecord& header, const MessageRecord& message);
  // The removal; `change` null for the old record 1 kept from `header`.
  void Remove(HeaderRecord& header, const HeaderChange* change);
  // True when the name still leads to the file open here.
  bool StillNamed() const;
  // Cuts the file back to `last` records after a failed add, as far as it
  // can: bytes left past LastRecord are never counted.
  void CutOffAfter(int last);
  // Reads records first..first+count-1 into the block buffer.
  void ReadBlock(int first, int count);
  // Syncs the folder `path` lies in after a rename: 0, or the errno value.
  int SyncFolderOf(const std::string& path) const;
  // The LastRecord of the copy built.
  int BuildWithoutDeleted(int tmpFd, const HeaderRecord& header);
  [[noreturn]] void Fail(const std::string& what) const;
  [[noreturn]] void FailErrno(const std::string& what, int error) const;
  // Fails with `what` when the fault plan makes `step` fail.
  void CheckInjected(FileStep step, const std::string& what) const;

  std::string dataDir_;
  std::string name_;
  // The host path the open file was found at.
  std::string path_;
  UniqueFd fd_;
  bool readOnly_ = false;
  // LastRecord as last read or written through this file; -1 before that.
  int lastRecord_ = -1;
  std::unique_ptr<std::uint8_t[]> block_;
  FileFaultPlan* faults_;
};

// A short form of `fault` for a line of its own: the file by the name the
// system shows and the system's reason ("DataDir\NIXO.DB: Input/output
// error"), or `fault` itself when no system call failed.
Fault FileAndReason(const MessageFile& file, const Fault& fault);
// The same for the file of that system name.
Fault FileAndReason(const std::string& fileName, const Fault& fault);

}  // namespace nixo
