// Code page 437, the character set of every text, record and picture of the
// system, and its one mapping to Unicode. Every byte has a glyph of its own,
// the control codes included, so no byte of a data file or picture ever
// reaches a terminal raw.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nixo {

// The glyph of every byte; 32 to 126 are ASCII.
inline constexpr char32_t kCp437Glyphs[256] = {
    U' ',    U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'\u2302',
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

// The Unicode character a code page 437 byte shows as. Byte 0 shows as a blank.
constexpr char32_t Cp437ToUnicode(std::uint8_t byte) { return kCp437Glyphs[byte]; }

// The code page 437 byte for a Unicode character, or -1 when it has none.
// U+0000 to U+007E map to themselves (so the control codes come back as
// control codes); the glyphs of the control codes map to their bytes as well.
constexpr int UnicodeToCp437(char32_t ch) {
  if (ch < 0x7F) return static_cast<int>(ch);
  for (int b = 1; b < 256; ++b) {
    if (b == 32) continue;
    if (kCp437Glyphs[b] == ch) return b;
  }
  return -1;
}

// The 7-bit stand-in for a code page 437 byte, for terminals that take no
// byte of 0x80 or above: ASCII itself, and the printable ASCII character
// closest to every other glyph (never a control code, never DEL).
char Cp437ToAscii(std::uint8_t byte);

// For a line, box or shade glyph: the letter of the VT100 line-drawing set
// (terminfo acsc) that draws it best ('q' for both single and double
// horizontal lines), or 0 for a glyph the set has nothing for.
char Cp437LineDrawing(std::uint8_t byte);

// Code page 437 text to 7-bit ASCII through the stand-ins.
std::string Cp437ToAscii(std::string_view text);

// Code page 437 text to UTF-8 (every byte through the glyph table).
std::string Cp437ToUtf8(std::string_view text);

// UTF-8 to code page 437; nothing when a character has no code page 437
// byte, or the UTF-8 is malformed.
std::optional<std::string> Utf8ToCp437(std::string_view utf8);

// Decodes one UTF-8 sequence at the start of `utf8`: sets `ch` and returns the
// number of bytes used, 0 when the sequence is incomplete, -1 when malformed.
constexpr int DecodeUtf8(std::string_view s, char32_t& ch) {
  if (s.empty()) return 0;
  auto b0 = static_cast<unsigned char>(s[0]);
  int len;
  char32_t value;
  if (b0 < 0x80) {
    ch = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    value = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    value = b0 & 0x07;
  } else {
    return -1;
  }
  for (int i = 1; i < len; ++i) {
    if (static_cast<std::size_t>(i) >= s.size()) return 0;
    auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return -1;
    value = (value << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are malformed.
  if ((len == 3 && value < 0x800) || (len == 4 && value < 0x10000) || value > 0x10FFFF ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    return -1;
  }
  ch = value;
  return len;
}

// Appends the UTF-8 form of `ch` to `out`.
void AppendUtf8(std::string& out, char32_t ch);

namespace cp437_literal {

// A source text as written, UTF-8, held for the conversion at compile time.
template <std::size_t N>
struct Utf8Text {
  consteval Utf8Text(const char (&text)[N]) {
    for (std::size_t i = 0; i < N; ++i) bytes[i] = text[i];
  }
  char bytes[N] = {};
};

template <std::size_t N>
struct Cp437Text {
  char bytes[N] = {};
  std::size_t size = 0;
};

// The code page 437 bytes of `text`. A character the code page has no byte
// for, or malformed UTF-8, throws, which stops the compilation there.
template <std::size_t N>
consteval Cp437Text<N> Convert(const Utf8Text<N>& text) {
  Cp437Text<N> out;
  std::string_view rest(text.bytes, N - 1);
  while (!rest.empty()) {
    char32_t ch = 0;
    const int used = DecodeUtf8(rest, ch);
    if (used <= 0) throw "malformed UTF-8 in a code page 437 literal";
    const int byte = UnicodeToCp437(ch);
    if (byte < 0) throw "a character of a code page 437 literal has no code page 437 form";
    out.bytes[out.size++] = static_cast<char>(byte);
    rest.remove_prefix(static_cast<std::size_t>(used));
  }
  return out;
}

}  // namespace cp437_literal

inline namespace literals {
// "■ Selection"_cp: a source text written as UTF-8, as the screen shows it,
// turned into the code page 437 bytes the system writes. The conversion and
// the check of every glyph happen at compile time.
template <cp437_literal::Utf8Text text>
std::string operator""_cp() {
  static constexpr cp437_literal::Cp437Text kText = cp437_literal::Convert(text);
  return std::string(kText.bytes, kText.size);
}
}  // namespace literals

}  // namespace nixo
