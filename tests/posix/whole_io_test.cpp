#include "posix/whole_io.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace nixo {
namespace {

std::atomic<int> gInterruptions{0};

void CountInterruption(int) { ++gInterruptions; }

// SIGUSR1 interrupts a blocked read or write of this process (no
// SA_RESTART) for as long as it lives.
class Interruptions {
 public:
  Interruptions() {
    struct sigaction action{};
    action.sa_handler = CountInterruption;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR1, &action, &saved_);
    gInterruptions = 0;
  }
  ~Interruptions() { ::sigaction(SIGUSR1, &saved_, nullptr); }

  // Signals `thread` now and then until `done`.
  static void Pester(pthread_t thread, const std::atomic<bool>& done) {
    while (!done) {
      ::pthread_kill(thread, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

 private:
  struct sigaction saved_{};
};

struct Pipe {
  int ends[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0); }
  ~Pipe() {
    for (int fd : ends) {
      if (fd >= 0) ::close(fd);
    }
  }
  void CloseWriteEnd() {
    ::close(ends[1]);
    ends[1] = -1;
  }
};

// Waits (up to ten seconds) until a signal has interrupted this process, so
// that a test's other end moves only once its reader or writer, blocked on
// the pipe, has been interrupted at least once.
void AwaitInterruption() {
  for (int i = 0; i < 10000 && gInterruptions.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::string Pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 23);
  return text;
}

// The bytes come in dribbles, the reader is interrupted meanwhile: it gets
// them all, and a read past the end gets what there was.
TEST(WholeIoTest, ReadAllTakesShortCountsAndSignalsUntilTheEnd) {
  Interruptions interruptions;
  Pipe pipe;
  const std::string sent = Pattern(4000);
  std::atomic<bool> done{false};
  std::thread pester(Interruptions::Pester, ::pthread_self(), std::cref(done));
  std::thread writer([&] {
    AwaitInterruption();
    for (std::size_t at = 0; at < sent.size(); at += 500) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      EXPECT_EQ(::write(pipe.ends[1], sent.data() + at, 500), 500);
    }
    pipe.CloseWriteEnd();
  });
  std::string got(sent.size() + 100, '\0');
  const long long n = ReadAll(pipe.ends[0], got.data(), got.size());
  writer.join();
  done = true;
  pester.join();
  ASSERT_EQ(n, static_cast<long long>(sent.size()));
  got.resize(sent.size());
  EXPECT_EQ(got, sent);
  EXPECT_GT(gInterruptions.load(), 0);
}

// More than a pipe holds, written while the writer is interrupted: a write
// cut short by a signal returns part of it, and the rest still goes.
TEST(WholeIoTest, WriteAllCarriesOnPastSignalsAndShortCounts) {
  Interruptions interruptions;
  Pipe pipe;
  const std::string sent = Pattern(1 << 20);
  std::string got;
  std::thread reader([&] {
    AwaitInterruption();
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::read(pipe.ends[0], chunk, sizeof chunk);
      if (n <= 0) return;
      got.append(chunk, static_cast<std::size_t>(n));
    }
  });
  std::atomic<bool> done{false};
  std::thread pester(Interruptions::Pester, ::pthread_self(), std::cref(done));
  const bool wrote = WriteAll(pipe.ends[1], sent);
  done = true;
  pester.join();
  pipe.CloseWriteEnd();
  reader.join();
  EXPECT_TRUE(wrote);
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent);
  EXPECT_GT(gInterruptions.load(), 0);
}

TEST(WholeIoTest, AtAnOffsetTheFilePositionStaysAndFailuresTellErrno) {
  char path[] = "/tmp/nixo_whole_io_XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::unlink(path);
  EXPECT_TRUE(WriteAllAt(fd, std::string_view("0123456789"), 0));
  EXPECT_TRUE(WriteAllAt(fd, std::string_view("ab"), 4));
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
  char bytes[8] = {};
  EXPECT_EQ(ReadAllAt(fd, bytes, sizeof bytes, 3), 7);  // fewer only at the end
  EXPECT_EQ(std::string(bytes, 7), "3ab6789");
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
  ::close(fd);

  errno = 0;
  EXPECT_EQ(ReadAll(fd, bytes, sizeof bytes), -1);
  EXPECT_EQ(errno, EBADF);
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full >= 0) {
    errno = 0;
    EXPECT_FALSE(WriteAll(full, std::string_view("x")));
    EXPECT_EQ(errno, ENOSPC);
    ::close(full);
  }
}

}  // namespace
}  // namespace nixo
