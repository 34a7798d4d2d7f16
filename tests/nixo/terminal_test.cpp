// The real nixo program in a tmux pane, as a user meets it: the main screen
// comes up, takes keys, and the exit leaves a shell that works.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "password/password_hash.h"
#include "paths/dos_path.h"
#include "process_stat.h"
#include "pty_terminal.h"
#include "shell_word.h"
#include "temp_desk.h"
#include "tmux_terminal.h"
#include "text/shell_words.h"

namespace nixo {
namespace {

const std::string kProgram = std::string(NIXO_BUILD_BIN_DIR) + "/nixo";

// A terminal emulator's environment: its type, and a UTF-8 locale.
std::vector<std::string> Utf8Environment(const testing::TempDesk& desk, const std::string& term) {
  return {"NIXO=" + desk.dir(), "TERM=" + term, "LANG=C.UTF-8", "HOME=/tmp"};
}

// From the main screen into the message form, each screen drawn in full.
void OpenTheForm(testing::PtyTerminal& nixo) {
  ASSERT_TRUE(nixo.WaitFor("Last Access")) << nixo.output();
  nixo.Settle();
  nixo.Send("T");
  ASSERT_TRUE(nixo.WaitFor("▒")) << nixo.output();
  nixo.Settle();
}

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
  if (!testing::HaveTmux()) GTEST_SKIP() << "no tmux here";
  ASSERT_EQ(::access(kProgram.c_str(), X_OK), 0) << kProgram;
  testing::TempDesk desk;

  testing::TmuxTerminal tmux(80, 25);
  const std::string run = Script(desk.dir(), "run.sh",
                                 "NIXO=" + desk.dir() + " " + kProgram + "\necho nixo-ended-$?\n");
  // Cooked mode with echo, and a shell that runs what is typed.
  const std::string check =
      Script(desk.dir(), "check.sh",
             "stty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e echo | tr '\\n' ' '\n"
             "echo usable-$((40+2))\n");
  tmux.Line("sh " + run);

  ASSERT_TRUE(tmux.WaitFor(" Last Access: ")) << tmux.Text();
  tmux.Keys("s");  // the gate asks for the password
  ASSERT_TRUE(tmux.WaitFor("Password:")) << tmux.Text();
  tmux.Keys("Enter");  // the empty primary password: the notice editor
  ASSERT_TRUE(tmux.WaitFor("Is at")) << tmux.Text();
  tmux.Keys("Enter Enter");  // both fields empty: still signed in
  ASSERT_TRUE(tmux.WaitFor("Is at", false, false)) << tmux.Text();
  tmux.Keys("Escape");

