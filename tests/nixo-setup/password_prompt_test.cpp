// nixo-setup asking for the primary password on a terminal (a pseudo-terminal
// of its own): what is typed is never shown, the two entries must agree, and
// the field stored is what NIXO's own entry of the same keys would match.
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "password/password_hash.h"
#include "pty_terminal.h"
#include "store/records.h"

namespace nixo {
namespace {

namespace fs = std::filesystem;

const char* const kFirst = "Primary password of the desk";
const char* const kAgain = "The same again: ";

// nixo-setup on a terminal of its own, asking for the password of a new desk.
class OnTerminal : public testing::PtyTerminal {
 public:
  explicit OnTerminal(const std::string& desk)
      : PtyTerminal({NIXO_SETUP_PROGRAM, "--owner", "Ann", desk}) {}

  // Each entry typed at its prompt: the first one's, then the one asking
  // for the same again, in turn.
  void TypeEntries(const std::vector<std::string>& entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      ASSERT_TRUE(WaitFor(i % 2 == 0 ? kFirst : kAgain)) << output();
      Send(entries[i]);
    }
  }
};

std::string PrimaryField(const std::string& desk) {
  std::ifstream in(desk + "/NIXO.DB", std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  if (bytes.size() < 303u) return "(no data file)";
  HeaderRecord h;
  std::copy(bytes.begin(), bytes.begin() + 303, h.bytes.begin());
  return h.PrimaryPassword();
}

class PasswordPromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "nixo-prompt-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string Desk() const { return root_ + "/desk"; }
  std::string root_;
};

TEST_F(PasswordPromptTest, StoresWhatNixosEntryOfTheSameKeysMatches) {
  struct Case {
    const char* what;
    std::vector<std::string> entries;  // each sent once its prompt shows
    std::string password;              // as NIXO's entry hands it to the check
    const char* said;
  };
  const std::vector<Case> cases = {
      {"letters upper-cased", {"Secret\r", "sECRET\r"}, "SECRET", "set up"},
      {"Backspace and a cursor key are keys of the password",
       {"ab\x7f\x1b[A\r", "AB\b\x1bOA\r"}, std::string("AB\b\0H", 5), "set up"},
      {"XON and XOFF are no keys of the password", {"a\x13" "b\x11\r", "AB\r"}, "AB", "set up"},
      {"the 20th key ends the entry, the keys after it are dropped",
       {"abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRST"}, "ABCDEFGHIJKLMNOPQRST",
       "the most a password holds"},
      {"entries that differ are asked again", {"one\r", "two\r", "x\r", "x\r"}, "X", "differ; once more"},
      {"Enter twice: empty, with a warning", {"\r", "\r"}, "",
       "warning: no primary password, so anyone at the desk can read the messages"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OnTerminal t(Desk());
    ASSERT_NO_FATAL_FAILURE(t.TypeEntries(c.entries));
    const int status = t.Wait();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << t.output();
    EXPECT_NE(t.output().find(c.said), std::string::npos) << t.output();
    EXPECT_EQ(t.output().find("ecret"), std::string::npos) << "echoed: " << t.output();
    EXPECT_EQ(t.output().find("ECRET"), std::string::npos) << "echoed: " << t.output();
    const std::string field = PrimaryField(Desk());
    EXPECT_TRUE(PasswordMatches(c.password, field)) << field;
    EXPECT_EQ(PasswordMatches("", field), c.password.empty());
    fs::remove_all(Desk());
  }
}

TEST_F(PasswordPromptTest, GivingUpWritesNothingAndGivesTheTerminalBack) {
  struct Case {
    const char* what;
    std::vector<std::string> entries;
    bool bySignal;
  };
  const std::vector<Case> cases = {
      {"three pairs that differ", {"a\r", "b\r", "a\r", "b\r", "a\r", "b\r"}, false},
      {"Ctrl-C", {"ab\x03"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OnTerminal t(Desk());
    ASSERT_NO_FATAL_FAILURE(t.TypeEntries(c.entries));
    ASSERT_TRUE(t.WaitFor("nothing was written")) << t.output();
    // The terminal echoes and edits lines again before the program ends.
    const termios mode = t.Modes();
    EXPECT_TRUE(mode.c_lflag & ECHO);
    EXPECT_TRUE(mode.c_lflag & ICANON);
    const int status = t.Wait();
    if (c.bySignal) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    }
    EXPECT_FALSE(fs::exists(Desk()));
  }
}

}  // namespace
}  // namespace nixo
