/*
 * Turns picture files into screen cells and back. Loading goes in two steps: the decoding checks
 * the header and copies the data out, then the drawing lays those bytes over the cells with no
 * check of its own, so it relies on the decoding having come first. Making a picture is the
 * reverse, the header put before all the cells. The header's words are stored low byte first both
 * ways.
 */
#include "screen/screen_image.h"

#include <cstdio>
#include "fault/fault.h"

namespace nixo {

namespace {

constexpr std::size_t kScreenBytes = kRows * kColumns * 2;

// The bytes 00 B8 give B800. The caller must know that at + 1 lies within the file; nothing is
// checked here.
std::uint16_t Word(const std::vector<std::uint8_t>& file, std::size_t at) {
  return static_cast<std::uint16_t>(file[at] | (file[at + 1] << 8));
}

void PutWord(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
  return text;
}

[[noreturn]] void Refuse(std::string_view name, const std::string& what) {
  throw PathFault(FaultKind::kPicture, name, what);
}

}  // namespace

std::string PictureFileName(int n, bool colourDisplay) {
  return std::string("NIXO-") + (colourDisplay ? "C" : "M") + std::to_string(n) + ".SCR";
}

std::string PictureName(int n, bool colourDisplay) {
  return "\\" + PictureFileName(n, colourDisplay);
}

// An odd remainder goes to the right: a name of 5 starts at 75 / 2 + 1 = 38 and ends at 42, with
// 37 columns free before it and 38 after.
int OwnerNameColumn(const std::string& ownerName) {
  return (kColumns - static_cast<int>(ownerName.size())) / 2 + 1;
}

ScreenPicture DecodeScreenImage(const std::vector<std::uint8_t>& file, std::string_view name) {
  // Comes first because reading the signature and the three words below needs all 7 bytes.
  if (file.size() < kPictureHeaderBytes)
    Refuse(name, "the picture file is too short (" + std::to_string(file.size()) +
                     " bytes, less than its " + std::to_string(kPictureHeaderBytes) +
                     "-byte header)");
  if (file[0] != kPictureSignature)
    Refuse(name, "not a picture file (its first byte is " + std::to_string(file[0]) +
                     ", not 253)");
  const std::uint16_t segment = Word(file, 1);
  const std::uint16_t offset = Word(file, 3);
  const std::uint16_t length = Word(file, 5);
  const std::size_t present = file.size() - kPictureHeaderBytes;
  // Bytes beyond the stated length are let through and dropped; only a shortage is refused.
  if (present < length)
    Refuse(name, "the picture file is cut short (its header gives " + std::to_string(length) +
                     " data bytes, it holds " + std::to_string(present) + ")");
  if (segment != kColourSegment && segment != kMonoSegment)
    Refuse(name, "the picture is addressed to segment " + Hex4(segment) +
                     ", not to the screen (B800 or B000)");
  // Data may end exactly at the screen's end: offset 3,990 with length 10 passes, with length 11
  // it is refused.
  if (std::size_t{offset} + length > kScreenBytes)
    Refuse(name, "the picture's data (offset " + std::to_string(offset) + ", " +
                     std::to_string(length) + " bytes) runs past the screen's " +
                     std::to_string(kScreenBytes) + " bytes");
  const auto data = file.begin() + static_cast<std::ptrdiff_t>(kPictureHeaderBytes);
  return ScreenPicture{offset, std::vector<std::uint8_t>(data, data + length)};
}

void DrawScreenPicture(TextScreen& screen, const ScreenPicture& picture) {
  // Display memory holds the cells row by row, the character at the even
  // address and the attribute at the odd one after it.
  auto& cells = screen.cells();
  for (std::size_t i = 0; i < picture.data.size(); ++i) {
    const std::size_t address = picture.offset + i;
    // Address 161 is cell 80 (row 2, column 1) and, being odd, its attribute, so a picture can
    // start in the middle of a cell.
    Cell& cell = cells[address / 2];
    if (address % 2 == 0) {
      cell.ch = picture.data[i];
    } else {
      cell.attr = picture.data[i];
    }
  }
}

void LoadScreenImage(TextScreen& screen, const std::vector<std::uint8_t>& file,
                     std::string_view name) {
  DrawScreenPicture(screen, DecodeScreenImage(file, name));
}

std::vector<std::uint8_t> MakeScreenImage(const TextScreen& screen, std::uint16_t segment) {
  std::vector<std::uint8_t> out;
  out.reserve(kPictureHeaderBytes + kScreenBytes);
  out.push_back(kPictureSignature);
  PutWord(out, segment);
  PutWord(out, 0);
  PutWord(out, static_cast<std::uint16_t>(kScreenBytes));
  for (const Cell& cell : screen.cells()) {
    out.push_back(cell.ch);
    out.push_back(cell.attr);
  }
  return out;
}

}  // namespace nixo