  ASSERT_TRUE(tmux.WaitFor("nixo-ended-0")) << tmux.Text();
  EXPECT_EQ(tmux.Text().find("Last Access"), std::string::npos) << "the screen was not cleared";
  tmux.Line("sh " + check);
  EXPECT_TRUE(tmux.WaitFor("icanon echo usable-42")) << tmux.Text();
  EXPECT_EQ(desk.Header().SignedOutWord(), 0);
}

// The terminal host writes only what changed, with the terminal's pen kept
// from one frame to the next: after the message form is drawn, with the
// cursor and its colours already in the first field, a character typed there
// costs its own byte on xterm-256color, where a repaint of the screen would
// cost thousands.
TEST(TerminalTest, ACharacterTypedIntoAFieldSendsOnlyTheChangedCell) {
  testing::DeskOptions options;
  options.realPictures = true;
  testing::TempDesk desk(options);
  testing::PtyTerminal nixo({kProgram}, Utf8Environment(desk, "xterm-256color"));
  ASSERT_NO_FATAL_FAILURE(OpenTheForm(nixo));
  // The first letter may come after a quiet second, and then with a move of
  // the cursor first; the next one, typed at once, comes alone.
  nixo.Send("j");
  ASSERT_TRUE(nixo.WaitFor("J")) << nixo.output();
  nixo.Mark();
  nixo.Send("o");
  ASSERT_TRUE(nixo.WaitFor("o")) << nixo.SinceMark();
  nixo.Settle();
  const std::string sent = nixo.SinceMark();
  EXPECT_EQ(sent, "o") << ::testing::PrintToString(sent);
  nixo.Send("\r\r\r\r\r\rC\x1b");  // the form cancelled, then the exit
  const int status = nixo.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Ctrl-L redraws the whole screen once, however many come together, and
// the key after them is taken as at any other time.
TEST(TerminalTest, ACtrlLFloodRedrawsOnceAndHoldsUpNoKey) {
  testing::DeskOptions options;
  options.realPictures = true;
  testing::TempDesk desk(options);
  testing::PtyTerminal nixo({kProgram}, Utf8Environment(desk, "xterm-256color"));
  ASSERT_NO_FATAL_FAILURE(OpenTheForm(nixo));
  nixo.Mark();
  nixo.Send("\f");
  ASSERT_TRUE(nixo.WaitFor("LEAVE A MESSAGE")) << nixo.SinceMark();
  nixo.Settle();
  const std::size_t redraw = nixo.SinceMark().size();
  EXPECT_GT(redraw, 1000u);  // the whole form
  nixo.Mark();
  nixo.Send(std::string(200, '\f') + "nz");
  ASSERT_TRUE(nixo.WaitFor("z")) << nixo.SinceMark();
  nixo.Settle();
  EXPECT_LT(nixo.SinceMark().size(), 2 * redraw) << "more than one redraw";
  // The two letters are in the field, and no Ctrl-L in between.
  nixo.Mark();
  nixo.Send("\f");
  EXPECT_TRUE(nixo.WaitFor("Nz")) << nixo.SinceMark();
  nixo.Settle();
  nixo.Send("\r\r\r\r\r\rC\x1b");  // the form cancelled, then the exit
  const int status = nixo.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A serial terminal sends XON and XOFF on its own: they are no keys on the
// main screen (no "Not a valid Selection") nor in the password box (the
// fresh desk's empty password still opens). On the Linux console, where NIXO
// switches no bracketed paste on, a typed paste mark is no paste: the key
// after it counts.
TEST(TerminalTest, XonAndXoffAreNoKeysAndATypedPasteMarkHoldsNoKeys) {
  testing::TempDesk desk;
  testing::PtyTerminal nixo({kProgram}, Utf8Environment(desk, "linux"));
  ASSERT_TRUE(nixo.WaitFor("Last Access")) << nixo.output();
  nixo.Settle();
  nixo.Mark();
  nixo.Send("\x11\x13\x13\x11");
  nixo.Settle(300);
  EXPECT_EQ(nixo.SinceMark().find("Not a valid Selection"), std::string::npos);
  nixo.Send("\x1b[200~x");
  ASSERT_TRUE(nixo.WaitFor("Not a valid Selection")) << nixo.SinceMark();
  nixo.Send("r");
  ASSERT_TRUE(nixo.WaitFor("Password:")) << nixo.SinceMark();
  nixo.Settle();
  nixo.Send("\x13\x11\r");
  EXPECT_TRUE(nixo.WaitFor("Data Base Contains No Messages")) << nixo.SinceMark();
}

// A serial terminal's environment: its type, and a locale that is not UTF-8.
std::vector<std::string> SerialEnvironment(const testing::TempDesk& desk, const std::string& term) {
  return {"NIXO=" + desk.dir(), "TERM=" + term, "LANG=C", "HOME=/tmp"};
}

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A line that tells no size (0 x 0) of a VT320: 24 lines from terminfo, and
// row 25 on its status line, written with the entry's tsl (the host-writable
// status line selected, made active, column 1) and left with its fsl; dsl
// switches it off at the end, the exit's, a SIGTERM's and a SIGQUIT's alike.
// Row 25 never goes to the main display.
TEST(TerminalTest, Vt320WithoutASizeShowsRow25OnItsStatusLine) {
  if (!testing::HaveTerminfo("vt320")) GTEST_SKIP() << "no terminfo entry for vt320";
  const std::string kToStatusLine = "\x1b[2$~\x1b[1$}\x1b[1`";
  const std::string kFromStatusLine = "\x1b[0$}";
  const std::string kStatusLineOff = "\x1b[0$~";
  const rlimit noCore{0, 0};
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &noCore), 0);
  for (const int signal : {0, SIGTERM, SIGQUIT}) {
    SCOPED_TRACE(signal == 0 ? "left by Esc" : ::strsignal(signal));
    testing::DeskOptions options;
    options.realPictures = true;
    testing::TempDesk desk(options);
    testing::PtyTerminal nixo({kProgram}, SerialEnvironment(desk, "vt320"), 0, 0);
    ASSERT_TRUE(nixo.WaitFor("Last Access")) << ::testing::PrintToString(nixo.output());
    nixo.Settle();
    const std::string shown = nixo.output();
    const std::size_t to = shown.rfind(kToStatusLine);
    ASSERT_NE(to, std::string::npos) << ::testing::PrintToString(shown);
    const std::size_t from = shown.find(kFromStatusLine, to);
    ASSERT_NE(from, std::string::npos) << ::testing::PrintToString(shown.substr(to));
    EXPECT_NE(shown.substr(to, from - to).find("Last Access: 12:00AM Saturday  December 30, 1899"),
              std::string::npos)
        << ::testing::PrintToString(shown.substr(to, from - to));
    EXPECT_EQ(shown.find("\x1b[25;"), std::string::npos) << "row 25 addressed on the main display";

    if (signal != 0) {
      ::kill(nixo.pid(), signal);
    } else {
      nixo.Send("\x1b");
    }
    const int status = nixo.Wait();
    EXPECT_TRUE(signal != 0 ? WIFSIGNALED(status) && WTERMSIG(status) == signal
                            : WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << status;
    const std::string all = nixo.output();
    const std::size_t off = all.rfind(kStatusLineOff);
    EXPECT_TRUE(off != std::string::npos && off > all.rfind(kFromStatusLine))
        << "the status line left on: " << ::testing::PrintToString(all.substr(from));
    EXPECT_TRUE(std::all_of(all.begin(), all.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
  }
}

// A start-up failure is told once where standard error is the terminal (a
// shell), in one line; where standard error goes elsewhere (the kiosk's
// journal), there in one line and on the terminal as well, broken at blanks
// into lines of at most 80 columns, so the visitor does not face a blank
// screen.
TEST(TerminalTest, StartupFailuresAreToldOnTheTerminalAndOnStandardError) {
  const struct {
    const char* name;
    const char* term;
    int size;  // rows and columns alike: 0 for a line that tells no size
    bool damaged;
    std::string says;
  } kFailures[] = {
      {"a 24-line terminal of a fixed size", "vt220", 0, false,
       "nixo: NIXO needs 25 rows; this terminal tells no size, and TERM=vt220 has 24. Use a "
       "25-line terminal (the TTYRows=25 drop-in), a VT320-class terminal (TERM=vt320), or a "
       "terminal emulator."},
      {"a damaged data file", "xterm", 25, true, "the file is shorter than one record (302 bytes)"},
  };
  for (const auto& f : kFailures) {
    for (const bool apart : {false, true}) {
      SCOPED_TRACE(std::string(f.name) + (apart ? ", standard error apart" : ""));
      if (!testing::HaveTerminfo(f.term)) continue;
      testing::TempDesk desk;
      if (f.damaged) {
        std::vector<std::uint8_t> bytes = desk.FileBytes();
        bytes.resize(302);
        desk.SetFileBytes(bytes);
      }
      const std::string errors = apart ? desk.dir() + "/stderr" : "";
      testing::PtyTerminal nixo({kProgram}, SerialEnvironment(desk, f.term), f.size,
                                f.size == 0 ? 0 : 80, errors);
      const int status = nixo.Wait();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
      std::string terminal = nixo.output();
      const std::size_t start = terminal.find("nixo: ");
      ASSERT_NE(start, std::string::npos) << ::testing::PrintToString(terminal);
      terminal.erase(0, start);
      if (!apart) {
        EXPECT_EQ(Count(terminal, "nixo: "), 1u) << ::testing::PrintToString(terminal);
        EXPECT_NE(terminal.find(f.says), std::string::npos) << ::testing::PrintToString(terminal);
        continue;
      }
      const std::string journal = FileText(errors);
      EXPECT_NE(journal.find(f.says), std::string::npos) << journal;
      EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 1) << journal;
      // The terminal's lines (the line ends as the terminal sent them on).
      std::string joined;
      std::istringstream lines(terminal);
      for (std::string line; std::getline(lines, line);) {
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        EXPECT_LE(line.size(), 80u) << line;
        joined += (joined.empty() ? "" : " ") + line;
      }
      EXPECT_EQ(joined + "\n", journal);
    }
  }
}

// A desk named to drive a terminal: NIXO's start-up failure shows the name
// escaped, in the journal and on the terminal alike, and the mending
// command of a refusal pastes into bash as the very path.
TEST(TerminalTest, AStartupFailureEscapesTheDesksNameAndItsMendPastes) {
  if (!testing::HaveTerminfo("xterm")) GTEST_SKIP() << "no terminfo entry for xterm";
  for (const char* name : testing::kControlledNames) {
    SCOPED_TRACE(Visible(name));
    testing::TempDesk desk(testing::DeskOptions{.folderName = name});
    const std::string dir = desk.dir();
    const std::vector<std::uint8_t> fresh = desk.FileBytes();
    const struct {
      const char* what;
      std::function<void()> spoil;
      std::string says, mendsPath;  // mendsPath "": no mending command
    } cases[] = {
        {"damaged",
         [&] {
           std::vector<std::uint8_t> bytes = fresh;
           bytes.resize(302);
           desk.SetFileBytes(bytes);
         },
         "nixo: " + Visible(dir) + "/NIXO.DB: the file is shorter than one record", ""},
        {"open folder", [&] { ::chmod(dir.c_str(), 0777); },
         "nixo: " + Visible(dir) + ": group or others may write to the desk folder", dir},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      c.spoil();
      const std::string errors = dir + "/../stderr";
      testing::PtyTerminal nixo({kProgram}, SerialEnvironment(desk, "xterm"), 25, 80, errors);
      const int status = nixo.Wait();
      ::chmod(dir.c_str(), 0700);
      desk.SetFileBytes(fresh);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
      testing::ExpectToldSafely(FileText(errors), c.says, c.mendsPath);
      // What comes after the terminal was given back: the failure alone.
      const std::size_t start = nixo.output().find("nixo: ");
      ASSERT_NE(start, std::string::npos) << Visible(nixo.output());
      const std::string told = nixo.output().substr(start);
      EXPECT_FALSE(testing::DrivesTheTerminal(told, "\r\n")) << Visible(told);
    }
  }
}

// SIGTERM and SIGHUP are taken in every wait at once: the title's pause, the
// main screen's wait for a key, a notice's pause, the idle banner's steps.
// NIXO gives the terminal back and then ends by that very signal, so that a
// service manager counts the stop as clean; nothing after the wait is drawn
// and the data file is as it was.
TEST(TerminalTest, SigtermAndSighupEndEveryWaitCleanlyByTheSignal) {
  const struct {
    const char* wait;
    int signal;
    const char* keys;   // typed once the main screen is up
    const char* shown;  // the wait is under way
    const char* never;  // what follows the wait, never drawn
  } kWaits[] = {
      {"the title", SIGTERM, nullptr, "Desk-side message taker", "Last Access"},
      {"the main screen", SIGHUP, nullptr, "Last Access", "Velmora"},
      {"a notice", SIGHUP, "x", "Not a valid Selection", "Selection"},
      {"the idle banner", SIGTERM, nullptr, "Velmora", nullptr},
  };
  for (const auto& w : kWaits) {
    SCOPED_TRACE(w.wait);
    testing::DeskOptions options;
    options.realPictures = true;
    testing::TempDesk desk(options);
    const std::vector<std::uint8_t> before = desk.FileBytes();
    testing::PtyTerminal nixo({kProgram}, Utf8Environment(desk, "xterm"));
    if (w.keys != nullptr) {
      ASSERT_TRUE(nixo.WaitFor("Last Access")) << nixo.output();
      nixo.Settle();
      nixo.Send(w.keys);
    }
    ASSERT_TRUE(nixo.WaitFor(w.shown)) << nixo.output();
    nixo.Mark();
    ASSERT_EQ(::kill(nixo.pid(), w.signal), 0);
    const int status = nixo.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == w.signal) << status;
    if (w.never != nullptr) {
      EXPECT_EQ(nixo.SinceMark().find(w.never), std::string::npos) << nixo.SinceMark();
    }
    const tcflag_t cooked = ICANON | ECHO | ISIG;
    EXPECT_EQ(nixo.Modes().c_lflag & cooked, nixo.StartModes().c_lflag & cooked);
    EXPECT_EQ(desk.FileBytes(), before);
  }
}

// A serial line that flow control holds (the terminal has sent XOFF) takes
// no byte: NIXO, with a screen to write, still ends by SIGTERM, and gives the
// terminal its modes back, rather than waiting for the line.
TEST(TerminalTest, SigtermEndsNixoOnALineThatFlowControlHolds) {
  testing::TempDesk desk;
  testing::PtyTerminal nixo({kProgram}, SerialEnvironment(desk, "vt220"));
  ASSERT_TRUE(nixo.WaitFor("Last Access")) << nixo.output();
  nixo.Settle();
  ASSERT_EQ(::tcflow(nixo.slave(), TCOOFF), 0);
  nixo.Send("x");  // "Not a valid Selection", which cannot go out
  nixo.Settle(300);
  ASSERT_EQ(::kill(nixo.pid(), SIGTERM), 0);
  const int status = nixo.Wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  const tcflag_t cooked = ICANON | ECHO | ISIG;
  EXPECT_EQ(nixo.Modes().c_lflag & cooked, nixo.StartModes().c_lflag & cooked);
  ::tcflow(nixo.slave(), TCOON);
}

// The modes that matter to a shell: the flags and the read's counts.
bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// Every other signal whose default action ends NIXO, sent from outside
// (NIXO reads Ctrl-C and Ctrl-\ as keys, so these come from kill), and a
// crash's SIGSEGV and SIGABRT: NIXO gives the terminal back exactly as
// SIGTERM's clean end does (default rendition, cursor shown, paste off,
// the main screen, cleared) with the modes found at the start, and then
// ends by that signal, core and all.
TEST(TerminalTest, EverySignalThatEndsNixoGivesTheTerminalBackFirst) {
  // No core files left behind by the signals that dump one.
  const rlimit noCore{0, 0};
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &noCore), 0);
  std::vector<int> signals = {SIGTERM, SIGINT, SIGQUIT, SIGPIPE, SIGABRT, SIGUSR1, SIGALRM};
#if !defined(__SANITIZE_ADDRESS__)
  signals.push_back(SIGSEGV);  // the address sanitizer's handler reports it in its own way
#endif
  std::string wayBack;  // what SIGTERM's end writes
  for (const int signal : signals) {
    SCOPED_TRACE(::strsignal(signal));
    testing::TempDesk desk;
    testing::PtyTerminal nixo({kProgram}, Utf8Environment(desk, "xterm"));
    ASSERT_TRUE(nixo.WaitFor("Last Access")) << nixo.output();
    nixo.Settle();
    nixo.Mark();
    ASSERT_EQ(::kill(nixo.pid(), signal), 0);
    const int status = nixo.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_TRUE(SameModes(nixo.Modes(), nixo.StartModes()));
    if (signal == SIGTERM) {
      wayBack = nixo.SinceMark();
      for (const char* part : {"\x1b[?25h", "\x1b[?2004l", "\x1b[?1049l"}) {
        EXPECT_NE(wayBack.find(part), std::string::npos) << ::testing::PrintToString(wayBack);
      }
    } else {
      EXPECT_EQ(nixo.SinceMark(), wayBack);
    }
  }
}

