/*
 * Words the access events and hands each, with its priority, to the log the desk carries. The
 * event functions all go through Log, which adds the desk's folder and does nothing when there is
 * no log. SystemAuthLog is the implementation that passes them on to syslog.
 */
#include "access/auth_log.h"

#include <syslog.h>

#include "desk/desk.h"
#include "dos/host_text.h"

namespace nixo {

namespace {

// A folder name comes from the environment: a control character in it must
// not start a line of its own in the log.
std::string ShownInLog(std::string text) {
  // The unsigned value matters: bytes from 0x80 up would be negative in a signed char and be
  // replaced as well.
  for (char& c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return text;
}

void Log(Desk& desk, int priority, const std::string& what) {
  if (desk.authLog == nullptr) return;
  desk.authLog->Record(priority, what + " on the desk " + ShownInLog(desk.DataDir));
}

}  // namespace

// openlog may keep the pointer to the name instead of copying it, so it must outlive the object,
// as a literal does.
SystemAuthLog::SystemAuthLog() { ::openlog("nixo", LOG_PID, LOG_AUTHPRIV); }

SystemAuthLog::~SystemAuthLog() { ::closelog(); }

void SystemAuthLog::Record(int priority, const std::string& text) {
  ::syslog(LOG_AUTHPRIV | priority, "%s", ForHost(text).c_str());
}

void LogPasswordFailure(Desk& desk, const std::string& prompt) {
  Log(desk, LOG_NOTICE, "wrong password at \"" + prompt + "\"");
}

// The numbers are written out in the text, not taken from kLockoutMinutes, so both must be changed
// together.
void LogLockoutStart(Desk& desk) {
  Log(desk, LOG_WARNING, "three wrong passwords within a minute: lockout of 4 minutes begins");
}

void LogPasswordChanged(Desk& desk, bool primary, bool empty) {
  const std::string which = primary ? "primary" : "alternate";
  Log(desk, LOG_NOTICE,
      which + " password changed" +
          (empty ? (primary ? " to empty (anyone may now read the messages)"
                            : " to empty (the alternate password is switched off)")
                 : ""));
}

void LogLeftSignedOut(Desk& desk, bool primary) {
  Log(desk, LOG_INFO,
      std::string("NIXO left while signed out, with the ") + (primary ? "primary" : "alternate") +
          " password");
}

}  // namespace nixo
