#include "desk/desk.h"

#include <algorithm>

#include "desk/auth_log.h"
#include "outward/on_message.h"
#include "store/desk_watch.h"
#include "store/instance_lock.h"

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

// A change the file did not take: not made, or perhaps made where record 1
// could not be put back.
StoreOutcome Unstored(const Fault& fault) {
  return {fault.kind == FaultKind::kUnrestored ? StoreOutcome::kMayBeStored
                                               : StoreOutcome::kNotStored,
          fault};
}

// Runs `change`, a change of the file, for its outcome.
template <class Change>
StoreOutcome Store(Change change) {
  try {
    change();
  } catch (const Fault& e) {
    if (!e.Survivable()) throw;
    return Unstored(e);
  }
  return {};
}

}  // namespace

void Desk::SettleDataFile() {
  {
    // A copy beside the file is a removal's at work while another session
    // holds the reading; once the reading can be had, one a crash left.
    const ReadingClaim reading = ClaimReading();
    if (reading.held()) file_.DiscardUnfinishedRemoval();
  }
  // The file in place now.
  file_.Reopen();
  file_.DiscardUncountedRecords();
  header_ = file_.ReadHeader();
}

ReadingClaim Desk::ClaimReading() { return lock_ == nullptr ? ReadingClaim() : lock_->ClaimReading(); }

void Desk::TakeHeaderCounted() {
  try {
    header_ = file_.ReadHeader();
  } catch (const Fault&) {
  }
}

void Desk::CountNewMessages() {
  newMessageCount_ = static_cast<std::int16_t>(file_.CountNewMessages(header_));
}

namespace {

// What the main screen shows of record 1.
bool SameOnTheMainScreen(const HeaderRecord& a, const HeaderRecord& b) {
  return a.NoticeWhere() == b.NoticeWhere() && a.NoticeReturn() == b.NoticeReturn() &&
         a.SignedOutWord() == b.SignedOutWord() && a.AccessFailed() == b.AccessFailed() &&
         a.AccessTime() == b.AccessTime() && a.OwnerName() == b.OwnerName();
}

}  // namespace

bool Desk::TakeDeskFromFile() {
  const HeaderRecord before = header_;
  const std::int16_t count = newMessageCount_;
  try {
    file_.FollowReplaced();
    const HeaderRecord inFile = file_.ReadHeader();
    const std::int16_t counted = static_cast<std::int16_t>(file_.CountNewMessages(inFile));
    header_ = inFile;
    newMessageCount_ = counted;
  } catch (const Fault&) {
    return false;
  }
  return newMessageCount_ != count || !SameOnTheMainScreen(before, header_);
}

void Desk::TakeHeaderInForce() {
  try {
    file_.FollowReplaced();
  } catch (const Fault&) {
    return;
  }
  TakeHeaderCounted();
}

bool Desk::watchPolls() const { return watch_ != nullptr && watch_->Polling(); }

void Desk::TakeHeaderFromFile() {
  try {
    file_.Reopen();
    header_ = file_.ReadHeader();
  } catch (const Fault&) {
  }
}

int Desk::watchFd() const { return watch_ == nullptr ? -1 : watch_->fd(); }

bool Desk::TakeWatchedChanges() { return watch_ != nullptr && watch_->TakeChanges(); }