// The pseudo-terminal's new size: the kernel tells the program by SIGWINCH.
void ResizeTerminal(const testing::PtyTerminal& terminal, int rows, int columns) {
  const winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
  ::ioctl(terminal.slave(), TIOCSWINSZ, &size);
}

// A notice set from elsewhere while the window is too small for the main
// screen: the desk's change is taken, NIXO goes on waiting in the kernel
// (with a busy loop it would use the whole second of CPU), and once the
// window is large enough again the notice shows.
TEST(TerminalTest, ADeskChangeWhileTheWindowIsTooSmallCostsNoCpu) {
  testing::TempDesk desk;
  testing::PtyTerminal nixo({kProgram}, Utf8Environment(desk, "xterm"));
  ASSERT_TRUE(nixo.WaitFor("Last Access")) << nixo.output();
  nixo.Settle();
  ResizeTerminal(nixo, 20, 70);
  ASSERT_TRUE(nixo.WaitFor("this one is 70 x 20.")) << nixo.output();
  const std::string notice = std::string(NIXO_BUILD_BIN_DIR) + "/nixo-notice --is-at Upstairs " +
                             testing::ShellQuote(desk.dir());
  ASSERT_EQ(std::system(notice.c_str()), 0);
  nixo.Settle(300);

  const long before = testing::CpuTicks(nixo.pid());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long used = testing::CpuTicks(nixo.pid()) - before;
  const long perSecond = ::sysconf(_SC_CLK_TCK);
  EXPECT_LT(used, perSecond / 4) << used << " ticks of CPU in one second";

  nixo.Mark();
  ResizeTerminal(nixo, 25, 80);
  EXPECT_TRUE(nixo.WaitFor("Upstairs")) << nixo.SinceMark();
}

