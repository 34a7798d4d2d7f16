#include "outward/message_facts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "text/cp437.h"
#include "store/text_scrambler.h"

namespace nixo {

namespace {

// Day number 0 of a DateSerial.
constexpr int kEpochYear = 1899, kEpochMonth = 12, kEpochDay = 30;
constexpr double kSecondsPerDay = 86400.0;
// Held to the same range the display keeps for values no clock gives.
constexpr double kFarthestDay = 1e8;

std::string Item(const MessageRecord& message, ItemNumber n) {
  return OutwardText(TextScrambler::Unscramble(message.Item(n)));
}

std::string IsoOf(const std::tm& local) {
  char when[64];
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &local);
  const long offset = local.tm_gmtoff / 60;
  const long minutes = offset < 0 ? -offset : offset;
  char zone[32];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return std::string(when) + zone;
}

// U+FFFD, which stands for bytes that are not UTF-8.
constexpr const char* kReplacement = "\xEF\xBF\xBD";

bool Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The bytes a character's first byte says it takes, and the range its
// second byte must be in: no overlong form, no surrogate, nothing past
// U+10FFFF. 0 for a byte that starts none.
struct Lead {
  std::size_t length;
  unsigned char low, high;
};
Lead LeadOf(unsigned char byte) {
  if (byte < 0x80) return {1, 0, 0};
  if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// How many bytes of the next character, when `text` starts with one in
// UTF-8; else 0.
std::size_t Utf8Length(std::string_view text) {
  const Lead lead = LeadOf(static_cast<unsigned char>(text[0]));
  if (lead.length == 0 || text.size() < lead.length) return 0;
  if (lead.length == 1) return 1;
  const auto second = static_cast<unsigned char>(text[1]);
  if (second < lead.low || second > lead.high) return 0;
  for (std::size_t i = 2; i < lead.length; ++i) {
    if (!Continuation(static_cast<unsigned char>(text[i]))) return 0;
  }
  return lead.length;
}

// The bytes one U+FFFD stands for when `text` does not start with UTF-8:
// the longest start of a character there is (a lone byte at least).
std::size_t InvalidLength(std::string_view text) {
  const Lead lead = LeadOf(static_cast<unsigned char>(text[0]));
  if (lead.length < 2 || text.size() < 2) return 1;
  const auto second = static_cast<unsigned char>(text[1]);
  if (second < lead.low || second > lead.high) return 1;
  std::size_t n = 2;
  while (n < lead.length && n < text.size() && Continuation(static_cast<unsigned char>(text[n]))) ++n;
  return n;
}

}  // namespace

std::string OutwardText(std::string_view cp437) { return Cp437ToUtf8(cp437); }

std::string IsoLocalTime(DateSerial value) {
  if (!std::isfinite(value)) value = 0;
  value = std::clamp(value, -kFarthestDay, kFarthestDay);
  const double day = std::floor(value);
  // mktime counts the days on from the epoch itself and finds the offset the
  // zone had on that date (tm_isdst -1: whichever was in force).
  std::tm local{};
  local.tm_year = kEpochYear - 1900;
  local.tm_mon = kEpochMonth - 1;
  local.tm_mday = kEpochDay + static_cast<int>(day);
  local.tm_sec = static_cast<int>(std::llround((value - day) * kSecondsPerDay));
  local.tm_isdst = -1;
  std::mktime(&local);
  return IsoOf(local);
}

std::string IsoLocalTime(std::time_t moment) {
  std::tm local{};
  localtime_r(&moment, &local);
  return IsoOf(local);
}

MessageFacts FactsOfMessage(const MessageRecord& message) {
  MessageFacts f;
  f.from = Item(message, 1);
  f.company = Item(message, 2);
  f.phone = Item(message, 3);
  std::vector<std::string> lines = {Item(message, 4), Item(message, 5), Item(message, 6)};
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  for (std::size_t i = 0; i < lines.size(); ++i) f.message += (i == 0 ? "" : "\n") + lines[i];
  f.urgent = Item(message, 7);
  f.time = IsoLocalTime(message.Stamp());
  return f;
}

std::string OwnerOf(const HeaderRecord& header) {
  return OutwardText(TextScrambler::Unscramble(header.OwnerName()));
}

std::string StatusWord(char status) {
  if (status == kStatusNew) return "new";
  if (status == kStatusRead) return "read";
  if (status == kStatusDeleted) return "deleted";
  return "unknown";
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8Length(text.substr(at));
    if (length == 0) {
      out += kReplacement;
      at += InvalidLength(text.substr(at));
      continue;
    }
    const auto byte = static_cast<unsigned char>(text[at]);
    const bool c1 = byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += text[at];
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte < 0x20 || byte == 0x7F || c1) {
      char escaped[8];
      const unsigned code = c1 ? static_cast<unsigned char>(text[at + 1]) : byte;
      std::snprintf(escaped, sizeof escaped, "\\u%04x", code);
      out += escaped;
    } else {
      out.append(text, at, length);
    }
    at += length;
  }
  return out + "\"";
}

std::string JsonObject(const std::vector<JsonMember>& members) {
  std::string out = "{";
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) out += ",";
    out += JsonString(members[i].first) + ":" + members[i].second;
  }
  return out + "}";
}

}  // namespace nixo
