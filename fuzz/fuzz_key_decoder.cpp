// Any byte stream from a terminal, read in pieces at any pace: the decoder
// delivers only keys the system knows (one code page 437 character, or the
// character 0 and a scan code it uses) and, with bracketed paste on, the
// marks of a paste, begin and end in turn, with nothing but printable
// characters between them; never XON or XOFF; and it is back on its feet
// after every stream: every wait runs out, and a plain key then comes
// through as itself.
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/key_decoder.h"
#include "screen/host.h"

namespace {

using nixo::fuzz::Finding;

using nixo::Key;

bool KnownExtendedKey(Key k) {
  for (Key known : {Key::kHome, Key::kUp, Key::kPgUp, Key::kLeft, Key::kRight, Key::kEnd,
                    Key::kDown, Key::kPgDn, Key::kIns, Key::kDel}) {
    if (k == known) return true;
  }
  for (int n = 1; n <= 10; ++n) {
    if (k == Key::Function(n)) return true;
  }
  return false;
}

struct Checker {
  bool pasteMarks = false;
  bool pasting = false;

  void Check(const std::vector<nixo::Key>& keys) {
    for (Key k : keys) {
      if (k == Key::kPasteBegin || k == Key::kPasteEnd) {
        if (!pasteMarks) Finding("a paste mark with bracketed paste off");
        if ((k == Key::kPasteBegin) == pasting) Finding("paste marks out of turn");
        pasting = k == Key::kPasteBegin;
      } else if (pasting && !nixo::IsPastable(k)) {
        Finding("a key that is no printable character inside a paste");
      } else if (k.IsTyped()) {
        if (k == '\0') Finding("the character 0 alone, the start of an extended key");
        if (k == '\n' || k == '\x7f') Finding("a line feed or DEL, not Enter or Backspace");
        if (k == '\x11' || k == '\x13') Finding("XON or XOFF as a key");
      } else if (!KnownExtendedKey(k)) {
        Finding("a key the system does not know");
      }
    }
  }
};

// The pauses between reads: none, within a paste's burst, around the Esc
// wait, within and past a paste's quiet, past a sequence's wait.
constexpr double kGaps[8] = {0, 0, 0.03, 0.06, 0.15, 0.4, 0.6, 1.2};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nixo::KeyDecoder decoder;
  // The first byte decides where the stream is cut, as reads would cut it,
  // and whether bracketed paste is on; the first byte of each piece how
  // long before it nothing came.
  const std::size_t step = size > 0 ? (data[0] % 7) + 1 : 1;
  Checker checker;
  checker.pasteMarks = size > 0 && (data[0] & 0x80) != 0;
  decoder.TakePasteMarks(checker.pasteMarks);
  double now = 0;
  // As a host does: whatever gives up before `until` gives up first.
  auto expireBefore = [&](double until) {
    while (decoder.Deadline() < until) {
      const double deadline = decoder.Deadline();
      if (deadline < now) Finding("a deadline in the past");
      now = deadline;
      checker.Check(decoder.Expire(now));
    }
  };
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  while (!bytes.empty()) {
    const std::size_t n = bytes.size() < step ? bytes.size() : step;
    const double at = now + kGaps[static_cast<unsigned char>(bytes[0]) % 8];
    expireBefore(at);
    now = at;
    checker.Check(decoder.Feed(bytes.substr(0, n), now));
    bytes.remove_prefix(n);
  }
  expireBefore(2 * nixo::key_wait::kSequence + now);
  if (decoder.Waiting()) Finding("a wait that never runs out");
  if (checker.pasting) Finding("a paste that never ends");

  // Then plain keys come through.
  const std::vector<Key> after = decoder.Feed("x\x1b[A", now + 1);
  if (after.size() != 2 || after[0] != 'x' || after[1] != Key::kUp) {
    Finding("the decoder did not come back to plain keys");
  }
  return 0;
}
