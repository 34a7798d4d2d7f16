// A lock of record 1 that another program keeps: NIXO waits for it only so
// long, then the change fails with a fault, instead of hanging the screen
// (and SIGTERM) for as long as that program pleases.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "fault/fault.h"
#include "store/message_file.h"
#include "temp_desk.h"

namespace nixo {
namespace {

using testing::TempDesk;

// The exit status of `pid`, or -1 when it has not ended within `seconds`
// (it is then killed).
int StatusWithin(pid_t pid, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

// The data file open once more, with an open file description lock of its
// first byte, as another program of the owner's could take it; -1 when
// either fails.
int HoldFirstByte(const TempDesk& desk) {
  const int fd = ::open(desk.DataFilePath().c_str(), O_RDWR | O_CLOEXEC);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &lock) == 0) return fd;
  ::close(fd);
  return -1;
}

TEST(HeaderLockTest, ALockAnotherProgramKeepsOnRecordOneFailsTheChangeInsteadOfHanging) {
  TempDesk desk;
  std::string noticeBefore;
  {
    MessageFile file(desk.DataDir());
    file.Open();
    noticeBefore = file.ReadHeader().NoticeWhere();
  }
  const int other = HoldFirstByte(desk);
  ASSERT_GE(other, 0);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    MessageFile file(desk.DataDir());
    file.Open();
    try {
      HeaderRecord notice = file.ReadHeader();
      notice.SetNoticeWhere("At lunch");
      (void)file.SaveNotice(notice);
      ::_exit(1);
    } catch (const Fault& fault) {
      const std::string text = fault.what();
      ::_exit(text.find("locked by another program") != std::string::npos ? 0 : 2);
    }
  }
  EXPECT_EQ(StatusWithin(child, 30), 0) << "-1: still waiting after 30 s";
  ::close(other);

  MessageFile file(desk.DataDir());
  file.Open();
  EXPECT_EQ(file.ReadHeader().NoticeWhere(), noticeBefore) << "nothing written under the other lock";
}

// A lock that is let go within the wait is had: the change is made.
TEST(HeaderLockTest, ALockLetGoWithinTheWaitIsHad) {
  TempDesk desk;
  const int other = HoldFirstByte(desk);
  ASSERT_GE(other, 0);
  std::thread letGo([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::close(other);
  });
  MessageFile file(desk.DataDir());
  file.Open();
  HeaderRecord notice = file.ReadHeader();
  notice.SetNoticeWhere("At lunch");
  EXPECT_NO_THROW((void)file.SaveNotice(notice));
  letGo.join();
  EXPECT_EQ(file.ReadHeader().NoticeWhere().substr(0, 8), "At lunch");
}

}  // namespace
}  // namespace nixo
