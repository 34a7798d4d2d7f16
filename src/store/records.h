// The two record types of the data file, each kept as the 303 bytes read, so
// that reserved bytes and fields an operation does not change go back to the
// file exactly as they came.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "datetime/date_serial.h"
#include "store/item_number.h"

namespace nixo {

constexpr int kRecordSize = 303;
using RecordBytes = std::array<std::uint8_t, kRecordSize>;

// Status codes of a message record.
constexpr char kStatusNew = 'N';
constexpr char kStatusRead = 'R';
constexpr char kStatusDeleted = 'D';

// Field access on raw record bytes: INTEGER (16-bit little-endian), DOUBLE
// (IEEE 754 little-endian) and TEXT n (blank-padded code page 437).
std::int16_t GetInteger(const RecordBytes& r, int offset);
void SetInteger(RecordBytes& r, int offset, std::int16_t value);
double GetDouble(const RecordBytes& r, int offset);
void SetDouble(RecordBytes& r, int offset, double value);
// All `width` characters, trailing blanks included.
std::string GetText(const RecordBytes& r, int offset, int width);
// Pads with blanks, or keeps the first `width` characters.
void SetText(RecordBytes& r, int offset, int width, std::string_view value);

// `text` without its trailing blanks: as a view of it, for what must not be
// copied (a typed password), and as a string of its own.
std::string_view WithoutTrailingBlanks(std::string_view text);
std::string TrimRight(std::string_view text);

struct HeaderRecord {
  RecordBytes bytes{};

  std::int16_t LastRecord() const { return GetInteger(bytes, 8); }
  void SetLastRecord(std::int16_t v) { SetInteger(bytes, 8, v); }
  // A password field holds 20 characters, blank-padded.
  static constexpr int kPasswordWidth = 20;
  std::string PrimaryPassword() const { return GetText(bytes, 10, kPasswordWidth); }
  void SetPrimaryPassword(std::string_view v) { SetText(bytes, 10, kPasswordWidth, v); }
  std::string AlternatePassword() const { return GetText(bytes, 30, kPasswordWidth); }
  void SetAlternatePassword(std::string_view v) { SetText(bytes, 30, kPasswordWidth, v); }
  // A lockout recorded at AccessTime. Stored as BASIC kept its booleans:
  // -1 for yes, 0 for no; any other word counts as yes.
  bool AccessFailed() const { return AccessFailedWord() != 0; }
  void SetAccessFailed(bool v) { SetAccessFailedWord(v ? -1 : 0); }
  void SetAccessFailed(int) = delete;  // a word goes through SetAccessFailedWord
  std::int16_t AccessFailedWord() const { return GetInteger(bytes, 50); }
  void SetAccessFailedWord(std::int16_t v) { SetInteger(bytes, 50, v); }
  DateSerial AccessTime() const { return GetDouble(bytes, 52); }
  void SetAccessTime(DateSerial v) { SetDouble(bytes, 52, v); }
  std::string NoticeWhere() const { return GetText(bytes, 60, 30); }
  void SetNoticeWhere(std::string_view v) { SetText(bytes, 60, 30, v); }
  std::string NoticeReturn() const { return GetText(bytes, 90, 25); }
  void SetNoticeReturn(std::string_view v) { SetText(bytes, 90, 25, v); }
  // The owner's sign-out, -1 for signed out and 0 for in, as BASIC kept its
  // booleans. A word written by something else (0 and -1 aside) is read two
  // ways: NIXO shows its notice, and asks for a password to leave, only for
  // -1 exactly, as it always has; NIXOMON, which only reports, takes any
  // word but 0 as signed out, so that it never tells a signed-out desk in.
  bool SignedOutForNixo() const { return SignedOutWord() == -1; }
  bool SignedOutForMonitor() const { return SignedOutWord() != 0; }
  void SetSignedOut(bool v) { SetSignedOutWord(v ? -1 : 0); }
  void SetSignedOut(int) = delete;  // a word goes through SetSignedOutWord
  std::int16_t SignedOutWord() const { return GetInteger(bytes, 115); }
  void SetSignedOutWord(std::int16_t v) { SetInteger(bytes, 115, v); }
  // The owner's name, scrambled, in a field of its own width.
  static constexpr int kOwnerNameWidth = 30;
  std::string OwnerName() const { return GetText(bytes, 160, kOwnerNameWidth); }
  void SetOwnerName(std::string_view v) { SetText(bytes, 160, kOwnerNameWidth, v); }
  DateSerial PrevFailureTime() const { return GetDouble(bytes, 192); }
  void SetPrevFailureTime(DateSerial v) { SetDouble(bytes, 192, v); }
  DateSerial LastFailureTime() const { return GetDouble(bytes, 200); }
  void SetLastFailureTime(DateSerial v) { SetDouble(bytes, 200, v); }
  std::int16_t ColorDisplay() const { return GetInteger(bytes, 208); }
  void SetColorDisplay(std::int16_t v) { SetInteger(bytes, 208, v); }
};

struct MessageRecord {
  RecordBytes bytes{};

  // Items 1 to 7: offset and width of each field.
  static constexpr ItemTable<int> kItemOffset = {{8, 38, 68, 98, 164, 230, 296}};
  static constexpr ItemTable<int> kItemWidth = {{30, 30, 30, 66, 66, 66, 6}};

  DateSerial Stamp() const { return GetDouble(bytes, 0); }
  void SetStamp(DateSerial v) { SetDouble(bytes, 0, v); }
  // Item n as stored: scrambled, all characters of the field.
  std::string Item(ItemNumber n) const { return GetText(bytes, kItemOffset[n], kItemWidth[n]); }
  void SetItem(ItemNumber n, std::string_view v) {
    SetText(bytes, kItemOffset[n], kItemWidth[n], v);
  }
  char Status() const { return static_cast<char>(bytes[302]); }
  void SetStatus(char c) { bytes[302] = static_cast<std::uint8_t>(c); }
};

}  // namespace nixo
