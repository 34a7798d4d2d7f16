// The data file NIXO.DB: 303-byte records numbered from 1, the header in
// record 1 and one message a record after it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "store/records.h"

namespace nixo {

// A data file that cannot be used: too short, a LastRecord out of range, a
// failed read or write, no room for another message. The text names the file
// (as the system names it) and what is wrong, ready to be shown.
struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The steps of the file's work that a test can make fail the way a failing
// file system would (full, read only, no permission), where a real fault
// cannot be made.
enum class FileStep { kOpen, kWrite, kNewCopy, kCopyWrite, kRename };
// Returns the errno value `step` is to fail with, or 0 to let it run.
using FileFaults = std::function<int(FileStep)>;

class MessageFile {
 public:
  // The largest LastRecord a 16-bit record number allows.
  static constexpr int kMaxLastRecord = 32767;

  // The file `dataDir` + "\NIXO.DB" (`name` lets NIXOMON spell it its own way;
  // names are matched without regard to letter case).
  explicit MessageFile(std::string dataDir, std::string name = "\\NIXO.DB");
  ~MessageFile();
  MessageFile(const MessageFile&) = delete;
  MessageFile& operator=(const MessageFile&) = delete;

  // The name as the system shows it: DataDir\NIXO.DB.
  const std::string& name() const { return name_; }

  bool Exists() const;
  // Opens the existing file for reading and writing (read only when
  // `readOnly`). Throws StoreError.
  void Open(bool readOnly = false);
  bool IsOpen() const { return fd_ >= 0; }
  // Closes and opens the same name again (following a file replaced by a
  // rename).
  void Reopen();
  void Close();

  // Reads record 1; refuses a file shorter than one record and a LastRecord
  // below 1 or past the end of the file.
  void ReadHeader(HeaderRecord& header);
  // Reads record n (2 to LastRecord, as last read or written through this
  // file). Throws StoreError, with `message` unchanged, for any other n.
  void ReadMessage(int n, MessageRecord& message);
  // Writes record 1, synced to the disk before it returns.
  void WriteHeader(const HeaderRecord& header);
  // Writes record n (2 to 32,767), synced; n may be one past the last record
  // in the file, never further.
  void WriteMessage(int n, const MessageRecord& message);

  // Adds `message` as record LastRecord + 1 and raises LastRecord in
  // `header`: the record is written and synced first, the header after it,
  // so a crash between them leaves the file as it was. Throws StoreError, with
  // `header` and the file unchanged, when LastRecord is already 32,767 or a
  // write fails.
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
  // afterwards. Without a "D" record only bytes past LastRecord are cut off.
  // When it fails, the old file and `header` stay as they were and no copy
  // is left behind. `message` is used as the buffer.
  void RemoveDeletedMessages(HeaderRecord& header, MessageRecord& message);

  // Deletes the copy a removal that was cut short (a crash) left beside the
  // file, if there is one. Only the holder of the desk's lock may call it.
  void DiscardUnfinishedRemoval();

  // Cuts the file off after record LastRecord of `header` (as just read),
  // synced. A crash or a power cut between an added record and the header
  // that counts it leaves that record past LastRecord: never counted, never
  // acknowledged, but the visitor's text all the same. Only the holder of
  // the desk's lock may call it.
  void DiscardUncountedRecords(const HeaderRecord& header);

  // The number of records 2 to LastRecord whose status is "N".
  int CountNewMessages(const HeaderRecord& header, MessageRecord& message);

  // For tests: every later step is first put to `faults`.
  void InjectFaults(FileFaults faults) { faults_ = std::move(faults); }

 private:
  // Where a removal builds the new file: the file's host path + ".NEW".
  std::string NewCopyPath() const;
  // Records read or copied per system call when the file is walked from
  // record 2 on (counting, removal).
  static constexpr int kBlockRecords = 216;

  long long FileSize() const;
  void CheckOpen(bool forWriting) const;
  void ReadRecord(int n, RecordBytes& bytes) const;
  // Refuses n outside 2..LastRecord.
  void CheckMessageNumber(int n) const;
  void WriteRecord(int n, const RecordBytes& bytes);
  void Sync();
  // Truncates the file to `last` records, synced, when it is longer.
  void CutOffAfter(int last);
  // Reads records first..first+count-1 into the block buffer.
  void ReadBlock(int first, int count);
  void BuildWithoutDeleted(int tmpFd, HeaderRecord& header, MessageRecord& message, int& kept);
  [[noreturn]] void Fail(const std::string& what) const;
  [[noreturn]] void FailErrno(const std::string& what, int error) const;
  // Fails with `what` when a test has made `step` fail.
  void CheckInjected(FileStep step, const std::string& what) const;

  std::string dataDir_;
  std::string name_;
  // The host path the open file was found at.
  std::string path_;
  int fd_ = -1;
  bool readOnly_ = false;
  // LastRecord as last read or written through this file; -1 before that.
  int lastRecord_ = -1;
  std::unique_ptr<std::uint8_t[]> block_;
  FileFaults faults_;
};

}  // namespace nixo
