// Everything NIXO keeps of the desk for a run, handed to the routines by
// reference beside the screen's tools (screen/ui.h): the data file with its
// one header copy and one message copy, the failure memory, the auth log and
// the watch behind the actions that change them, and the clock they read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "datetime/clock.h"
#include "fault/fault.h"
#include "store/message_file.h"
#include "store/records.h"
#include "store/text_scrambler.h"

namespace nixo {

class AuthLog;
class DeskWatch;
class InstanceLock;
class ReadingClaim;

// How long a lockout keeps the owner's choices closed: while no more than
// these whole minutes have passed since it began.
inline constexpr int kLockoutMinutes = 4;

// Wrong passwords as this run of NIXO saw them, kept besides the failure log
// in the file's header, so that a file that takes no writes cannot keep a
// lockout from starting: the gate counts whichever log has more.
struct FailureMemory {
  DateSerial prevFailure = 0;
  DateSerial lastFailure = 0;
  // When the last lockout of this run began.
  std::optional<DateSerial> lockoutBegan;
};

// The password a change is for.
enum class PasswordTarget { kPrimary, kAlternate };

// The seven items of a message as the visitor typed them.
using MessageItems = ItemTable<std::string>;

// The actions' outcomes. An action tells every fault of the file in its
// outcome, as the file raised it, and throws only what no screen can live
// through (a fault that is not Survivable, HostTerminated); the screen
// routine that called it tells the fault.

// What a wrong password did: whether it started a lockout, and what kept
// the file from taking it, when something did.
struct [[nodiscard]] FailureRecorded {
  bool lockout = false;
  std::optional<Fault> unstored;
};

// Whether the file took a change: stored; not stored, the file as it was;
// or perhaps stored, when the file's header could not be put back. `fault`
// tells why, for all but kStored.
struct [[nodiscard]] StoreOutcome {
  enum Kind { kStored, kNotStored, kMayBeStored } kind = kStored;
  std::optional<Fault> fault;
  bool stored() const { return kind == kStored; }
};

// Whether a read of the file found what it asked for; `fault` tells why not.
struct [[nodiscard]] ReadOutcome {
  std::optional<Fault> fault;
  bool read() const { return !fault; }
};

class Desk {
 public:
  // The actions read the time from `clock`. The data file's steps are first
  // put to `faults`, when there is a plan.
  Desk(Clock& clock, std::string dataDir, FileFaultPlan* faults = nullptr)
      : clock_(clock), dataDir_(dataDir), file_(dataDir, "\\NIXO.DB", faults) {}

  // --- Facts the screens show ---------------------------------------------

  const std::string& dataDir() const { return dataDir_; }
  // The data file's name as the system shows it (DataDir\NIXO.DB).
  const std::string& dataFileName() const { return file_.name(); }
  const HeaderRecord& header() const { return header_; }
  // The message last read or taken.
  const MessageRecord& message() const { return message_; }
  std::int16_t newMessageCount() const { return newMessageCount_; }
  const FailureMemory& failures() const { return failures_; }
  bool fileOpen() const { return file_.IsOpen(); }
  // Only the visitor's side is offered at this terminal: T and the exit.
  bool visitorOnly() const { return visitorOnly_; }

  bool ColourDisplay() const { return header_.ColorDisplay() != 0; }
  // The owner's name as the header holds it, unscrambled.
  std::string OwnerName() const {
    return TextScrambler::Unscramble(TrimRight(header_.OwnerName()));
  }

  // --- Start-up --------------------------------------------------------------

  // Where password failures and the like are reported; none when null.
  void UseAuthLog(AuthLog* log) { authLog_ = log; }
  // Word of the data file written by another program; none when null.
  void Watch(DeskWatch* watch) { watch_ = watch; }
  // The desk's lock, shared with the other sessions; none when null.
  void UseLock(InstanceLock* lock) { lock_ = lock; }
  void OfferVisitorsOnly(bool only) { visitorOnly_ = only; }
  bool DataFileExists() const { return file_.Exists(); }
  void OpenDataFile(bool readOnly = false) { file_.Open(readOnly); }
  // Once the desk's lock is held: a removal cut short (while no session
  // holds the reading) and records past LastRecord are dropped, and the
  // header is read.
  void SettleDataFile();

