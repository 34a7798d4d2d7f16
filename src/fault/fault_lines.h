// Every line NIXO can show on row 25 once it runs, in one table: what went
// wrong with the data file, after the file's name ("NIXO.DB: ") and before
// the system's error text where there is one (": Input/output error"). A
// "#" stands for a number, filled in by Filled().
//
// Each line must fit the 78 columns of row 25 between its blanks, in whole
// words, with the system's error text in full: the longest text of every
// error the call can meet (its manual page's list), the largest numbers, and
// the desk's file by its name alone, never its folder (a folder can be of any
// length; the name is NIXO.DB in one case or another). A message the visitor
// could not leave is told with kNotStored in front, and what is in force
// after a failed change of record 1 with its Outcome. The table's test checks
// every line against that; shorten the wording, never the reason.
#pragma once

#include <cerrno>
#include <initializer_list>
#include <string>
#include <string_view>

namespace nixo::fault {

// What a line says, the errors whose text follows it (none: no text), and
// the widest value each "#" can take.
struct Line {
  std::string_view text;
  std::initializer_list<int> errors = {};
  std::initializer_list<long long> widest = {};
};

// Record numbers are 2 to 32,767 and LastRecord any 16-bit value. A size or
// a count of records is told only where it falls short of a record number:
// below 32,767 records, or the bytes before the end of record 32,767.
inline constexpr long long kWidestRecord = 32767;
inline constexpr long long kWidestLastRecord = -32768;
inline constexpr long long kWidestCount = 32766;
inline constexpr long long kWidestSize = 32767LL * 303 - 1;

// The errors each kind of call can meet, as their manual pages list them,
// with a network file system's ESTALE besides.
inline constexpr std::initializer_list<int> kOpenErrors = {
    EACCES, EDQUOT, EINTR, EISDIR, ELOOP, EMFILE, ENAMETOOLONG, ENFILE, ENODEV, ENOENT, ENOMEM,
    ENOSPC, ENOTDIR, ENXIO, EOVERFLOW, EPERM, EROFS, ETXTBSY, EWOULDBLOCK, EIO, ESTALE, EBUSY};
inline constexpr std::initializer_list<int> kReadErrors = {EIO, EINTR, EISDIR, ENXIO, EOVERFLOW,
                                                           EBADF, EINVAL, ENOMEM, ESTALE};
inline constexpr std::initializer_list<int> kWriteErrors = {
    EIO, ENOSPC, EDQUOT, EFBIG, EPERM, EINTR, EBADF, EINVAL, ENXIO, ESTALE};
inline constexpr std::initializer_list<int> kSyncErrors = {EIO,   ENOSPC, EDQUOT, EROFS,
                                                           EINVAL, EBADF, ESTALE};
inline constexpr std::initializer_list<int> kTruncateErrors = {
    EACCES, EFBIG, EINTR, EINVAL, EIO, EISDIR, EPERM, EROFS, ETXTBSY, EBADF, ESTALE};
inline constexpr std::initializer_list<int> kCreateErrors = {
    EACCES, EDQUOT, EEXIST, EINTR, EISDIR, ELOOP,  EMFILE, ENAMETOOLONG, ENFILE, ENOENT, ENOMEM,
    ENOSPC, ENOTDIR, EPERM, EROFS, EIO,   ESTALE, EWOULDBLOCK};
inline constexpr std::initializer_list<int> kRenameErrors = {
    EACCES, EBUSY, EDQUOT, EISDIR, ELOOP, EMLINK, ENAMETOOLONG, ENOENT, ENOMEM, ENOSPC,
    ENOTDIR, ENOTEMPTY, EEXIST, EPERM, EROFS, EXDEV, EIO, ESTALE};

// In front of a store fault told on the message form.
inline constexpr std::string_view kNotStored = "Not stored: ";

// The data file (MessageFile).
inline constexpr Line kOpen = {"cannot open the file", kOpenErrors};
inline constexpr Line kNotOpen = {"the file is not open"};
inline constexpr Line kReadOnly = {"the file is open for reading only"};
inline constexpr Line kSize = {"size unknown", kReadErrors};
inline constexpr Line kShorterThanARecord = {"the file is shorter than one record (# bytes)", {}, {302}};
inline constexpr Line kLastRecordBelowOne = {"LastRecord is #, below 1", {}, {kWidestLastRecord}};
inline constexpr Line kLastRecordPastTheEnd = {
    "LastRecord is #, past the end of the file (# records)", {}, {kWidestRecord, kWidestCount}};
inline constexpr Line kReadRecord = {"cannot read record #", kReadErrors, {kWidestRecord}};
inline constexpr Line kRecordPastTheEndBytes = {
    "record # is past the end of the file (# bytes)", {}, {kWidestRecord, kWidestSize}};
inline constexpr Line kRecordPastTheEndRecords = {
    "record # is past the end of the file (# records)", {}, {kWidestRecord, kWidestCount}};
inline constexpr Line kNotAMessage = {"record # is not a message", {}, {kWidestRecord}};
inline constexpr Line kNotAMessageNone = {
    "record # is not a message (the file holds no messages)", {}, {kWidestRecord}};
inline constexpr Line kNotAMessageRange = {
    "record # is not a message (messages are records 2 to #)", {}, {kWidestRecord, kWidestRecord}};
inline constexpr Line kCannotHoldAMessage = {
    "record # cannot hold a message (records 2 to # can)", {}, {kWidestRecord, kWidestRecord}};
inline constexpr Line kWriteRecord = {"cannot write record #", kWriteErrors, {kWidestRecord}};
inline constexpr Line kSync = {"not written through to the disk", kSyncErrors};
inline constexpr Line kFull = {"the file is full: # messages, the most it holds", {}, {kWidestRecord}};
// Removing the deleted messages: a new copy beside the file, renamed over it.
inline constexpr Line kCutAfterLast = {"cannot cut the file after its last message", kTruncateErrors};
inline constexpr Line kMakeCopy = {"cannot make a new copy beside it", kCreateErrors};
inline constexpr Line kWriteCopy = {"cannot write the new copy of the file", kWriteErrors};
inline constexpr Line kSyncCopy = {"new copy not written through to the disk", kSyncErrors};
inline constexpr Line kPutCopy = {"cannot put the new copy in place", kRenameErrors};
inline constexpr Line kFolderSync = {"removed, but not yet safe on the disk", kSyncErrors};
// Record 1's lock, held by another program for longer than NIXO waits.
inline constexpr Line kRecordOneHeld = {"record 1 is locked by another program; try again"};

// What is in force after record 1 could not be changed, told in front of
// the fault: the file's name and the system's error text ("NIXO.DB:
// Input/output error"), or the file's own line where no system call failed
// (FileAndReason). `after` holds every line whose fault can come to it.
struct Outcome {
  std::string_view text;
  std::initializer_list<const Line*> after;
};

// The faults of a write of record 1 that was undone (WriteHeader), and of
// one that could not be undone (kUnrestored: its first fault, which is
// the write's or the sync's, never the read of the record it replaced).
inline constexpr std::initializer_list<const Line*> kHeaderWriteLines = {
    &kNotOpen, &kReadOnly, &kSize, &kReadRecord, &kShorterThanARecord, &kWriteRecord, &kSync};
inline constexpr std::initializer_list<const Line*> kUnrestoredHeaderLines = {
    &kSize, &kWriteRecord, &kSync};

inline constexpr Outcome kPasswordNotChanged = {"Password not changed: ", kHeaderWriteLines};
inline constexpr Outcome kPasswordMayBeInForce = {"New password may be in force: ",
                                                  kUnrestoredHeaderLines};
inline constexpr Outcome kMessageMayBeStored = {"Message may have been stored: ",
                                                kUnrestoredHeaderLines};
inline constexpr const Outcome* kOutcomes[] = {&kPasswordNotChanged, &kPasswordMayBeInForce,
                                               &kMessageMayBeStored};

// A lockout that the file did not take (its header could be neither read nor
// written) holds for this run only: told on a row of its own, then the
// file's own line, whichever it is.
inline constexpr Line kLockoutNotStored = {"Lockout not stored, kept for this run"};

// The password check (the hashing library and its 64 MiB), with no file.
inline constexpr Line kHashingCannotStart = {"the password hashing library cannot start"};
inline constexpr Line kNoMemoryForCheck = {"not enough memory to check the password"};

// Every line above that can follow a file's name, for the table's test.
inline constexpr const Line* kFileLines[] = {
    &kOpen,          &kNotOpen,           &kReadOnly,          &kSize,
    &kShorterThanARecord, &kLastRecordBelowOne, &kLastRecordPastTheEnd, &kReadRecord,
    &kRecordPastTheEndBytes, &kRecordPastTheEndRecords, &kNotAMessage, &kNotAMessageNone,
    &kNotAMessageRange, &kCannotHoldAMessage, &kWriteRecord, &kSync,
    &kFull,          &kCutAfterLast,      &kMakeCopy,          &kWriteCopy,
    &kSyncCopy,      &kPutCopy,           &kFolderSync,        &kRecordOneHeld};
// The lines AddMessage can end with, which the message form tells after
// kNotStored.
inline constexpr const Line* kFormLines[] = {
    &kNotOpen, &kReadOnly, &kSize, &kRecordPastTheEndRecords, &kWriteRecord, &kSync, &kFull,
    &kLastRecordBelowOne, &kShorterThanARecord, &kRecordOneHeld};
// The lines that name no file.
inline constexpr const Line* kPlainLines[] = {&kHashingCannotStart, &kNoMemoryForCheck,
                                              &kLockoutNotStored};

// `line`'s text with each "#" replaced by the next of `numbers`.
inline std::string Filled(const Line& line, std::initializer_list<long long> numbers = {}) {
  std::string text;
  auto next = numbers.begin();
  for (char c : line.text) {
    if (c == '#' && next != numbers.end()) {
      text += std::to_string(*next++);
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace nixo::fault
