// DataDir\on-message.log: what the owner's program wrote and one line of
// NIXO's for each run. Every writer appends whole lines under the log's
// lock, and first trims the log when the lines would take it past its
// limit, so runs at once never lose each other's lines and the newest are
// always kept. The lock is a byte any process of the owner's may hold, so
// a writer waits for it only so long: a line that does not get it in time
// is dropped and counted, never waited for.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "posix/unique_fd.h"

namespace nixo {

// The log, opened to read and write (never through a link, never anything
// but a regular file); none when it cannot be, and then `problem` (when
// given) says why.
UniqueFd OpenHookLog(const std::string& path, std::string* problem = nullptr);

// Appends `lines` when the log's lock comes within `waitSeconds` (0: only
// at once); false, and nothing written, when it does not. First, when they
// would take the log past `limit` bytes, keeps only its newest whole lines,
// in at most half of it. The lines always start a line of the log, even
// when whoever else wrote it left a line unended.
bool AppendToHookLog(int log, std::string_view lines, std::size_t limit, double waitSeconds);

// One line of NIXO's: "TIME on-message: TEXT" and its line end.
std::string HookLine(const std::string& text);

// A run's way into the log: what does not get the lock in time is dropped
// and counted, and the next lines that get it come after a line saying how
// many were dropped.
class HookLogWriter {
 public:
  HookLogWriter(int log, std::size_t limit, double waitSeconds)
      : log_(log), limit_(limit), waitSeconds_(waitSeconds) {}
  void Append(std::string_view lines);
  void Line(const std::string& text) { Append(HookLine(text)); }

 private:
  int log_;
  std::size_t limit_;
  double waitSeconds_;
  int dropped_ = 0;
};

// Where the newest whole lines of `tail` begin, the end of a file whose
// part before `tail` ended a line when `atLineStart`: after the end of the
// line it starts inside, and so `tail.size()` (nothing kept) when no line
// starts inside it.
std::size_t NewestWholeLines(std::string_view tail, bool atLineStart);

// One run's output on its way to the log, as whole lines: at most `cap`
// bytes of it, and what there is of a last line past that ends there.
class RunOutput {
 public:
  explicit RunOutput(std::size_t cap) : cap_(cap) {}
  // The lines `chunk` completes. Once more than `cap` bytes came, the rest
  // is cut: Cut() is true and nothing more is taken.
  std::string Take(std::string_view chunk);
  // A last line that never ended, given its line end.
  std::string Finish();
  bool Cut() const { return cut_; }

 private:
  std::size_t cap_;
  std::size_t taken_ = 0;
  std::string partial_;
  bool cut_ = false;
};

}  // namespace nixo
