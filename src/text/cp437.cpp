#include "text/cp437.h"


namespace nixo {
namespace {

// The 7-bit stand-ins of the glyphs outside printable ASCII: 0 to 31, and
// 128 to 255 eight to a row, in the order of the glyph table above.
constexpr char kLowStandIns[33] = " oov****" "#o#MFdd*" "><|!PS-|" "^v><L-^v";
constexpr char kDelStandIn = '^';  // the house of 127
constexpr char kHighStandIns[129] =
    "Cueaaaac" "eeeiiiAA" "EaAooouu" "yOUcLYPf" "aiounNao" "?--//!<>"
    ":##|++++" "++|+++++" "++++-+++" "+++++=++" "++++++++" "+++#####"
    "aBGpSsut" "OOOd8oen" "=+><()/~" "o..vn2* ";

// The VT100 line-drawing letters of the shades, lines and boxes 176 to 223
// (a space where the set has nothing); double lines are drawn single.
constexpr char kBoxLetters[49] =
    "haaxuuuk" "kuxkjjjk" "mvwtqntt" "mlvwtqnv" "vwwmmlln" "njl0    ";

}  // namespace

char Cp437ToAscii(std::uint8_t byte) {
  if (byte < 32) return kLowStandIns[byte];
  if (byte < 127) return static_cast<char>(byte);
  if (byte == 127) return kDelStandIn;
  return kHighStandIns[byte - 128];
}

char Cp437LineDrawing(std::uint8_t byte) {
  if (byte >= 176 && byte <= 223) {
    const char letter = kBoxLetters[byte - 176];
    return letter == ' ' ? '\0' : letter;
  }
  switch (byte) {
    case 4: return '`';                       // diamond
    case 16: case 26: return '+';             // arrows: right,
    case 17: case 27: return ',';             // left,
    case 24: case 30: return '-';             // up,
    case 25: case 31: return '.';             // down
    case 156: return '}';                     // pound sign
    case 227: return '{';                     // pi
    case 241: return 'g';                     // plus or minus
    case 242: return 'z';                     // greater or equal
    case 243: return 'y';                     // less or equal
    case 248: return 'f';                     // degree
    case 249: case 250: return '~';           // bullet
    default: return '\0';
  }
}

std::string Cp437ToAscii(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) out += Cp437ToAscii(static_cast<std::uint8_t>(c));
  return out;
}

void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (char c : text) AppendUtf8(out, kCp437Glyphs[static_cast<unsigned char>(c)]);
  return out;
}

std::optional<std::string> Utf8ToCp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    char32_t ch = 0;
    int used = DecodeUtf8(utf8, ch);
    if (used <= 0) return std::nullopt;
    int byte = UnicodeToCp437(ch);
    if (byte < 0) return std::nullopt;
    out += static_cast<char>(byte);
    utf8.remove_prefix(static_cast<std::size_t>(used));
  }
  return out;
}

}  // namespace nixo
