// The system's auth log, where an administrator looks for wrong passwords as
// login and sudo report them: every logged password failure, the start of a
// lockout, every completed password change, and leaving NIXO from a
// signed-out desk. The typed text is never part of an event.
#pragma once

#include <string>

namespace nixo {

struct Desk;

class AuthLog {
 public:
  virtual ~AuthLog() = default;
  // One event: a syslog priority (LOG_NOTICE ...) and one line of text.
  virtual void Record(int priority, const std::string& text) = 0;
};

// The real log: syslog(3) with the facility LOG_AUTHPRIV and the ident
// "nixo", for as long as the object lives.
class SystemAuthLog : public AuthLog {
 public:
  SystemAuthLog();
  ~SystemAuthLog() override;
  SystemAuthLog(const SystemAuthLog&) = delete;
  SystemAuthLog& operator=(const SystemAuthLog&) = delete;
  void Record(int priority, const std::string& text) override;
};

// The events, each naming the desk (DataDir). Nothing happens when the desk
// has no log.
void LogPasswordFailure(Desk& desk, const std::string& prompt);
void LogLockoutStart(Desk& desk);
void LogPasswordChanged(Desk& desk, bool primary, bool empty);
void LogLeftSignedOut(Desk& desk, bool primary);

}  // namespace nixo
