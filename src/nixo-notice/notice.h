// nixo-notice: sets or clears a desk's sign-out notice from anywhere the
// owner can log in, as the S choice does on the desk itself.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace nixo {

class AuthLog;

// What the notice is to be: both texts in code page 437, padded with blanks
// to their fields. Signed out unless both are blank, as the notice editor
// decides.
struct NoticeRequest {
  std::string where;       // 30 characters
  std::string returnText;  // 25 characters
  bool signedOut = false;
};

// The request a command line's texts make: `where` and `returnText` as the
// locale spells them (`codeset` names its character set, as nl_langinfo
// does), converted to code page 437. Throws a Fault of kind kRequest naming
// the text at fault when one is too long for its field or holds a character
// the field cannot take.
NoticeRequest MakeNoticeRequest(std::string_view where, std::string_view returnText,
                                const char* codeset);

// The whole program: `args` without the program's name, `environment` as
// NAME=value entries, `codeset` the locale's character set. Returns the exit
// status: 0, 1 when the notice cannot be set (nothing changes then), 2 for a
// wrong command line; what went wrong is told on `err` (RunProgram), in
// `codeset`. `authLog` hears of every change (none when null).
int RunNotice(const std::vector<std::string>& args, const std::vector<std::string>& environment,
              const char* codeset, AuthLog* authLog, std::ostream& out, std::ostream& err);

}  // namespace nixo