// The file's log is taken from the file as it is under the lock of record 1,
// not from a copy that may be older, so that failures typed at once at other
// terminals count; when the file can be neither read nor written, the memory
// still counts the failure and starts the lockout.
FailureRecorded Desk::RecordFailure(const std::string& prompt) {
  FailureRecorded recorded;
  const DateSerial now = clock_.CurrentDateSerial();
  const FailureMemory before = failures_;
  bool counted = false;
  const auto count = [&](HeaderRecord& h) {
    failures_ = before;
    recorded.lockout = CountFailure(now, h);
    header_ = h;
    counted = true;
  };
  try {
    file_.UpdateHeader(count);
  } catch (const Fault& e) {
    if (!e.Survivable()) throw;
    recorded.unstored = e;
    // A header that could not be read is not written over with an older
    // copy: the copy alone takes the failure.
    if (!counted) count(header_);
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

bool Desk::CountFailure(DateSerial now, HeaderRecord& h) {
  const int count = std::max(RecentFailures(now, h.PrevFailureTime(), h.LastFailureTime()),
                             RecentFailures(now, failures_.prevFailure, failures_.lastFailure));
  h.SetPrevFailureTime(h.LastFailureTime());
  h.SetLastFailureTime(now);
  failures_.prevFailure = failures_.lastFailure;
  failures_.lastFailure = now;
  const bool lockout = count == kFailuresForLockout;
  if (lockout) {
    h.SetAccessFailed(true);
    h.SetAccessTime(now);
    failures_.lockoutBegan = now;
  }
  return lockout;
}

StoreOutcome Desk::AcceptMessage(DateSerial stamp, const MessageItems& items) {
  message_.SetStamp(stamp);
  message_.SetStatus(kStatusNew);
  for (ItemNumber n : kItemNumbers) {
    message_.SetItem(n, TextScrambler::Scramble(TrimRight(items[n])));
  }
  try {
    file_.AddMessage(header_, message_);
  } catch (const Fault& e) {
    if (!e.Survivable()) throw;
    if (e.kind == FaultKind::kUnrestored) TakeHeaderCounted();
    return Unstored(e);
  }
  // Counted in the file, which other sessions add to as well; where it
  // cannot be read again, the count held goes up by this one.
  try {
    newMessageCount_ = static_cast<std::int16_t>(file_.CountNewMessages(header_));
  } catch (const Fault&) {
    ++newMessageCount_;
  }
  // Stored and synced: now the owner's own program may hear of it.
  LogOwnerNotTold(authLog_, dataDir_,
                  TellOwner(MessageEvent(dataDir_, header_, message_, newMessageCount_)));
  return {};
}

ReadOutcome Desk::ReadMessage(int r) {
  try {
    message_ = file_.ReadMessage(r);
  } catch (const Fault& e) {
    if (!e.Survivable()) throw;
    return {e};
  }
  return {};
}

StoreOutcome Desk::MarkMessage(int r, char status) {
  return Store([&] { file_.MarkMessage(r, message_, status); });
}

// The access is recorded in record 1 as the file holds it: by the removal,
// which writes it into the new file, or in place when nothing was removed.
StoreOutcome Desk::FinishReading() {
  const DateSerial now = clock_.CurrentDateSerial();
  return Store([&] {
    file_.RemoveDeletedMessages(header_, [now](HeaderRecord& h) {
      h.SetAccessFailed(false);
      h.SetAccessTime(now);
    });
  });
}

StoreOutcome Desk::RecordEmptyAccess() {
  const DateSerial now = clock_.CurrentDateSerial();
  return Store([&] {
    header_ = file_.UpdateHeader([now](HeaderRecord& h) {
      h.SetAccessFailed(false);
      h.SetAccessTime(now);
    });
  });
}

StoreOutcome Desk::SaveNotice(const std::string& where, const std::string& back) {
  header_.SetNoticeWhere(where);
  header_.SetNoticeReturn(back);
  header_.SetSignedOut(!IsBlankField(header_.NoticeWhere()) ||
                       !IsBlankField(header_.NoticeReturn()));
  return Store([&] { file_.SaveNotice(header_); });
}

// Not changed: the old header is back in the file. Perhaps changed, where
// that could not be done either: the file's header wins where it can be
// read; where not, the new one is taken as in force, as the line says.
StoreOutcome Desk::ChangePassword(PasswordTarget target, const std::string& field) {
  const bool primary = target == PasswordTarget::kPrimary;
  const auto change = [&](HeaderRecord& h) {
    if (primary) {
      h.SetPrimaryPassword(field);
    } else {
      h.SetAlternatePassword(field);
    }
    h.SetAccessFailed(false);
  };
  try {
    header_ = file_.UpdateHeader(change);
  } catch (const Fault& e) {
    if (!e.Survivable()) throw;
    if (e.kind == FaultKind::kUnrestored) {
      change(header_);
      TakeHeaderCounted();
      LogPasswordChangeUndecided(authLog_, dataDir_, primary);
    }
    return Unstored(e);
  }
  LogPasswordChanged(authLog_, dataDir_, primary, IsBlankField(field));
  return {};
}

void Desk::RecordLeavingSignedOut(bool primary) {
  LogLeftSignedOut(authLog_, dataDir_, primary);
}

}  // namespace nixo
