/*
 * Exercises the desk lock within one process and between processes: who is refused, with which
 * fault kind and text, and when the lock comes free again. Where another process must hold it, a
 * forked child takes the lock, writes one byte to a pipe and pauses until it is killed. The parent
 * reads that byte before it tries a lock of its own, so the order is fixed without sleeping. The
 * last tests cover shared sessions and the single reading claim among them.
 */
#include "store/instance_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "fault_kind.h"
#include "temp_desk.h"

namespace nixo {
namespace {

using testing::TempDesk;

std::string ProcessName() {
  // The kernel writes at most 16 bytes here, its terminating null included, so the zeroed array is
  // a valid string in any case.
  char name[17] = {};
  ::prctl(PR_GET_NAME, name);
  return name;
}

// A child process named `name` that holds the desk's lock until killed.
pid_t LockHolder(const TempDesk& desk, const char* name) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::prctl(PR_SET_NAME, name);
    // Taken after the renaming and before the byte is sent, so once the parent has read it, both
    // the name and the lock are in place.
    InstanceLock lock(desk.DataDir());
    const char ok = 'k';
    if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
    // The child must not return, or it would run the rest of the test as a second copy of the
    // parent.
    for (;;) ::pause();
  }
  char got = 0;
  if (child < 0 || ::read(ready[0], &got, 1) != 1) return -1;
  ::close(ready[0]);
  ::close(ready[1]);
  return child;
}

