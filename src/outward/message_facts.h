// Messages as other programs get them: the owner's on-message program and
// nixo-read. Texts leave in UTF-8 with no control characters, times in
// ISO 8601 local time with their UTC offset, records as JSON objects. Both
// take every text through here, so the two never disagree.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "datetime/date_serial.h"
#include "store/records.h"

namespace nixo {

// A code page 437 text in UTF-8. Every byte goes through the glyph table, so
// the control codes come out as their glyphs and never as control characters.
std::string OutwardText(std::string_view cp437);

// "2026-12-20T10:00:00+01:00": `value` (local time) to the nearest second,
// with the offset the local time zone had then. A value no clock gives (not
// a number, far out of range) shows as some date all the same.
std::string IsoLocalTime(DateSerial value);
// The same for a moment of the system clock.
std::string IsoLocalTime(std::time_t moment);

// The seven items of a message and its stamp, as other programs read them.
struct MessageFacts {
  std::string from, company, phone;
  // Items 4 to 6 joined by newlines, trailing empty lines dropped.
  std::string message;
  std::string urgent;
  std::string time;  // IsoLocalTime of the stamp
};

MessageFacts FactsOfMessage(const MessageRecord& message);

// The owner's name as the header holds it, unscrambled, in UTF-8.
std::string OwnerOf(const HeaderRecord& header);

// "new", "read" or "deleted"; "unknown" for a code the system never writes.
std::string StatusWord(char status);

// A text as a JSON string, quotes included, always valid UTF-8: bytes that
// are not UTF-8 become U+FFFD, one for each longest start of a character
// there is, and control characters (C0, DEL and C1) are escaped, so that
// the JSON holds none raw.
std::string JsonString(std::string_view text);

// One JSON object on one line: each member's key and its value already in
// JSON (JsonString of a text, the digits of a number).
using JsonMember = std::pair<std::string, std::string>;
std::string JsonObject(const std::vector<JsonMember>& members);

}  // namespace nixo
