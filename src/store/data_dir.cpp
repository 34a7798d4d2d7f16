/*
 * Scans the environment in order, upper-casing only a copy of each entry's prefix, so the value
 * keeps its case.
 */
#include "store/data_dir.h"

#include <string_view>

namespace nixo {

namespace {

char UpperCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string FindDataDir(const std::vector<std::string>& environment) {
  constexpr std::string_view kName = "NIXO=";
  for (const std::string& entry : environment) {
    if (entry.empty()) break;  // the end of the environment
    std::string name = entry.substr(0, kName.size());
    for (char& c : name) c = UpperCase(c);
    // A bare "NIXO=" ends the search here with an empty result, the same as no match.
    if (name == kName) return entry.substr(kName.size());
  }
  return "";
}

}  // namespace nixo
