#include "text/host_text.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <vector>

namespace nixo {

namespace {

// A locale for LC_CTYPE that the caller frees; "C" when `name` is missing.
locale_t CtypeLocale(const char* name) {
  locale_t locale = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) {
    locale = ::newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
  }
  return locale;
}

// How many bytes the UTF-8 sequence that starts with `lead` claims; 1 for a
// byte that starts none, so that it alone is passed over.
std::size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  return 1;
}

// Where the sequence at `text[at]` ends when it is cut short or broken: at
// its first byte that is no continuation byte.
std::size_t SkipBroken(std::string_view text, std::size_t at) {
  const std::size_t claimed = SequenceLength(static_cast<unsigned char>(text[at]));
  std::size_t end = at + 1;
  while (end < text.size() && end < at + claimed &&
         (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    ++end;
  }
  return end;
}

std::string Convert(iconv_t cd, std::string_view utf8) {
  std::string out;
  std::vector<char> buffer(4 * utf8.size() + 16);
  std::size_t at = 0;
  while (at < utf8.size()) {
    char* in = const_cast<char*>(utf8.data() + at);
    std::size_t inLeft = utf8.size() - at;
    char* put = buffer.data();
    std::size_t room = buffer.size();
    const std::size_t done = ::iconv(cd, &in, &inLeft, &put, &room);
    const int error = errno;
    out.append(buffer.data(), static_cast<std::size_t>(put - buffer.data()));
    at = utf8.size() - inLeft;
    if (done != static_cast<std::size_t>(-1)) break;
    if (error == E2BIG) continue;
    // A byte that starts no character here (EILSEQ), or a sequence cut off at
    // the end (EINVAL): one "?" for it, and on after it.
    out += '?';
    at = SkipBroken(utf8, at);
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* put = buffer.data();
  std::size_t room = buffer.size();
  ::iconv(cd, nullptr, nullptr, &put, &room);  // a stateful set's shift back
  out.append(buffer.data(), static_cast<std::size_t>(put - buffer.data()));
  return out;
}

std::string SevenBit(std::string_view utf8) {
  std::string out;
  for (std::size_t at = 0; at < utf8.size();) {
    const auto byte = static_cast<unsigned char>(utf8[at]);
    if (byte < 0x80) {
      out += utf8[at++];
    } else {
      out += '?';
      at = SkipBroken(utf8, at);
    }
  }
  return out;
}

}  // namespace

std::string HostCharset() {
  const locale_t locale = CtypeLocale("");
  if (locale == static_cast<locale_t>(nullptr)) return "ANSI_X3.4-1968";
  std::string charset = ::nl_langinfo_l(CODESET, locale);
  ::freelocale(locale);
  return charset;
}

std::string InCharset(std::string_view utf8, const std::string& charset) {
  // Transliteration follows the calling thread's locale; C.UTF-8's tables
  // know far more than C's, which gives "?" for every letter with an accent.
  const locale_t rules = CtypeLocale("C.UTF-8");
  const locale_t before =
      rules == static_cast<locale_t>(nullptr) ? nullptr : ::uselocale(rules);
  const iconv_t cd = ::iconv_open((charset + "//TRANSLIT").c_str(), "UTF-8");
  std::string out;
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    out = SevenBit(utf8);  // a set iconv does not know: ASCII is in every one
  } else {
    out = Convert(cd, utf8);
    ::iconv_close(cd);
  }
  if (before != nullptr) ::uselocale(before);
  if (rules != static_cast<locale_t>(nullptr)) ::freelocale(rules);
  return out;
}

std::string ForHost(std::string_view utf8) { return InCharset(utf8, HostCharset()); }

}  // namespace nixo
