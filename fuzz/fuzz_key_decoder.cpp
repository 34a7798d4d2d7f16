// Any byte stream from a terminal: the decoder delivers only keys the system
// knows (one code page 437 character, or the character 0 and a scan code)
// and never lets an escape sequence through as its bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nixo::KeyDecoder decoder;
  // The first byte decides where the stream is cut, as reads would cut it.
  const std::size_t step = size > 0 ? (data[0] % 7) + 1 : 1;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto check = [](const std::vector<nixo::Key>& keys) {
    for (const nixo::Key& k : keys) {
      if (k.empty() || k.size() > 2) std::abort();
      if (k.size() == 2 && k[0] != '\0') std::abort();
    }
  };
  while (!bytes.empty()) {
    const std::size_t n = bytes.size() < step ? bytes.size() : step;
    check(decoder.Feed(bytes.substr(0, n)));
    bytes.remove_prefix(n);
  }
  check(decoder.Expire());
  if (decoder.Waiting()) std::abort();
  return 0;
}
