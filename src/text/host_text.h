// Texts for the host: what goes to standard error, the system's log and the
// journal is written in the character set of the user's locale, as the
// environment names it (LC_ALL, LC_CTYPE, LANG), whatever locale the program
// itself has switched to. The system's own texts and the names it shows are
// UTF-8; a terminal or a log that takes 7-bit bytes must not get raw UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace nixo {

// The character set of the environment's locale ("UTF-8", "ANSI_X3.4-1968"
// for C and POSIX, ...); that of C when the locale named is not installed.
std::string HostCharset();

// `utf8` in `charset`: each character as it is where the set has it, else as
// its transliteration ("ü" as "u", "—" as "--"), else as "?". A byte that is
// no part of valid UTF-8 becomes "?" too, in any set, UTF-8 included.
std::string InCharset(std::string_view utf8, const std::string& charset);

// `utf8` in HostCharset(): the form for standard error and the logs.
std::string ForHost(std::string_view utf8);

}  // namespace nixo
