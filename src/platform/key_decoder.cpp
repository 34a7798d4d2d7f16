#include "platform/key_decoder.h"

#include "platform/cp437.h"

namespace nixo {
namespace {

constexpr unsigned char kEsc = 0x1B;
// Parameters longer than this belong to no key; the sequence is swallowed.
constexpr std::size_t kMaxParameters = 16;

bool IsParameter(unsigned char b) { return b >= 0x30 && b <= 0x3F; }
bool IsIntermediate(unsigned char b) { return b >= 0x20 && b <= 0x2F; }
bool IsFinal(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

// The key of a final byte shared by the CSI and SS3 forms (ESC [ A, ESC O A),
// or "" for none.
Key CursorKey(unsigned char final) {
  switch (final) {
    case 'A': case 'a': return ExtendedKey(scan::kUp);
    case 'B': case 'b': return ExtendedKey(scan::kDown);
    case 'C': case 'c': return ExtendedKey(scan::kRight);
    case 'D': case 'd': return ExtendedKey(scan::kLeft);
    case 'H': return ExtendedKey(scan::kHome);
    case 'F': return ExtendedKey(scan::kEnd);
    case 'P': case 'Q': case 'R': case 'S': return ExtendedKey(char(scan::kF1 + (final - 'P')));
    default: return "";
  }
}

// The key of ESC [ n ~ (and rxvt's ESC [ n $, ^, @ for the shifted forms).
Key NumberedKey(int n) {
  switch (n) {
    case 1: case 7: return ExtendedKey(scan::kHome);
    case 2: return ExtendedKey(scan::kIns);
    case 3: return ExtendedKey(scan::kDel);
    case 4: case 8: return ExtendedKey(scan::kEnd);
    case 5: return ExtendedKey(scan::kPgUp);
    case 6: return ExtendedKey(scan::kPgDn);
    default: break;
  }
  if (n >= 11 && n <= 15) return ExtendedKey(char(scan::kF1 + (n - 11)));  // F1-F5
  if (n >= 17 && n <= 21) return ExtendedKey(char(scan::kF1 + 5 + (n - 17)));  // F6-F10
  return "";
}

// The first parameter of "n;m..." (-1 when empty, -2 when it is not a number:
// private markers such as "<" or "?" belong to reports, not keys).
int FirstParameter(const std::string& parameters) {
  int n = -1;
  for (char c : parameters) {
    if (c == ';' || c == ':') break;
    if (c < '0' || c > '9') return -2;
    n = (n < 0 ? 0 : n * 10) + (c - '0');
    if (n > 9999) return -2;
  }
  return n;
}

void Deliver(Key key, std::vector<Key>& keys) {
  if (!key.empty()) keys.push_back(std::move(key));
}

}  // namespace

std::vector<Key> KeyDecoder::Feed(std::string_view bytes) {
  std::vector<Key> keys;
  for (char c : bytes) Take(static_cast<unsigned char>(c), keys);
  return keys;
}

std::vector<Key> KeyDecoder::Expire() {
  std::vector<Key> keys;
  if (state_ == State::kEscape) keys.push_back("\x1b");
  state_ = State::kGround;
  held_.clear();
  return keys;
}

void KeyDecoder::Take(unsigned char b, std::vector<Key>& keys) {
  switch (state_) {
    case State::kGround:
      TakeGround(b, keys);
      return;

    case State::kEscape:
      held_.clear();
      overlong_ = false;
      if (b == '[') {
        state_ = State::kCsi;
      } else if (b == 'O') {
        state_ = State::kSs3;
      } else if (b == 'P' || b == ']' || b == '_' || b == '^' || b == 'X') {
        state_ = State::kString;
      } else if (b == kEsc) {
        keys.push_back("\x1b");  // Esc pressed twice: the second may begin a sequence
      } else if (b >= 0x20 && b <= 0x7F) {
        state_ = State::kGround;  // Alt and a key: no key of the system
      } else {
        keys.push_back("\x1b");
        state_ = State::kGround;
        TakeGround(b, keys);
      }
      return;

    case State::kCsi:
      if (held_.empty() && !overlong_ && b == '[') {
        state_ = State::kLinuxF;
      } else if (held_.empty() && !overlong_ && b == 'M') {
        state_ = State::kMouse;
        remaining_ = 3;
      } else if (IsParameter(b)) {
        if (held_.size() < kMaxParameters) held_ += static_cast<char>(b);
        else overlong_ = true;
      } else if (b == '$') {
        FinishCsi(b, keys);  // rxvt ends its shifted keys with "$"
      } else if (IsIntermediate(b)) {
        overlong_ = true;
      } else if (IsFinal(b)) {
        FinishCsi(b, keys);
      } else {
        // A control byte or a character cuts the sequence off; it counts itself.
        state_ = State::kGround;
        Take(b, keys);
      }
      return;

    case State::kLinuxF:
      state_ = State::kGround;
      if (b >= 'A' && b <= 'E') {
        keys.push_back(ExtendedKey(char(scan::kF1 + (b - 'A'))));
      } else if (!IsFinal(b)) {
        Take(b, keys);
      }
      return;

    case State::kMouse:
      if (--remaining_ == 0) state_ = State::kGround;
      return;

    case State::kSs3:
      if (IsParameter(b)) {
        if (held_.size() < kMaxParameters) held_ += static_cast<char>(b);
        else overlong_ = true;
      } else if (IsIntermediate(b)) {
        overlong_ = true;
      } else if (IsFinal(b)) {
        FinishSs3(b, keys);
      } else {
        state_ = State::kGround;
        Take(b, keys);
      }
      return;

    case State::kString:
      if (b == 0x07) state_ = State::kGround;
      else if (b == kEsc) state_ = State::kStringEsc;
      return;

    case State::kStringEsc:
      if (b == '\\') {
        state_ = State::kGround;
      } else {
        // ESC not followed by "\" ends the string and begins a sequence of its own.
        state_ = State::kEscape;
        Take(b, keys);
      }
      return;

    case State::kUtf8:
      TakeUtf8(b, keys);
      return;
  }
}

void KeyDecoder::TakeGround(unsigned char b, std::vector<Key>& keys) {
  if (b == kEsc) {
    state_ = State::kEscape;
  } else if (b == '\r' || b == '\n') {
    keys.push_back("\r");
  } else if (b == 0x7F || b == 0x08) {
    keys.push_back("\b");
  } else if (b == 0) {
    // Ctrl-Space: a lone 0 would read as the start of an extended key.
  } else if (b < 0x80) {
    keys.push_back(Key(1, static_cast<char>(b)));
  } else if (b >= 0xC2 && b <= 0xF4) {
    held_.assign(1, static_cast<char>(b));
    remaining_ = b < 0xE0 ? 1 : (b < 0xF0 ? 2 : 3);
    state_ = State::kUtf8;
  }
  // Any other byte cannot begin a UTF-8 character: dropped.
}

void KeyDecoder::TakeUtf8(unsigned char b, std::vector<Key>& keys) {
  if ((b & 0xC0) != 0x80) {
    state_ = State::kGround;  // cut off: the character is dropped, the byte counts
    Take(b, keys);
    return;
  }
  held_ += static_cast<char>(b);
  if (--remaining_ > 0) return;
  state_ = State::kGround;
  char32_t ch = 0;
  if (DecodeUtf8(held_, ch) != static_cast<int>(held_.size())) return;
  // Only the characters above 127: the glyphs of the control codes ("♪" is
  // byte 13) must not act as Enter, Esc or Ctrl keys.
  const int byte = UnicodeToCp437(ch);
  if (byte >= 0x80) keys.push_back(Key(1, static_cast<char>(byte)));
}

void KeyDecoder::FinishCsi(unsigned char final, std::vector<Key>& keys) {
  state_ = State::kGround;
  if (overlong_) return;
  const int first = FirstParameter(held_);
  if (first == -2) return;
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    Deliver(NumberedKey(first), keys);
  } else if (final >= 'a' && final <= 'd') {
    if (held_.empty()) Deliver(CursorKey(final), keys);  // rxvt's shifted arrows
  } else if (first == -1 || first == 1) {
    Deliver(CursorKey(final), keys);  // ESC [ A, and ESC [ 1 ; 5 A with a modifier
  }
}

void KeyDecoder::FinishSs3(unsigned char final, std::vector<Key>& keys) {
  state_ = State::kGround;
  if (overlong_) return;
  if (final == 'M') {
    keys.push_back("\r");  // keypad Enter
  } else if (final == 'X') {
    keys.push_back("=");
  } else if (final >= 'j' && final <= 'y') {
    // The keypad in application mode: ESC O j .. y are "*+,-./0123456789".
    keys.push_back(Key(1, static_cast<char>(final - 0x40)));
  } else {
    Deliver(CursorKey(final), keys);
  }
}

}  // namespace nixo
