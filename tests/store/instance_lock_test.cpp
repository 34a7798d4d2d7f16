#include "store/instance_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "temp_desk.h"

namespace nixo {
namespace {

using testing::TempDesk;

TEST(InstanceLockTest, ASecondLockOnTheSameDeskIsRefusedUntilTheFirstEnds) {
  TempDesk desk;
  std::optional<InstanceLock> first;
  first.emplace(desk.DataDir());
  EXPECT_EQ(first->name(), desk.DataDir() + "\\NIXO.LCK");
  struct stat st{};
  ASSERT_EQ(::stat((desk.dir() + "/NIXO.LCK").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  try {
    InstanceLock second(desk.DataDir());
    ADD_FAILURE() << "no error";
  } catch (const AlreadyRunning& e) {
    EXPECT_EQ(std::string(e.what()), "NIXO is already running on " + desk.DataDir() +
                                         " (lock file " + desk.DataDir() + "\\NIXO.LCK)");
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
  EXPECT_THROW(InstanceLock{desk.DataDir()}, AlreadyRunning);

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_NO_THROW(InstanceLock{desk.DataDir()});
}

TEST(InstanceLockTest, AMissingDeskIsAPlainError) {
  try {
    InstanceLock lock("/nonexistent/desk");
    ADD_FAILURE() << "no error";
  } catch (const AlreadyRunning&) {
    ADD_FAILURE() << "reported as running";
  } catch (const StoreError& e) {
    EXPECT_EQ(std::string(e.what()),
              "/nonexistent/desk\\NIXO.LCK: cannot open the lock file: No such file or directory");
  }
}

}  // namespace
}  // namespace nixo
