/*
 * Makes text fit for a shell command line and for display. PasteableWord uses Visible as its test:
 * text that comes back unchanged goes to ShellQuoted, other text is escaped inside $'...'. Visible
 * walks the text with DecodeUtf8 and hands bytes to AppendEscaped.
 */
#include "text/shell_words.h"

#include <cstdio>
#include <string>

#include "text/cp437.h"

namespace nixo {

std::string ShellQuoted(std::string_view text) {
  static constexpr std::string_view kPlain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_@%+=:,./-";
  // Empty text must be quoted, as '', or the word would vanish from the command.
  if (!text.empty() && text.find_first_not_of(kPlain) == std::string_view::npos) {
    return std::string(text);
  }
  std::string quoted = "'";
  // No escape works inside single quotes, so each quote closes, adds \' and reopens: it's becomes
  // 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

namespace {

void AppendEscaped(std::string& out, unsigned char byte) {
  static constexpr const char* kLetters[] = {"\\a", "\\b", "\\t", "\\n", "\\v", "\\f", "\\r"};
  if (byte >= 7 && byte <= 13) {
    out += kLetters[byte - 7];
    return;
  }
  // Always three digits, so a digit that follows stays separate: byte 1 before "7" gives \0017.
  char octal[8];
  std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(byte));
  out += octal;
}

}  // namespace

std::string Visible(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const auto first = static_cast<unsigned char>(text[0]);
    if (first < 0x80) {
      if (first < 0x20 || first == 0x7F) {
        AppendEscaped(out, first);
      } else {
        out += text[0];
      }
      text.remove_prefix(1);
      continue;
    }
    char32_t ch = 0;
    const int used = DecodeUtf8(text, ch);
    // A failed decode consumes one byte, so decoding resumes at the very next one.
    const std::size_t length = used > 0 ? static_cast<std::size_t>(used) : 1;
    if (used <= 0 || (ch >= 0x80 && ch < 0xA0)) {
      for (std::size_t i = 0; i < length; ++i) {
        AppendEscaped(out, static_cast<unsigned char>(text[i]));
      }
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

std::string PasteableWord(std::string_view text) {
  if (Visible(text) == text) return ShellQuoted(text);
  // Inside $'...' a backslash and a quote are escaped; Visible then writes
  // every byte that could drive a terminal the way the shell reads it back.
  std::string escaped;
  // This must precede Visible, or the backslashes Visible adds would be doubled.
  for (const char c : text) {
    if (c == '\\' || c == '\'') escaped += '\\';
    escaped += c;
  }
  return "$'" + Visible(escaped) + "'";
}

}  // namespace nixo