// Who holds the lock is told as the kernel's list of locks has it: a NIXO,
// or another program, never taken for a NIXO.
TEST(InstanceLockTest, TheRefusalSaysWhetherANixoHoldsTheLock) {
  struct Case {
    const char* holder;
    std::string refusal;  // "<dir>" and "<pid>" stand for the desk and the holder
  };
  // "nixo-setup" begins with "nixo" yet must be told as another process, so matching only the
  // start of the name would fail here.
  const Case cases[] = {
      {"nixo", "NIXO is already running on <dir> (process <pid>)"},
      {"nixo-setup", "the desk <dir> is in use by another process (nixo-setup, process <pid>), "
                     "which holds its lock file <dir>/NIXO.LCK"},
      {"backup", "the desk <dir> is in use by another process (backup, process <pid>), which "
                 "holds its lock file <dir>/NIXO.LCK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holder);
    TempDesk desk;
    const pid_t holder = LockHolder(desk, c.holder);
    ASSERT_GT(holder, 0);
    std::string expected = c.refusal;
    // Searches from the start after each replacement, as the longer texts name the desk twice;
    // "<pid>" occurs once in each and needs no loop.
    for (std::size_t at; (at = expected.find("<dir>")) != std::string::npos;) {
      expected.replace(at, 5, desk.DataDir());
    }
    expected.replace(expected.find("<pid>"), 5, std::to_string(holder));
    try {
      InstanceLock second(desk.DataDir());
      ADD_FAILURE() << "no error";
    } catch (const Fault& e) {
      EXPECT_EQ(e.kind, FaultKind::kInUse);
      EXPECT_EQ(std::string(e.what()), expected);
    }
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
  }
}

TEST(InstanceLockTest, ASecondLockOnTheSameDeskIsRefusedUntilTheFirstEnds) {
  TempDesk desk;
  // Optional, so that the lock can be ended in mid-test by reset().
  std::optional<InstanceLock> first;
  first.emplace(desk.DataDir());
  // name() joins folder and file with a backslash, while the refusal below shows the same file
  // with a slash.
  EXPECT_EQ(first->name(), desk.DataDir() + "\\NIXO.LCK");
  struct stat st{};
  ASSERT_EQ(::stat((desk.dir() + "/NIXO.LCK").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The lock must conflict even inside one process; a classic fcntl record lock belongs to the
  // process and would let this second one through.
  try {
    InstanceLock second(desk.DataDir());
    ADD_FAILURE() << "no error";
  } catch (const Fault& e) {
    EXPECT_EQ(e.kind, FaultKind::kInUse);
    // This process holds it, and it is no NIXO.
    EXPECT_EQ(std::string(e.what()), "the desk " + desk.DataDir() + " is in use by another process (" +
                                         ProcessName() + ", process " + std::to_string(::getpid()) +
                                         "), which holds its lock file " + desk.DataDir() +
                                         "/NIXO.LCK");
  }
  // Another desk is not affected.
  TempDesk other;
  EXPECT_NO_THROW(InstanceLock{other.DataDir()});

  first.reset();
  EXPECT_NO_THROW(InstanceLock{desk.DataDir()});
}

TEST(InstanceLockTest, TheLockOfAProcessDiesWithIt) {
  TempDesk desk;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    InstanceLock lock(desk.DataDir());
    const char ok = 'k';
    if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  char got = 0;
  ASSERT_EQ(::read(ready[0], &got, 1), 1);
  EXPECT_EQ(testing::FaultKindOf([&] { InstanceLock{desk.DataDir()}; }), FaultKind::kInUse);

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // SIGKILL runs no destructors, so the kernel alone released the lock; waiting for the child
  // first ensures it has ended.
  EXPECT_NO_THROW(InstanceLock{desk.DataDir()});
}

TEST(InstanceLockTest, AMissingDeskIsAPlainError) {
  try {
    InstanceLock lock("/nonexistent/desk");
    ADD_FAILURE() << "no error";
  } catch (const Fault& e) {
    // A folder that is not there must not be mistaken for a desk in use.
    EXPECT_EQ(e.kind, FaultKind::kFile) << "reported as running";
    EXPECT_EQ(std::string(e.what()),
              "/nonexistent/desk/NIXO.LCK: cannot open the lock file: No such file or directory");
  }
}

}  // namespace
}  // namespace nixo

namespace nixo {
namespace {

// Sessions share the desk; a sole holder and a session keep each other out,
// in whichever order they come.
TEST(InstanceLockTest, SessionsShareTheDeskAndASoleHolderKeepsThemOut) {
  testing::TempDesk desk;
  {
    InstanceLock first(desk.DataDir(), LockUse::kSession);
    // This temporary ends with its statement, so the refusal on the next line is due to `first`
    // alone.
    EXPECT_NO_THROW(InstanceLock(desk.DataDir(), LockUse::kSession));
    EXPECT_EQ(testing::FaultKindOf([&] { InstanceLock{desk.DataDir()}; }), FaultKind::kInUse);
  }
  {
    InstanceLock sole(desk.DataDir());
    EXPECT_EQ(testing::FaultKindOf([&] { InstanceLock(desk.DataDir(), LockUse::kSession); }),
              FaultKind::kInUse);
  }
  EXPECT_NO_THROW(InstanceLock(desk.DataDir(), LockUse::kSession));
}

// One session reads all messages at a time; the claim of a session that is
// killed goes with it.
TEST(InstanceLockTest, TheReadingIsOneSessionsAndDiesWithIt) {
  testing::TempDesk desk;
  InstanceLock mine(desk.DataDir(), LockUse::kSession);
  {
    InstanceLock other(desk.DataDir(), LockUse::kSession);
    const ReadingClaim reading = mine.ClaimReading();
    ASSERT_TRUE(reading.held());
    // A claim already taken is reported through held(), not by a fault.
    EXPECT_FALSE(other.ClaimReading().held());
  }
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child opens a session of its own rather than using the copy of `mine` it inherited.
    InstanceLock lock(desk.DataDir(), LockUse::kSession);
    const ReadingClaim reading = lock.ClaimReading();
    // Either outcome is sent, so a failed claim shows up as 'n' in the parent instead of leaving
    // it waiting.
    const char ok = reading.held() ? 'k' : 'n';
    if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  char got = 0;
  ASSERT_EQ(::read(ready[0], &got, 1), 1);
  EXPECT_EQ(got, 'k');
  EXPECT_FALSE(mine.ClaimReading().held());
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_TRUE(mine.ClaimReading().held());
}

}  // namespace
}  // namespace nixo
