#include "platform/key_decoder.h"

#include <iconv.h>
#include <sodium.h>

#include <cerrno>
#include <limits>

#include "text/cp437.h"
#include "screen/host.h"

namespace nixo {
namespace {

constexpr unsigned char kEsc = 0x1B;
// A serial terminal's flow control: it sends these on its own.
constexpr unsigned char kXon = 0x11, kXoff = 0x13;
constexpr double kNever = std::numeric_limits<double>::infinity();
// Parameters longer than this belong to no key; the sequence is swallowed.
constexpr std::size_t kMaxParameters = 16;
// No character of any locale's character set is longer than this.
constexpr std::size_t kMaxCharacterBytes = 8;
// Room for everything ever held, so the held bytes never move (a move would
// leave a copy behind that is never wiped).
constexpr std::size_t kHeldRoom = 32;

bool IsParameter(unsigned char b) { return b >= 0x30 && b <= 0x3F; }
bool IsIntermediate(unsigned char b) { return b >= 0x20 && b <= 0x2F; }
bool IsFinal(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

// The key of a final byte shared by the CSI and SS3 forms (ESC [ A, ESC O A),
// or none.
Key CursorKey(unsigned char final) {
  switch (final) {
    case 'A': case 'a': return Key::kUp;
    case 'B': case 'b': return Key::kDown;
    case 'C': case 'c': return Key::kRight;
    case 'D': case 'd': return Key::kLeft;
    case 'H': return Key::kHome;
    case 'F': return Key::kEnd;
    case 'P': case 'Q': case 'R': case 'S': return Key::Function(1 + (final - 'P'));
    default: return Key::kNone;
  }
}

// The key of ESC [ n ~ (and rxvt's ESC [ n $, ^, @ for the shifted forms).
Key NumberedKey(int n) {
  switch (n) {
    case 1: case 7: return Key::kHome;
    case 2: return Key::kIns;
    case 3: return Key::kDel;
    case 4: case 8: return Key::kEnd;
    case 5: return Key::kPgUp;
    case 6: return Key::kPgDn;
    default: break;
  }
  if (n >= 11 && n <= 15) return Key::Function(1 + (n - 11));  // F1-F5
  if (n >= 17 && n <= 21) return Key::Function(6 + (n - 17));  // F6-F10
  return Key::kNone;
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

}  // namespace

KeyDecoder::KeyDecoder() { held_.reserve(kHeldRoom); }

KeyDecoder::~KeyDecoder() { Forget(); }

void KeyDecoder::ReadCodeset(const char* codeset) {
  codesetMode_ = true;
  codeset_.reset(::iconv_open("WCHAR_T", codeset));
}

std::vector<Key> KeyDecoder::Feed(std::string_view bytes, double now) {
  std::vector<Key> keys;
  // No byte gives more than one key besides an Esc held from before: the
  // keys never move, and the host can wipe every copy.
  keys.reserve(bytes.size() + 1);
  now_ = now;
  bool came = false;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == kXon || b == kXoff) continue;
    came = true;
    Take(b, keys);
    if (state_ == State::kGround && !held_.empty()) Forget();
  }
  if (!came) return keys;
  // A character or a control string waits only a short while for its next
  // byte; a sequence keeps the time it began with.
  if (state_ == State::kString || state_ == State::kStringEsc || state_ == State::kUtf8 ||
      state_ == State::kCodeset) {
    heldUntil_ = now + escapeWait_;
  }
  if (pasting_) pasteUntil_ = now + (pasteEnding_ ? key_wait::kPasteBurst : key_wait::kPasteQuiet);
  return keys;
}

double KeyDecoder::Deadline() const {
  double deadline = kNever;
  if (state_ != State::kGround) deadline = heldUntil_;
  if (pasting_ && pasteUntil_ < deadline) deadline = pasteUntil_;
  return deadline;
}

std::vector<Key> KeyDecoder::Expire(double now) {
  std::vector<Key> keys;
  if (state_ != State::kGround && now >= heldUntil_) {
    if (state_ == State::kEscape) Emit(Key::kEsc, keys);
    DropHeld();
  }
  if (pasting_ && now >= pasteUntil_) {
    // Nothing of a paste outlives it.
    DropHeld();
    pasting_ = false;
    pasteEnding_ = false;
    keys.push_back(Key::kPasteEnd);
  }
  return keys;
}

void KeyDecoder::DropHeld() {
  state_ = State::kGround;
  Forget();
}

void KeyDecoder::BeginSequence(State state) {
  state_ = state;
  overlong_ = false;
  heldUntil_ = now_ + key_wait::kSequence;
}

void KeyDecoder::Emit(Key key, std::vector<Key>& keys) const {
  if (key.IsNone() || (pasting_ && !IsPastable(key))) return;
  keys.push_back(key);
}

void KeyDecoder::Forget() {
  held_.resize(held_.capacity());
  ::sodium_memzero(held_.data(), held_.size());
  held_.clear();
}

void KeyDecoder::Take(unsigned char b, std::vector<Key>& keys) {
  switch (state_) {
    case State::kGround:
      TakeGround(b, keys);
      return;

    case State::kEscape:
      Forget();
      overlong_ = false;
      if (b == '[') {
        BeginSequence(State::kCsi);
      } else if (b == 'O') {
        BeginSequence(State::kSs3);
      } else if (b == 'P' || b == ']' || b == '_' || b == '^' || b == 'X') {
        state_ = State::kString;
      } else if (b == kEsc) {
        Emit(Key::kEsc, keys);  // Esc pressed twice: the second may begin a sequence
        heldUntil_ = now_ + escapeWait_;
      } else if (b >= 0x20 && b <= 0x7F) {
        state_ = State::kGround;  // Alt and a key: no key of the system
      } else {
        Emit(Key::kEsc, keys);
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
      } else if (b == '$' && !held_.empty() && !overlong_ &&
                 held_.find_first_not_of("0123456789") == std::string::npos) {
        FinishCsi(b, keys);  // rxvt ends its shifted keys with "$" after their number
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
        Emit(Key::Function(1 + (b - 'A')), keys);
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

    case State::kCodeset:
      TakeCodeset(b, keys);
      return;
  }
}

void KeyDecoder::TakeGround(unsigned char b, std::vector<Key>& keys) {
  if (b == kEsc) {
    state_ = State::kEscape;
    heldUntil_ = now_ + escapeWait_;
  } else if (b == '\r' || b == '\n') {
    Emit(Key::kEnter, keys);
  } else if (b == 0x7F || b == 0x08) {
    Emit(Key::kBackspace, keys);
  } else if (b == 0) {
    // Ctrl-Space: a lone 0 would read as the start of an extended key.
  } else if (b < 0x80) {
    Emit(Key::Typed(static_cast<char>(b)), keys);
  } else if (codesetMode_) {
    // An 8-bit terminal may send CSI and SS3 as one byte each.
    if (b == 0x9B) {
      BeginSequence(State::kCsi);
    } else if (b == 0x8F) {
      BeginSequence(State::kSs3);
    } else {
      TakeCodeset(b, keys);
    }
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
  if (byte >= 0x80) Emit(Key::Typed(static_cast<char>(byte)), keys);
}

void KeyDecoder::TakeCodeset(unsigned char b, std::vector<Key>& keys) {
  held_ += static_cast<char>(b);
  state_ = State::kGround;
  if (!codeset_) return;  // only ASCII is known
  const iconv_t cd = codeset_.get();
  ::iconv(cd, nullptr, nullptr, nullptr, nullptr);  // from the initial shift state
  char* in = held_.data();
  std::size_t inLeft = held_.size();
  wchar_t ch = 0;
  char* out = reinterpret_cast<char*>(&ch);
  std::size_t outLeft = sizeof ch;
  const std::size_t done = ::iconv(cd, &in, &inLeft, &out, &outLeft);
  if (done == static_cast<std::size_t>(-1) && errno == EINVAL && outLeft == sizeof ch &&
      held_.size() < kMaxCharacterBytes) {
    state_ = State::kCodeset;  // the character goes on in the next byte
    return;
  }
  if (outLeft != 0) return;  // no character of the set: dropped
  // As for UTF-8: only the characters above 127 (glyphs of control codes
  // must not act as keys).
  const int byte = UnicodeToCp437(static_cast<char32_t>(ch));
  if (byte >= 0x80) Emit(Key::Typed(static_cast<char>(byte)), keys);
}

void KeyDecoder::FinishCsi(unsigned char final, std::vector<Key>& keys) {
  state_ = State::kGround;
  if (overlong_) return;
  if (final == '~' && pasteMarks_ && (held_ == "200" || held_ == "201")) {
    PasteMark(held_ == "200", keys);
    return;
  }
  const int first = FirstParameter(held_);
  if (first == -2) return;
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    Emit(NumberedKey(first), keys);
  } else if (final >= 'a' && final <= 'd') {
    if (held_.empty()) Emit(CursorKey(final), keys);  // rxvt's shifted arrows
  } else if (first == -1 || first == 1) {
    Emit(CursorKey(final), keys);  // ESC [ A, and ESC [ 1 ; 5 A with a modifier
  }
}

void KeyDecoder::PasteMark(bool begin, std::vector<Key>& keys) {
  if (begin) {
    // A second begin inside a paste (or in the burst after its end) goes on
    // with the same paste.
    if (!pasting_) keys.push_back(Key::kPasteBegin);
    pasting_ = true;
    pasteEnding_ = false;
  } else if (pasting_) {
    // The paste ends once its burst is over: what comes with the end mark
    // is pasted too. An end outside a paste means nothing.
    pasteEnding_ = true;
  }
}

void KeyDecoder::FinishSs3(unsigned char final, std::vector<Key>& keys) {
  state_ = State::kGround;
  if (overlong_) return;
  if (final == 'M') {
    Emit(Key::kEnter, keys);  // keypad Enter
  } else if (final == 'X') {
    Emit(Key::Typed('='), keys);
  } else if (final >= 'j' && final <= 'y') {
    // The keypad in application mode: ESC O j .. y are "*+,-./0123456789".
    Emit(Key::Typed(static_cast<char>(final - 0x40)), keys);
  } else {
    Emit(CursorKey(final), keys);
  }
}

}  // namespace nixo
