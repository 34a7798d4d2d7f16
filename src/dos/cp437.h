// Code page 437, the character set of every text, record and picture of the
// system, and its one mapping to Unicode. Every byte has a glyph of its own,
// the control codes included, so no byte of a data file or picture ever
// reaches a terminal raw.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nixo {

// The Unicode character a code page 437 byte shows as. Byte 0 shows as a blank.
char32_t Cp437ToUnicode(std::uint8_t byte);

// The code page 437 byte for a Unicode character, or -1 when it has none.
// U+0000 to U+007E map to themselves (so the control codes come back as
// control codes); the glyphs of the control codes map to their bytes as well.
int UnicodeToCp437(char32_t ch);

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

// UTF-8 to code page 437. Throws std::invalid_argument naming the character
// when one has no code page 437 byte, or on malformed UTF-8.
std::string Utf8ToCp437(std::string_view utf8);

// Decodes one UTF-8 sequence at the start of `utf8`: sets `ch` and returns the
// number of bytes used, 0 when the sequence is incomplete, -1 when malformed.
int DecodeUtf8(std::string_view utf8, char32_t& ch);

// Appends the UTF-8 form of `ch` to `out`.
void AppendUtf8(std::string& out, char32_t ch);

inline namespace literals {
// "■ Selection"_cp: a source text written as UTF-8, as the screen shows it,
// turned into the code page 437 bytes the system writes.
inline std::string operator""_cp(const char* text, std::size_t length) {
  return Utf8ToCp437(std::string_view(text, length));
}
}  // namespace literals

}  // namespace nixo