// Three wrong passwords typed in three NIXO processes on one desk, within a
// minute, lock all three: each counts the failures of the others, from the
// file's header, and the others' main screens report the failure.
TEST(TerminalTest, ThreeWrongPasswordsInThreeSessionsLockAllThree) {
  testing::TempDesk desk;
  HeaderRecord h = desk.Header();
  h.SetPrimaryPassword(HashPassword("SECRET"));
  desk.WriteHeader(h);
  const std::vector<std::string> environment = Utf8Environment(desk, "xterm-256color");
  std::vector<std::unique_ptr<testing::PtyTerminal>> sessions;
  for (int i = 0; i < 3; ++i) {
    sessions.push_back(std::make_unique<testing::PtyTerminal>(std::vector<std::string>{kProgram},
                                                              environment));
  }
  for (auto& session : sessions) ASSERT_TRUE(session->WaitFor("Last Access")) << session->output();
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    testing::PtyTerminal& session = *sessions[i];
    session.Settle();
    session.Send("r");
    ASSERT_TRUE(session.WaitFor("Password:")) << session.output();
    session.Settle();
    session.Send("WRONG\r");
    ASSERT_TRUE(session.WaitFor(i < 2 ? "Invalid Password!" : "Password Failure - Access Denied."))
        << i;
  }
  EXPECT_TRUE(desk.Header().AccessFailed());
  for (auto& session : sessions) {
    // Back on the main screen, each reports the failure, and refuses R.
    ASSERT_TRUE(session->WaitFor("Password Failure:")) << session->output();
    session->Settle();
    session->Send("r");
    EXPECT_TRUE(session->WaitFor("Option not available.")) << session->output();
  }
  for (auto& session : sessions) {
    session->Settle(1200);
    session->Send("\x1b");
    EXPECT_EQ(session->Wait(), 0);
  }
}

}  // namespace
}  // namespace nixo
