// The system's auth log, where an administrator looks for wrong passwords as
// login and sudo report them: every logged password failure, the start of a
// lockout, every completed password change, and leaving NIXO from a
// signed-out desk. The typed text is never part of an event.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "posix/unique_fd.h"

namespace nixo {

class AuthLog {
 public:
  virtual ~AuthLog() = default;
  // One event: a syslog priority (LOG_NOTICE ...) and one line of text.
  virtual void Record(int priority, const std::string& text) = 0;
};

// The real log: the system's log socket /dev/log, each event with the
// facility LOG_AUTHPRIV and the ident "nixo" in the form syslog(3) sends:
// one datagram, or on a stream socket (as some log daemons offer) the same
// ended by a NUL byte. It never waits: an event the socket does not take at
// once (its reader has stopped, its queue is full) is dropped and counted,
// and the next event it takes comes after a line that says how many were
// dropped. When no event comes, TellDropped tries the line once more: on
// every way out of a program, and as the log ends.
class SystemAuthLog : public AuthLog {
 public:
  SystemAuthLog() = default;
  // A socket other than /dev/log (for tests).
  explicit SystemAuthLog(std::string socketPath) : socketPath_(std::move(socketPath)) {}
  ~SystemAuthLog() override;
  SystemAuthLog(const SystemAuthLog&) = delete;
  SystemAuthLog& operator=(const SystemAuthLog&) = delete;
  void Record(int priority, const std::string& text) override;
  void TellDropped();

 private:
  // Sends one event at once or not at all; connects first when need be.
  bool Send(int priority, const std::string& text);
  bool SendBytes(std::string_view bytes);
  bool Connect();
  bool ConnectAs(int type);
  void Disconnect();

  std::string socketPath_ = "/dev/log";
  UniqueFd socket_;
  bool stream_ = false;
  // What a stream took only in part: the rest of that event goes before
  // any other, so that the reader never sees two events mixed.
  std::string unsent_;
  int dropped_ = 0;
};

// The events, each naming the desk (`dataDir`, as the system names it).
// Nothing happens when the desk has no log (`log` null).
void LogPasswordFailure(AuthLog* log, const std::string& dataDir, const std::string& prompt);
void LogLockoutStart(AuthLog* log, const std::string& dataDir);
void LogPasswordChanged(AuthLog* log, const std::string& dataDir, bool primary, bool empty);
// A change the file failed to take and could not undo either.
void LogPasswordChangeUndecided(AuthLog* log, const std::string& dataDir, bool primary);
void LogLeftSignedOut(AuthLog* log, const std::string& dataDir, bool primary);
// The sign-out notice set or cleared from elsewhere (nixo-notice) by `uid`.
void LogNoticeChange(AuthLog* log, const std::string& dataDir, bool set, unsigned uid);
// What TellOwner returned: why on-message was not run, when its own log
// could not say so. Nothing happens when `problem` is empty.
void LogOwnerNotTold(AuthLog* log, const std::string& dataDir, const std::string& problem);

}  // namespace nixo
