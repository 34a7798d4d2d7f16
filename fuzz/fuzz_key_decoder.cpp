// Any byte stream from a terminal: the decoder delivers only keys the system
// knows (one code page 437 character, or the character 0 and a scan code it
// uses) and the marks of a paste, begin and end in turn, with nothing but
// printable characters between them, whatever the stream and however the
// reads cut it; and it is back on its feet after every stream: a plain key
// then comes through as itself.
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/key_decoder.h"

namespace {

using nixo::fuzz::Finding;

bool KnownScanCode(char code) {
  return (code >= nixo::scan::kF1 && code <= nixo::scan::kF1 + 9) ||
         (code >= nixo::scan::kHome && code <= nixo::scan::kDel && code != 74 && code != 76 &&
          code != 78);
}

void Check(const std::vector<nixo::Key>& keys, bool& pasting) {
  for (const nixo::Key& k : keys) {
    if (k == nixo::kPasteBegin || k == nixo::kPasteEnd) {
      if ((k == nixo::kPasteBegin) == pasting) Finding("paste marks out of turn");
      pasting = k == nixo::kPasteBegin;
    } else if (pasting && !nixo::IsPastable(k)) {
      Finding("a key that is no printable character inside a paste");
    } else if (k.size() == 1) {
      if (k[0] == '\0') Finding("the character 0 alone, the start of an extended key");
      if (k[0] == '\n' || k[0] == '\x7f') Finding("a line feed or DEL, not Enter or Backspace");
    } else if (k.size() != 2 || k[0] != '\0' || !KnownScanCode(k[1])) {
      Finding("a key the system does not know");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nixo::KeyDecoder decoder;
  // The first byte decides where the stream is cut, as reads would cut it,
  // and whether the host's wait for the rest of a sequence runs out between
  // reads.
  const std::size_t step = size > 0 ? (data[0] % 7) + 1 : 1;
  const bool expireBetween = size > 0 && (data[0] & 0x80) != 0;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  bool pasting = false;
  while (!bytes.empty()) {
    const std::size_t n = bytes.size() < step ? bytes.size() : step;
    Check(decoder.Feed(bytes.substr(0, n)), pasting);
    bytes.remove_prefix(n);
    if (expireBetween && decoder.Waiting()) Check(decoder.Expire(), pasting);
  }
  Check(decoder.Expire(), pasting);
  if (decoder.Waiting()) Finding("bytes still held after the wait ran out");

  // A paste left open ends with its end mark; then plain keys come through.
  std::vector<nixo::Key> after = decoder.Feed("\x1b[201~");
  Check(after, pasting);
  if (pasting) Finding("a paste that its end mark does not end");
  after = decoder.Feed("x\x1b[A");
  if (after.size() != 2 || after[0] != "x" || after[1] != nixo::ExtendedKey(nixo::scan::kUp)) {
    Finding("the decoder did not come back to plain keys");
  }
  return 0;
}