  // --- The main screen's upkeep ------------------------------------------------

  // The file as it is now, before a choice acts on it: opened again where a
  // removal replaced it (or it was closed), and its header taken (kept as it
  // was when it cannot be read; the choice tells). A file left open is not
  // closed, so that the other sessions' watches hear of no close each time
  // a key is chosen here.
  void ReopenFile() {
    file_.FollowReplaced();
    TakeHeaderCounted();
  }
  void CloseFile() { file_.Close(); }
  // Counts the new messages of the file.
  void CountNewMessages();
  // The desk as the file holds it now, which other sessions and programs
  // may have changed: its header (the file opened again, should a removal
  // have replaced it) and its new messages counted. True when something the
  // main screen shows differs (the count, the notice, the last access or
  // a password failure); false too when the file cannot be read (told when
  // the file is next used for a choice).
  bool TakeDeskFromFile();
  // Whether the watch polls (no inotify): the main screen then asks it
  // once a second.
  bool watchPolls() const;
  // Record 1 as the file holds it now (the passwords in force, a lockout
  // begun at another terminal), the file followed should a removal have
  // replaced it; where it cannot be read, the copy stays.
  void TakeHeaderInForce();
  // After a fault the header copy may hold changes the file never got: the
  // file's is taken again where it can be read. Where it cannot, that has
  // been told, and the copy stays.
  void TakeHeaderFromFile();
  // The watched file's descriptor for the key wait (-1: none), and whether
  // the file was written since last asked.
  int watchFd() const;
  bool TakeWatchedChanges();

  // --- Actions: what a screen's choice does to the file, the auth log and the
  // owner's program, always in that order ---------------------------------------

  // A wrong password answering `prompt`: logged in the header of the file,
  // written and synced before anything is shown, so that ending NIXO during a
  // notice cannot lose it, and in this run's memory; the third within a
  // minute starts a lockout. Then the auth log, then the owner's program.
  FailureRecorded RecordFailure(const std::string& prompt);
  // Stores the message of the form drawn at `stamp` as the next record and
  // counts it; then the owner's program hears of it. Not stored: the file
  // and the header as they were. Perhaps stored: the header is taken from
  // the file, so that the main screen counts what the file counts.
  StoreOutcome AcceptMessage(DateSerial stamp, const MessageItems& items);
  // The reading of all messages, this session's while the claim lives; not
  // held when another session reads.
  [[nodiscard]] ReadingClaim ClaimReading();
  // Reads message r into the message copy.
  ReadOutcome ReadMessage(int r);
  // Marks message r (the message copy) with `status`.
  StoreOutcome MarkMessage(int r, char status);
  // Leaving the reading screens: the messages marked deleted are removed and
  // this access is recorded.
  StoreOutcome FinishReading();
  // An access to a file without messages: recorded in the file's header.
  StoreOutcome RecordEmptyAccess();
  // The sign-out notice typed: signed out unless both texts are blank.
  StoreOutcome SaveNotice(const std::string& where, const std::string& back);
  // Stores `field` (a password field as HashPassword makes it) as the
  // password `target`, and clears the failure flag; then the auth log.
  StoreOutcome ChangePassword(PasswordTarget target, const std::string& field);
  // Leaving NIXO while signed out, with the primary password or not.
  void RecordLeavingSignedOut(bool primary);

 private:
  Clock& clock_;
  std::string dataDir_;
  MessageFile file_;
  HeaderRecord header_;
  MessageRecord message_;
  std::int16_t newMessageCount_ = 0;
  FailureMemory failures_;
  AuthLog* authLog_ = nullptr;

  // After a change of record 1 that may have been made: the file's header
  // where it can be read, else the copy as it is.
  void TakeHeaderCounted();
  // Counts a wrong password at `now` into `h` and the memory; true when it
  // starts a lockout.
  bool CountFailure(DateSerial now, HeaderRecord& h);
  DeskWatch* watch_ = nullptr;
  InstanceLock* lock_ = nullptr;
  bool visitorOnly_ = false;
};

}  // namespace nixo
