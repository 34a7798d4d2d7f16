// Running part of a test as a second user: a forked child that becomes that
// user (when the test runs as root; otherwise it stays this user) and hands
// back its exit status and what it wrote.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <sstream>
#include <string>
#include <utility>

namespace nixo::testing {

// The second user of the tests, "nobody" on Debian.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

struct ChildResult {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string output;
};

// Runs `body` in a child as `uid`:`gid`; its return value is the exit
// status, and an exception ends it with status 100 and its text.
inline ChildResult RunInChildAs(uid_t uid, gid_t gid,
                                const std::function<int(std::ostream& out)>& body) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    std::ostringstream out;
    int status = 100;
    const bool become = ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 &&
                                             ::setresgid(gid, gid, gid) == 0 &&
                                             ::setresuid(uid, uid, uid) == 0);
    try {
      if (become) status = body(out);
    } catch (const std::exception& e) {
      out << e.what();
    }
    const std::string text = out.str();
    if (::write(pipeFds[1], text.data(), text.size()) < 0) status = 101;
    ::_exit(status);
  }
  ::close(pipeFds[1]);
  ChildResult result;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipeFds[0]);
  int raw = 0;
  if (pid > 0 && ::waitpid(pid, &raw, 0) == pid) {
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  }
  return result;
}

// Makes the folder `dir` one the second user owns but may not enter (mode
// 0600) while the object lives; when this process is not root, it stays
// this user's. Gives it back to this user, mode 0700, at the end.
class UnenterableFolder {
 public:
  explicit UnenterableFolder(std::string dir) : dir_(std::move(dir)) {
    if (::geteuid() == 0) ok_ = ::chown(dir_.c_str(), kNobody, kNogroup) == 0;
    ok_ = ok_ && ::chmod(dir_.c_str(), 0600) == 0;
  }
  ~UnenterableFolder() {
    if (::chown(dir_.c_str(), ::geteuid(), ::getegid()) != 0) return;
    ::chmod(dir_.c_str(), 0700);
  }
  UnenterableFolder(const UnenterableFolder&) = delete;
  UnenterableFolder& operator=(const UnenterableFolder&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string dir_;
  bool ok_ = true;
};

}  // namespace nixo::testing
