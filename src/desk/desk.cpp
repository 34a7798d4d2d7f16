#include "desk/desk.h"

#include <algorithm>

#include "desk/auth_log.h"
#include "outward/on_message.h"
#include "store/desk_watch.h"

namespace nixo {

namespace {

constexpr double kFailureWindow = 1.0;  // minutes
constexpr int kFailuresForLockout = 2;  // earlier ones within the window

bool Recent(DateSerial now, DateSerial failure) {
  return ElapsedMinutes(now, failure) < kFailureWindow;
}

int RecentFailures(DateSerial now, DateSerial prev, DateSerial last) {
  return (Recent(now, prev) ? 1 : 0) + (Recent(now, last) ? 1 : 0);
}

bool IsBlankField(const std::string& field) { return WithoutTrailingBlanks(field).empty(); }

}  // namespace

void Desk::SettleDataFile() {
  file_.DiscardUnfinishedRemoval();
  // The file in place now, under the lock.
  file_.Reopen();
  file_.ReadHeader(header_);
  file_.DiscardUncountedRecords(header_);
}

void Desk::ReadPictures() {
  for (int n = 0; n < kPictureCount; ++n) {
    const PictureFile picture =
        ReadDeskPicture(DosName(dataDir_, PictureName(n, ColourDisplay())), kLargestPictureFile);
    pictures_[static_cast<std::size_t>(n)] = DecodeScreenImage(picture.bytes, picture.path);
  }
}

void Desk::TakeHeaderCounted() {
  try {
    file_.ReadHeader(header_);
  } catch (const Fault&) {
  }
}

void Desk::CountNewMessages() {
  newMessageCount_ = static_cast<std::int16_t>(file_.CountNewMessages(header_, message_));
}

bool Desk::TakeNoticeFromFile() {
  HeaderRecord inFile;
  try {
    file_.ReadHeader(inFile);
  } catch (const Fault&) {
    return false;
  }
  // The words as stored: a notice set elsewhere is taken byte for byte.
  if (inFile.NoticeWhere() == header_.NoticeWhere() &&
      inFile.NoticeReturn() == header_.NoticeReturn() &&
      inFile.SignedOutWord() == header_.SignedOutWord()) {
    return false;
  }
  header_.SetNoticeWhere(inFile.NoticeWhere());
  header_.SetNoticeReturn(inFile.NoticeReturn());
  header_.SetSignedOutWord(inFile.SignedOutWord());
  return true;
}

void Desk::TakeHeaderFromFile() {
  try {
    file_.Reopen();
    file_.ReadHeader(header_);
  } catch (const Fault&) {
  }
}

int Desk::watchFd() const { return watch_ == nullptr ? -1 : watch_->fd(); }

bool Desk::TakeWatchedChanges() { return watch_ != nullptr && watch_->TakeChanges(); }

// The file's log is taken from the file, not from a copy that may be older;
// when the file can be neither read nor written, the memory still counts
// the failure and starts the lockout.
FailureRecorded Desk::RecordFailure(const std::string& prompt) {
  FailureRecorded recorded;
  bool readable = true;
  try {
    file_.ReadHeader(header_);
  } catch (const Fault& e) {
    recorded.unstored = e;
    readable = false;
  }
  const DateSerial now = host.CurrentDateSerial();
  const int count =
      std::max(RecentFailures(now, header_.PrevFailureTime(), header_.LastFailureTime()),
               RecentFailures(now, failures_.prevFailure, failures_.lastFailure));
  header_.SetPrevFailureTime(header_.LastFailureTime());
  header_.SetLastFailureTime(now);
  failures_.prevFailure = failures_.lastFailure;
  failures_.lastFailure = now;
  recorded.lockout = count == kFailuresForLockout;
  if (recorded.lockout) {
    header_.SetAccessFailed(true);
    header_.SetAccessTime(now);
    failures_.lockoutBegan = now;
  }
  // A header that could not be read is not written over with an older copy.
  if (readable) {
    try {
      file_.WriteHeader(header_);
    } catch (const Fault& e) {
      recorded.unstored = e;
    }
  }
  // The system's log only now: it never holds up the file's log.
  LogPasswordFailure(authLog_, dataDir_, prompt);
  LogOwnerNotTold(authLog_, dataDir_,
                  TellOwner(FailureEvent(dataDir_, header_, prompt, newMessageCount_)));
  if (recorded.lockout) {
    LogLockoutStart(authLog_, dataDir_);
    LogOwnerNotTold(authLog_, dataDir_,
                    TellOwner(LockoutEvent(dataDir_, header_, newMessageCount_)));
  }
  return recorded;
}

StoreOutcome Desk::AcceptMessage(DateSerial stamp, const MessageItems& items) {
  message_.SetStamp(stamp);
  message_.SetStatus(kStatusNew);
  for (int n = 1; n <= 7; ++n) {
    message_.SetItem(n, TextScrambler::Scramble(TrimRight(items[static_cast<std::size_t>(n)])));
  }
  try {
    file_.AddMessage(header_, message_);
  } catch (const Fault& e) {
    if (e.kind != FaultKind::kUnrestored) return {StoreOutcome::kNotStored, e};
    TakeHeaderCounted();
    return {StoreOutcome::kMayBeStored, FileAndReason(file_, e)};
  }
  ++newMessageCount_;
  // Stored and synced: now the owner's own program may hear of it.
  LogOwnerNotTold(authLog_, dataDir_,
                  TellOwner(MessageEvent(dataDir_, header_, message_, newMessageCount_)));
  return {};
}

// A removal that closes records up writes the header copy, access and
// lowered LastRecord included, into the new file; when nothing was removed
// the file is left alone and the header still has to be written.
void Desk::FinishReading() {
  header_.SetAccessFailed(false);
  header_.SetAccessTime(host.CurrentDateSerial());
  const int before = header_.LastRecord();
  file_.RemoveDeletedMessages(header_, message_);
  if (header_.LastRecord() == before) file_.WriteHeader(header_);
}

void Desk::RecordEmptyAccess() {
  file_.ReadHeader(header_);
  header_.SetAccessFailed(false);
  header_.SetAccessTime(host.CurrentDateSerial());
  file_.WriteHeader(header_);
}

void Desk::SaveNotice(const std::string& where, const std::string& back) {
  header_.SetNoticeWhere(where);
  header_.SetNoticeReturn(back);
  header_.SetSignedOut(!IsBlankField(header_.NoticeWhere()) ||
                       !IsBlankField(header_.NoticeReturn()));
  file_.SaveNotice(header_);
}

// Not changed: the old header is back in the file. Perhaps changed, where
// that could not be done either: the file's header wins where it can be
// read; where not, the new one is taken as in force, as the line says.
StoreOutcome Desk::ChangePassword(PasswordTarget target, const std::string& field) {
  const bool primary = target == PasswordTarget::kPrimary;
  HeaderRecord changed = header_;
  if (primary) {
    changed.SetPrimaryPassword(field);
  } else {
    changed.SetAlternatePassword(field);
  }
  changed.SetAccessFailed(false);
  try {
    file_.WriteHeader(changed);
    header_ = changed;
  } catch (const Fault& e) {
    if (e.kind != FaultKind::kUnrestored) return {StoreOutcome::kNotStored, FileAndReason(file_, e)};
    header_ = changed;
    TakeHeaderCounted();
    LogPasswordChangeUndecided(authLog_, dataDir_, primary);
    return {StoreOutcome::kMayBeStored, FileAndReason(file_, e)};
  }
  LogPasswordChanged(authLog_, dataDir_, primary, IsBlankField(field));
  return {};
}

void Desk::RecordLeavingSignedOut(bool primary) {
  LogLeftSignedOut(authLog_, dataDir_, primary);
}

}  // namespace nixo
