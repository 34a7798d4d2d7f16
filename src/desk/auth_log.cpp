#include "desk/auth_log.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "desk/desk.h"
#include "text/host_text.h"

namespace nixo {

namespace {

// A folder name comes from the environment: a control character in it must
// not start a line of its own in the log.
std::string ShownInLog(std::string text) {
  for (char& c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return text;
}

void Log(AuthLog* log, const std::string& dataDir, int priority, const std::string& what) {
  if (log == nullptr) return;
  log->Record(priority, what + " on the desk " + ShownInLog(dataDir));
}

std::string DroppedLine(int dropped) {
  return std::to_string(dropped) + (dropped == 1 ? " event was" : " events were") +
         " dropped: the log did not take " + (dropped == 1 ? "it" : "them") + " at once";
}

// One event as syslog(3) puts it on the socket: "<priority>", the local time
// as "Mmm dd hh:mm:ss" (month names as in the C locale), then "nixo[pid]: "
// and the text.
std::string SyslogDatagram(int priority, std::time_t now, const std::string& text) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%s %2d %02d:%02d:%02d", kMonths[local.tm_mon % 12],
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return "<" + std::to_string(LOG_AUTHPRIV | priority) + ">" + stamp + " nixo[" +
         std::to_string(::getpid()) + "]: " + text;
}

}  // namespace

SystemAuthLog::~SystemAuthLog() {
  TellDropped();
  Disconnect();
}

void SystemAuthLog::TellDropped() {
  if (dropped_ > 0 && Send(LOG_WARNING, DroppedLine(dropped_))) dropped_ = 0;
}

void SystemAuthLog::Disconnect() {
  socket_.reset();
  unsent_.clear();
}

// Connecting names the peer of a datagram socket, and a stream socket's
// connect is made without waiting: neither holds NIXO up.
bool SystemAuthLog::ConnectAs(int type) {
  socket_.reset(::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket_) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath_.c_str(), sizeof address.sun_path - 1);
  if (::connect(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    Disconnect();
    errno = error;
    return false;
  }
  stream_ = type == SOCK_STREAM;
  return true;
}

// A datagram socket first; a stream one when the log is one, as syslog(3)
// does.
bool SystemAuthLog::Connect() {
  return ConnectAs(SOCK_DGRAM) || (errno == EPROTOTYPE && ConnectAs(SOCK_STREAM));
}

// All of `bytes` or, on a datagram socket, none; on a stream socket, what
// it did not take is kept in unsent_ and `bytes` counts as sent.
bool SystemAuthLog::SendBytes(std::string_view bytes) {
  const ssize_t sent =
      ::send(socket_.get(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (sent < 0) return false;
  if (stream_) unsent_.assign(bytes.substr(static_cast<std::size_t>(sent)));
  return true;
}

// A log that was restarted has a new socket under the old name: one new
// connection is tried, as syslog(3) does.
bool SystemAuthLog::Send(int priority, const std::string& text) {
  std::string event = SyslogDatagram(priority, std::time(nullptr), text);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!socket_ && !Connect()) return false;
    if (stream_) {
      if (!unsent_.empty() && !SendBytes(std::string(unsent_))) return false;
      if (!unsent_.empty()) return false;  // the stream is full: this event waits for nobody
      event.push_back('\0');               // a record's end on a stream, as syslog(3) marks it
    }
    if (SendBytes(event)) return true;
    if (errno != ECONNREFUSED && errno != ENOTCONN && errno != ECONNRESET && errno != EPIPE) {
      return false;
    }
    if (stream_) event.pop_back();
    Disconnect();
  }
  return false;
}

void SystemAuthLog::Record(int priority, const std::string& text) {
  if (dropped_ > 0) {
    if (!Send(LOG_WARNING, DroppedLine(dropped_))) {
      ++dropped_;
      return;
    }
    dropped_ = 0;
  }
  if (!Send(priority, ForHost(text))) ++dropped_;
}

void LogPasswordFailure(AuthLog* log, const std::string& dataDir, const std::string& prompt) {
  Log(log, dataDir, LOG_NOTICE, "wrong password at \"" + prompt + "\"");
}

void LogLockoutStart(AuthLog* log, const std::string& dataDir) {
  Log(log, dataDir, LOG_WARNING,
      "three wrong passwords within a minute: lockout of " + std::to_string(kLockoutMinutes) +
          " minutes begins");
}

void LogPasswordChanged(AuthLog* log, const std::string& dataDir, bool primary, bool empty) {
  const std::string which = primary ? "primary" : "alternate";
  Log(log, dataDir, LOG_NOTICE,
      which + " password changed" +
          (empty ? (primary ? " to empty (anyone may now read the messages)"
                            : " to empty (the alternate password is switched off)")
                 : ""));
}

void LogPasswordChangeUndecided(AuthLog* log, const std::string& dataDir, bool primary) {
  Log(log, dataDir, LOG_WARNING,
      std::string(primary ? "primary" : "alternate") +
          " password change failed and could not be undone: the new password may be in force");
}

void LogLeftSignedOut(AuthLog* log, const std::string& dataDir, bool primary) {
  Log(log, dataDir, LOG_INFO,
      std::string("NIXO left while signed out, with the ") + (primary ? "primary" : "alternate") +
          " password");
}

void LogNoticeChange(AuthLog* log, const std::string& dataDir, bool set, unsigned uid) {
  Log(log, dataDir, LOG_NOTICE,
      std::string(set ? "notice set" : "notice cleared") + " by uid " + std::to_string(uid));
}

void LogOwnerNotTold(AuthLog* log, const std::string& dataDir, const std::string& problem) {
  if (!problem.empty()) Log(log, dataDir, LOG_WARNING, problem);
}

}  // namespace nixo
