// What a person gets who pastes a word of a hint into bash, and whether a
// program's output holds a byte that would drive the terminal.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "text/shell_words.h"

namespace nixo::testing {

// The bytes bash makes of the command word `word` (it runs "printf %s
// WORD"), or "(bash failed)".
inline std::string BashEcho(const std::string& word) {
  int ends[2];
  if (::pipe(ends) != 0) return "(bash failed)";
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(ends[1], 1);
    ::close(ends[0]);
    ::close(ends[1]);
    const std::string command = "printf %s " + word;
    ::execl("/bin/bash", "bash", "--norc", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ends[1]);
  std::string back;
  char buffer[4096];
  for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
    back.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  int status = -1;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return "(bash failed)";
  }
  return back;
}

// The path that the mending command `command` ("chmod go-w") names in
// `text`, as bash reads back the rest of its line; "(no command)" when
// `text` holds none.
inline std::string PastedPath(const std::string& text, const std::string& command) {
  const std::size_t at = text.find(command + " ");
  if (at == std::string::npos) return "(no command)";
  const std::size_t from = at + command.size() + 1;
  const std::size_t end = text.find('\n', from);
  return BashEcho(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
}

// Whether `text` holds a C0 control character other than those `allowed`,
// or DEL.
inline bool DrivesTheTerminal(const std::string& text, const std::string& allowed = "\n") {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && allowed.find(c) == std::string::npos) || byte == 0x7F) return true;
  }
  return false;
}

// What a program told of a desk named to drive a terminal: no byte that
// drives it, `says` at its start, and a mending command that pastes into
// bash as `mendsPath` ("": none to check).
inline void ExpectToldSafely(const std::string& told, const std::string& says,
                             const std::string& mendsPath) {
  EXPECT_FALSE(DrivesTheTerminal(told)) << Visible(told);
  EXPECT_EQ(told.rfind(says, 0), 0u) << Visible(told);
  if (!mendsPath.empty()) {
    EXPECT_EQ(PastedPath(told, "chmod go-w"), mendsPath) << Visible(told);
  }
}

// Desk folders named to drive a terminal: a line feed and a colour, and a
// title, a bell and DEL.
inline const char* const kControlledNames[] = {"n\nl\033[31m", "\033]2;owned\a del\x7f"};

}  // namespace nixo::testing
