// nixo-read --follow as a program: its output through a pipe while the desk
// changes underneath, and how it ends.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "store/message_file.h"
#include "store/text_scrambler.h"
#include "temp_desk.h"

namespace nixo::testing {
namespace {

// nixo-read with its standard output on a pipe this side reads (and its
// standard error too, when `withErrors`).
class Following {
 public:
  explicit Following(std::vector<std::string> args, bool withErrors = false) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      if (withErrors) ::dup2(out[1], 2);
      ::close(out[0]);
      ::close(out[1]);
      std::vector<char*> argv;
      std::string program = std::string(NIXO_BUILD_BIN_DIR) + "/nixo-read";
      argv.push_back(program.data());
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::setenv("TZ", "UTC0", 1);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
  }
  ~Following() {
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // What has come so far, waiting (at most a few seconds) until it holds
  // `text`.
  const std::string& AwaitText(const std::string& text) {
    for (int tries = 0; tries < 100 && got_.find(text) == std::string::npos; ++tries) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) break;
      got_.append(buffer, static_cast<std::size_t>(n));
    }
    return got_;
  }
  void CloseOutput() {
    ::close(out_);
    out_ = -1;
  }
  // The wait status once it has ended (at most a few seconds).
  int Ended() {
    int status = -1;
    for (int tries = 0; tries < 100; ++tries) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return status;
      }
      ::usleep(50'000);
    }
    return -1;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string got_;
};

// Takes a message as NIXO does, in place (the test desk's own appending
// rewrites the whole file).
void Accept(const TempDesk& temp, const std::string& from) {
  MessageFile nixo(temp.DataDir());
  nixo.Open();
  HeaderRecord header = nixo.ReadHeader();
  MessageRecord message;
  message.SetItem(1, TextScrambler::Scramble(from));
  for (ItemNumber n : kItemNumbers) {
    if (n != 1) message.SetItem(n, TextScrambler::Scramble(""));
  }
  message.SetStatus(kStatusNew);
  nixo.AddMessage(header, message);
}

void RemoveDeleted(const TempDesk& temp) {
  MessageFile nixo(temp.DataDir());
  nixo.Open();
  HeaderRecord header = nixo.ReadHeader();
  nixo.RemoveDeletedMessages(header);
}

TEST(FollowTest, EachMessageOnceThroughARemovalAndSigtermEndsIt) {
  TempDesk temp;
  temp.AppendMessage({"Ann"}, kStatusRead);
  temp.AppendMessage({"Bob"}, kStatusDeleted);
  Following follow({"--json", "--follow", temp.dir()});
  EXPECT_NE(follow.AwaitText("\"from\":\"Bob\"").find("\"number\":1,\"status\":\"read\""),
            std::string::npos);

  Accept(temp, "Cid");
  EXPECT_NE(follow.AwaitText("Cid").find("\"number\":3,\"status\":\"new\""), std::string::npos);
  // The removal renames a new file in: Ann and Cid are not told again, Dee
  // is, with the number the reading screen gives her now.
  RemoveDeleted(temp);
  Accept(temp, "Dee");
  const std::string all = follow.AwaitText("Dee");
  EXPECT_NE(all.find("\"number\":3,\"status\":\"new\",\"time\""), all.rfind("\"number\":3"));
  for (const char* name : {"Ann", "Bob", "Cid", "Dee"})
    EXPECT_EQ(all.find(name), all.rfind(name)) << name << " twice in " << all;

  ::kill(follow.pid(), SIGTERM);
  const int status = follow.Ended();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(FollowTest, OnlyNewBlocksAndAClosedPipeOrSigintEndIt) {
  TempDesk temp;
  temp.AppendMessage({"Ann"}, kStatusRead);
  temp.AppendMessage({"Bob"});
  {
    Following follow({"--new", "--follow", temp.dir()});
    follow.AwaitText("Bob");
    Accept(temp, "Cid");
    const std::string got = follow.AwaitText("Name:       Cid");
    EXPECT_EQ(got.find("Ann"), std::string::npos);
    EXPECT_EQ(got.rfind("Message 2 of 2: new\n", 0), 0u) << got;
    EXPECT_NE(got.find("Urgent?\n\nMessage 3 of 3: new\n"), std::string::npos) << got;
    follow.CloseOutput();
    Accept(temp, "Dee");
    const int status = follow.Ended();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  Following follow({"--follow", temp.dir()});
  follow.AwaitText("Cid");
  ::kill(follow.pid(), SIGINT);
  const int status = follow.Ended();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(FollowTest, AMovedDeskEndsItWithAnError) {
  TempDesk temp;
  Following follow({"--follow", temp.dir()});
  ::usleep(200'000);  // let it start watching
  const std::string moved = temp.dir() + ".moved";
  ASSERT_EQ(::rename(temp.dir().c_str(), moved.c_str()), 0);
  const int status = follow.Ended();
  ::rename(moved.c_str(), temp.dir().c_str());
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

// A second file of the data file's name in another case, planted while it
// follows: which one is meant cannot be told, and nixo-read ends saying so.
TEST(FollowTest, AFileOfTheSameNameInAnotherCaseEndsItWithAnError) {
  TempDesk temp;
  const std::string lower = temp.dir() + "/nixo.db";
  ASSERT_EQ(::rename((temp.dir() + "/NIXO.DB").c_str(), lower.c_str()), 0);
  Following follow({"--follow", temp.dir()}, /*withErrors=*/true);
  ::usleep(200'000);  // let it start watching
  std::filesystem::copy_file(lower, temp.dir() + "/Nixo.Db");
  const std::string told = follow.AwaitText("keep one");
  EXPECT_NE(told.find("nixo-read: " + temp.dir() +
                      "/NIXO.DB: Nixo.Db and nixo.db differ only in case; keep one\n"),
            std::string::npos)
      << told;
  const int status = follow.Ended();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
}  // namespace nixo::testing
