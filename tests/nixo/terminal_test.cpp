// The real nixo program in a tmux pane, as a user meets it: the main screen
// comes up, takes keys, and the exit leaves a shell that works.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "temp_desk.h"

namespace nixo {
namespace {

// A tmux server of this test's own, on its own socket.
class Tmux {
 public:
  // `config` is read when the server starts.
  explicit Tmux(std::string config)
      : socket_("nixo-test-" + std::to_string(::getpid())), config_(std::move(config)) {}
  ~Tmux() { Run("kill-server 2>/dev/null"); }

  int Run(const std::string& args) const {
    return std::system(("tmux -L " + socket_ + " -f " + config_ + " " + args).c_str());
  }
  void Send(const std::string& keys) const { Run("send-keys -t nixo " + keys); }

  std::string Capture() const {
    std::string out;
    FILE* p = ::popen(("tmux -L " + socket_ + " capture-pane -p -t nixo").c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
  }

  // Waits (up to 20 s of a busy machine) until the pane shows `text`, or
  // with `shown` false until it no longer does.
  bool WaitFor(const std::string& text, bool shown = true) const {
    for (int i = 0; i < 200; ++i) {
      if ((Capture().find(text) != std::string::npos) == shown) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

 private:
  std::string socket_;
  std::string config_;
};

// A shell script in `dir`, so that what the pane runs needs no quoting here.
std::string Script(const std::string& dir, const std::string& name, const std::string& body) {
  const std::string path = dir + "/" + name;
  FILE* f = std::fopen(path.c_str(), "w");
  if (f != nullptr) {
    std::fputs(body.c_str(), f);
    std::fclose(f);
  }
  return path;
}

TEST(TerminalTest, MainScreenTakesKeysAndTheExitLeavesAUsableShell) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux here";
  const std::string program = std::string(NIXO_BUILD_BIN_DIR) + "/nixo";
  ASSERT_EQ(::access(program.c_str(), X_OK), 0) << program;
  testing::TempDesk desk;

  // No status line: the pane is the whole 80 x 25 window.
  Tmux tmux(Script(desk.dir(), "tmux.conf", "set -g status off\n"));
  ASSERT_EQ(tmux.Run("new-session -d -s nixo -x 80 -y 25 'env PS1=\"$ \" sh'"), 0);
  const std::string run = Script(desk.dir(), "run.sh",
                                 "NIXO=" + desk.dir() + " " + program + "\necho nixo-ended-$?\n");
  // Cooked mode with echo, and a shell that runs what is typed.
  const std::string check =
      Script(desk.dir(), "check.sh",
             "stty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e echo | tr '\\n' ' '\n"
             "echo usable-$((40+2))\n");
  tmux.Send("'sh " + run + "' Enter");

  ASSERT_TRUE(tmux.WaitFor(" Last Access: ")) << tmux.Capture();
  tmux.Send("s");  // the gate asks for the password
  ASSERT_TRUE(tmux.WaitFor("Password:")) << tmux.Capture();
  tmux.Send("Enter");  // the empty primary password: the notice editor
  ASSERT_TRUE(tmux.WaitFor("Is at")) << tmux.Capture();
  tmux.Send("Enter Enter");  // both fields empty: still signed in
  ASSERT_TRUE(tmux.WaitFor("Is at", false)) << tmux.Capture();
  tmux.Send("Escape");

  ASSERT_TRUE(tmux.WaitFor("nixo-ended-0")) << tmux.Capture();
  EXPECT_EQ(tmux.Capture().find("Last Access"), std::string::npos) << "the screen was not cleared";
  tmux.Send("'sh " + check + "' Enter");
  EXPECT_TRUE(tmux.WaitFor("icanon echo usable-42")) << tmux.Capture();
  EXPECT_EQ(desk.Header().SignedOut(), 0);
}

}  // namespace
}  // namespace nixo
