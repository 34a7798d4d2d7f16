#include "outward/message_facts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dos/cp437.h"
#include "store/text_scrambler.h"

namespace nixo {

namespace {

// Day number 0 of a DateSerial.
constexpr int kEpochYear = 1899, kEpochMonth = 12, kEpochDay = 30;
constexpr double kSecondsPerDay = 86400.0;
// Held to the same range the display keeps for values no clock gives.
constexpr double kFarthestDay = 1e8;

std::string Item(const MessageRecord& message, int n) {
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

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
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
