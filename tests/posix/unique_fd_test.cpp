#include "posix/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "posix/unique_iconv.h"

namespace nixo {
namespace {

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int OpenNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(UniqueFdTest, ClosesWhenItGoesAndOnlyWhatItHolds) {
  int fd = -1;
  {
    UniqueFd owner(OpenNull());
    fd = owner.get();
    ASSERT_TRUE(owner);
    EXPECT_TRUE(IsOpen(fd));
  }
  EXPECT_FALSE(IsOpen(fd));
  EXPECT_FALSE(UniqueFd());
  EXPECT_FALSE(UniqueFd(-1));
}

TEST(UniqueFdTest, MovesLeaveOneOwnerThatClosesOnce) {
  UniqueFd first(OpenNull());
  const int fd = first.get();
  UniqueFd second(std::move(first));
  EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): the moved-from owner holds nothing
  EXPECT_EQ(second.get(), fd);
  { UniqueFd gone(std::move(first)); }  // the empty one closes nothing
  EXPECT_TRUE(IsOpen(fd));

  UniqueFd third(OpenNull());
  const int other = third.get();
  third = std::move(second);  // what third held is closed, fd is its now
  EXPECT_FALSE(IsOpen(other));
  EXPECT_EQ(third.get(), fd);
  third = std::move(third);
  EXPECT_TRUE(IsOpen(fd));
}

TEST(UniqueFdTest, ReleaseGivesUpResetClosesAndErrnoStays) {
  UniqueFd owner(OpenNull());
  const int fd = owner.release();
  EXPECT_FALSE(owner);
  EXPECT_TRUE(IsOpen(fd));
  owner.reset(fd);
  owner.reset(fd);  // the same descriptor again is kept, not closed
  EXPECT_TRUE(IsOpen(fd));

  errno = ENOSPC;
  owner.reset();
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_FALSE(IsOpen(fd));

  UniqueFd closed(OpenNull());
  const int again = closed.get();
  EXPECT_EQ(closed.close(), 0);
  EXPECT_FALSE(closed);
  EXPECT_FALSE(IsOpen(again));
  EXPECT_EQ(closed.close(), 0);
}

// A failed open is no converter; a converter moves, and works where it went.
TEST(UniqueIconvTest, AFailedOpenIsNoneAndAConverterMoves) {
  EXPECT_FALSE(UniqueIconv());
  EXPECT_FALSE(UniqueIconv(::iconv_open("WCHAR_T", "NO-SUCH-CHARACTER-SET")));
  UniqueIconv latin(::iconv_open("UTF-8", "ISO-8859-1"));
  ASSERT_TRUE(latin);
  UniqueIconv moved(std::move(latin));
  EXPECT_FALSE(latin);  // NOLINT(bugprone-use-after-move)
  char in[] = "\xE9";
  char out[4] = {};
  char* from = in;
  char* to = out;
  std::size_t inLeft = 1, outLeft = sizeof out;
  ASSERT_NE(::iconv(moved.get(), &from, &inLeft, &to, &outLeft), static_cast<std::size_t>(-1));
  EXPECT_EQ(std::string(out, sizeof out - outLeft), "\xC3\xA9");
}

}  // namespace
}  // namespace nixo
