/*
 * Reads and writes fields inside a record's bytes, numbers lowest byte first and text
 * blank-padded. Nothing here checks bounds, so offset plus field width must stay within
 * kRecordSize.
 */
#include "store/records.h"

#include <bit>
#include <cstring>

namespace nixo {

namespace {

std::size_t At(int offset) { return static_cast<std::size_t>(offset); }

}  // namespace

// The file is little-endian whatever the host is, so the bytes are put
// together one by one rather than copied.
std::int16_t GetInteger(const RecordBytes& r, int offset) {
  const auto lo = static_cast<std::uint16_t>(r[At(offset)]);
  const auto hi = static_cast<std::uint16_t>(r[At(offset) + 1]);
  // The last cast brings the sign back: bytes FF FF give 0xFFFF, hence -1.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
}

void SetInteger(RecordBytes& r, int offset, std::int16_t value) {
  const auto u = static_cast<std::uint16_t>(value);
  r[At(offset)] = static_cast<std::uint8_t>(u & 0xFF);
  r[At(offset) + 1] = static_cast<std::uint8_t>(u >> 8);
}

double GetDouble(const RecordBytes& r, int offset) {
  std::uint64_t u = 0;
  // Goes from the highest byte down, so the byte at `offset` ends up lowest.
  for (int i = 7; i >= 0; --i) u = (u << 8) | r[At(offset + i)];
  return std::bit_cast<double>(u);
}

void SetDouble(RecordBytes& r, int offset, double value) {
  auto u = std::bit_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i) {
    r[At(offset + i)] = static_cast<std::uint8_t>(u & 0xFF);
    u >>= 8;
  }
}

std::string GetText(const RecordBytes& r, int offset, int width) {
  return std::string(reinterpret_cast<const char*>(r.data() + offset), At(width));
}

void SetText(RecordBytes& r, int offset, int width, std::string_view value) {
  // With width 30, a 5-character value is followed by 25 blanks, so no old text remains; a
  // 40-character one keeps its first 30.
  const std::size_t kept = value.size() < At(width) ? value.size() : At(width);
  std::memcpy(r.data() + offset, value.data(), kept);
  std::memset(r.data() + offset + kept, ' ', At(width) - kept);
}

// The view points into the caller's characters and must not outlive them. Blanks alone give an
// empty view.
std::string_view WithoutTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string TrimRight(std::string_view text) { return std::string(WithoutTrailingBlanks(text)); }

}  // namespace nixo
