/*
 * Compiles a picture source in two passes over its lines. The first pass reads the settings,
 * collects the legend and notes only where each layer starts; the second decodes the 25 rows of
 * both layers and interleaves them into the picture file. Because rows are decoded last, the
 * legend and the two layers may come in any order. Line numbers stay zero-based indexes until an
 * error is thrown, and the first error ends the compilation.
 */
#include "picture_source.h"

#include <array>
#include <cstdio>
#include <optional>

#include "text/cp437.h"
#include "screen/screen_image.h"
#include "screen/text_screen.h"

namespace nixo {
namespace {

constexpr char kBar = '|';

// Holds only a reference and views, so the file name and the source text must both outlive it.
struct Source {
  const std::string& fileName;
  std::vector<std::string_view> lines;
};

[[noreturn]] void Fail(const Source& src, std::size_t lineIndex, const std::string& what) {
  throw PictureSourceError(src.fileName + ":" + std::to_string(lineIndex + 1) + ": " + what);
}

// The views point into `text`. A final newline adds no empty line: "a\n" gives one line, "a\n\nb"
// three.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A file saved with CR LF line ends reads the same.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Must come before the removal below: npos + 1 wraps to 0, which would remove nothing and loop
    // forever.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string Hex(char32_t ch) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(ch));
  return buf;
}

// The row between the bars of a layer line, checked for its bars.
std::string_view Between(const Source& src, std::size_t i) {
  std::string_view line = src.lines[i];
  // The length test keeps a lone bar from passing as both the opening and the closing one.
  if (line.size() < 2 || line.front() != kBar || line.back() != kBar) {
    Fail(src, i, "a picture row is written between two bars: |...80 cells...|");
  }
  return line.substr(1, line.size() - 2);
}

// One row of the text layer: 80 code page 437 characters.
std::array<std::uint8_t, kColumns> TextRow(const Source& src, std::size_t i) {
  std::string_view row = Between(src, i);
  std::array<std::uint8_t, kColumns> bytes{};
  int width = 0;
  while (!row.empty()) {
    char32_t ch = 0;
    int used = DecodeUtf8(row, ch);
    // Stopping here also guarantees that each turn of the loop consumes at least one byte.
    if (used <= 0) Fail(src, i, "malformed UTF-8 at column " + std::to_string(width + 1));
    if (ch < 0x20 || ch == 0x7F) {
      Fail(src, i, "control character " + Hex(ch) + " at column " + std::to_string(width + 1) +
                       " (write its code page 437 glyph instead)");
    }
    int byte = UnicodeToCp437(ch);
    if (byte < 0) {
      Fail(src, i, "character " + Hex(ch) + " at column " + std::to_string(width + 1) +
                       " is not in code page 437");
    }
    // Characters past column 80 are counted but not stored, so the array is never overrun and the
    // error can tell the row's real width.
    if (width < kColumns) bytes[static_cast<std::size_t>(width)] = static_cast<std::uint8_t>(byte);
    ++width;
    row.remove_prefix(static_cast<std::size_t>(used));
  }
  if (width != kColumns) {
    Fail(src, i, "the row is " + std::to_string(width) + " characters wide, not 80");
  }
  return bytes;
}

// One row of the attribute layer: 80 legend letters.
std::array<std::uint8_t, kColumns> AttributeRow(const Source& src, std::size_t i,
                                                const std::array<std::optional<std::uint8_t>, 128>& legend) {
  std::string_view row = Between(src, i);
  // Here bytes are counted, unlike in the text layer, since a legend letter is always one ASCII
  // byte.
  if (row.size() != kColumns) {
    Fail(src, i, "the row is " + std::to_string(row.size()) + " letters wide, not 80");
  }
  std::array<std::uint8_t, kColumns> attrs{};
  for (std::size_t c = 0; c < row.size(); ++c) {
    auto letter = static_cast<unsigned char>(row[c]);
    // The range test comes first because the legend has just 128 entries to index.
    if (letter >= 128 || !legend[letter]) {
      Fail(src, i, std::string("unknown legend letter '") + row[c] + "' at column " +
                       std::to_string(c + 1));
    }
    attrs[c] = *legend[letter];
  }
  return attrs;
}

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

// The digit limit also bounds the value: four digits fit 16 bits and two fit a byte, so the
// callers' narrowing casts lose nothing. "B0" gives 11 * 16 + 0 = 176; a "0x" prefix is refused at
// the x.
std::optional<int> ParseHex(std::string_view word, std::size_t maxDigits) {
  if (word.empty() || word.size() > maxDigits) return std::nullopt;
  int value = 0;
  for (char d : word) {
    int digit;
    if (d >= '0' && d <= '9') digit = d - '0';
    else if (d >= 'A' && d <= 'F') digit = d - 'A' + 10;
    else if (d >= 'a' && d <= 'f') digit = d - 'a' + 10;
    else return std::nullopt;
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace

std::vector<std::uint8_t> CompilePictureSource(std::string_view text, const std::string& fileName) {
  Source src{fileName, SplitLines(text)};
  std::optional<std::uint16_t> segment;
  std::array<std::optional<std::uint8_t>, 128> legend{};
  std::optional<std::size_t> textStart, attrStart;

  std::size_t i = 0;
  while (i < src.lines.size()) {
    std::vector<std::string_view> words = Words(src.lines[i]);
    if (words.empty() || words[0].front() == '#') {
      ++i;
      continue;
    }
    if (words[0] == "segment") {
      std::optional<int> value = words.size() == 2 ? ParseHex(words[1], 4) : std::nullopt;
      if (!value || (*value != kColourSegment && *value != kMonoSegment)) {
        Fail(src, i, "segment is B800 (colour) or B000 (monochrome)");
      }
      segment = static_cast<std::uint16_t>(*value);
    } else if (words[0] == "legend") {
      // Words after the third are the description and are ignored.
      if (words.size() < 3 || words[1].size() != 1) {
        Fail(src, i, "a legend line reads: legend LETTER HEX [what it is]");
      }
      auto letter = static_cast<unsigned char>(words[1][0]);
      if (letter <= ' ' || letter >= 127 || letter == kBar) {
        Fail(src, i, "a legend letter is a printable ASCII character other than |");
      }
      std::optional<int> value = ParseHex(words[2], 2);
      if (!value) Fail(src, i, "the attribute of a legend letter is two hex digits");
      if (legend[letter]) Fail(src, i, std::string("legend letter '") + words[1][0] + "' is defined twice");
      legend[letter] = static_cast<std::uint8_t>(*value);
    } else if (words[0] == "text" || words[0] == "attributes") {
      std::optional<std::size_t>& start = words[0] == "text" ? textStart : attrStart;
      if (start) Fail(src, i, "the " + std::string(words[0]) + " layer is given twice");
      start = i + 1;
      // The layer is the next 25 lines; each is checked for its bars and width
      // when it is read, so a broken row is named by its own line number.
      std::size_t rows = 0;
      while (rows < kRows && i + 1 + rows < src.lines.size()) {
        // A blank line, a comment or the next layer ends it early.
        std::vector<std::string_view> first = Words(src.lines[i + 1 + rows]);
        // A row of blanks does not end the layer, because its opening bar still makes a first
        // word.
        if (first.empty() || first[0].front() == '#' || first[0] == "text" ||
            first[0] == "attributes") {
          break;
        }
        ++rows;
      }
      if (rows != kRows) {
        Fail(src, i, "the " + std::string(words[0]) + " layer has " + std::to_string(rows) +
                         " rows, not 25");
      }
      // Catches a 26th row here, where the layer can be named; otherwise the main loop would
      // report it as an unknown line.
      if (i + 1 + kRows < src.lines.size() && !src.lines[i + 1 + kRows].empty() &&
          src.lines[i + 1 + kRows].front() == kBar) {
        Fail(src, i + 1 + kRows, "the " + std::string(words[0]) + " layer has more than 25 rows");
      }
      // Goes past the keyword and its rows: with the keyword at index 10, the rows are 11 to 35
      // and reading resumes at 36.
      i += 1 + kRows;
      continue;
    } else {
      Fail(src, i, "unknown line (expected segment, legend, text or attributes)");
    }
    ++i;
  }

  const std::size_t end = src.lines.empty() ? 0 : src.lines.size() - 1;
  if (!segment) Fail(src, end, "no segment line");
  if (!textStart) Fail(src, end, "no text layer");
  if (!attrStart) Fail(src, end, "no attributes layer");

  // The 16-bit fields are stored low byte first: segment B800 becomes 00 B8, and the length 4000
  // (0FA0) becomes A0 0F.
  std::vector<std::uint8_t> file = {kPictureSignature,
                                    static_cast<std::uint8_t>(*segment & 0xFF),
                                    static_cast<std::uint8_t>(*segment >> 8),
                                    0,
                                    0,
                                    static_cast<std::uint8_t>(kRows * kColumns * 2 & 0xFF),
                                    static_cast<std::uint8_t>(kRows * kColumns * 2 >> 8)};
  // Row r of one layer is paired with row r of the other, character before attribute. The finished
  // file is 7 + 4000 = 4007 bytes.
  for (std::size_t r = 0; r < kRows; ++r) {
    std::array<std::uint8_t, kColumns> chars = TextRow(src, *textStart + r);
    std::array<std::uint8_t, kColumns> attrs = AttributeRow(src, *attrStart + r, legend);
    for (std::size_t c = 0; c < kColumns; ++c) {
      file.push_back(chars[c]);
      file.push_back(attrs[c]);
    }
  }
  return file;
}

}  // namespace nixo
