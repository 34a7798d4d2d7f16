// The pause after the bell. A terminal in its usual line mode hands over
// nothing until Enter, so for the length of the pause it is put in character
// mode without echo: a single keystroke ends the pause and stays in the
// terminal's input for the shell, which shows it itself.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

#include "nixomon/monitor.h"
#include "posix/system_facts.h"

namespace nixo {

void PauseForKeystroke(double seconds) {
  if (::isatty(STDIN_FILENO) == 0) return;

  // The terminal must get its mode back before a signal can end the program,
  // so the keyboard signals and the usual requests to end wait until then.
  sigset_t held;
  sigset_t before;
  sigemptyset(&held);
  for (int s : {SIGINT, SIGQUIT, SIGTSTP, SIGTERM, SIGHUP}) sigaddset(&held, s);
  sigprocmask(SIG_BLOCK, &held, &before);

  // Only the foreground job may change the terminal's mode; in the
  // background the pause just waits.
  termios saved{};
  const bool changeMode =
      ::tcgetpgrp(STDIN_FILENO) == ::getpgrp() && ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (changeMode) {
    const termios single = KeysOneAtATime(saved);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &single);
  }

  pollfd key{STDIN_FILENO, POLLIN, 0};
  ::poll(&key, 1, static_cast<int>(seconds * 1000));

  // TCSANOW, not TCSAFLUSH: the keystroke stays to be read.
  if (changeMode) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace nixo
