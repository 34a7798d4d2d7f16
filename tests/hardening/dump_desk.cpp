// Prints a desk's data file as the store reads it back, for the crash fault
// test: "last <LastRecord>", then one line per message, "message <n>
// <status> <stamp> <item 1> ... <item 7>", the status as its character, the
// stamp's 8 bytes and each unscrambled item in hex ("-" for an empty item).
// A file the store refuses prints "refused <why>" and exits with 2.
#include <cstdio>
#include <string>

#include "store/message_file.h"
#include "store/text_scrambler.h"

namespace {

std::string Hex(const std::string& bytes) {
  if (bytes.empty()) return "-";
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dump_desk DATADIR\n");
    return 64;
  }
  nixo::MessageFile file(argv[1]);
  nixo::HeaderRecord header;
  nixo::MessageRecord message;
  try {
    file.Open(true);
    header = file.ReadHeader();
    std::printf("last %d\n", header.LastRecord());
    for (int n = 2; n <= header.LastRecord(); ++n) {
      message = file.ReadMessage(n);
      const std::string stamp(message.bytes.begin(), message.bytes.begin() + 8);
      std::printf("message %d %c %s", n, message.Status(), Hex(stamp).c_str());
      for (nixo::ItemNumber item : nixo::kItemNumbers) {
        std::printf(" %s", Hex(nixo::TextScrambler::Unscramble(message.Item(item))).c_str());
      }
      std::printf("\n");
    }
  } catch (const nixo::Fault& e) {
    std::printf("refused %s\n", e.what());
    return 2;
  }
  return 0;
}
