// DataDir\on-message.log: what the owner's program wrote and one line of
// NIXO's for each run. Every writer appends whole lines under the log's
// lock, and first trims the log when the lines would take it past its
// limit, so runs at once never lose each other's lines and the newest are
// always kept.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "posix/unique_fd.h"

namespace nixo {

// The log, opened to read and write (never through a link, never anything
// but a regular file); none when it cannot be.
UniqueFd OpenHookLog(const std::string& path);

// Appends `lines`; first, when they would take the log past `limit` bytes,
// keeps only its newest whole lines, in at most half of it.
void AppendToHookLog(int log, std::string_view lines, std::size_t limit);
// One line of NIXO's: "TIME on-message: TEXT".
void LogHookLine(int log, const std::string& text, std::size_t limit);
// The same through a log opened for it, for a run that never started.
void LogHookLine(const std::string& path, const std::string& text, std::size_t limit);

// Where the newest whole lines of `tail` begin, the end of a file whose
// part before `tail` ended a line when `atLineStart`. 0 when no line starts
// inside it: a line longer than `tail` is kept in part, never dropped.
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
