// A keystroke as the screens see it: one typed character, or a key without a
// character of its own (a cursor or function key, known by its PC scan code),
// or no key at all. The host has three happenings of its own that travel
// where keys do (the desk's data file changed, the two marks around a paste);
// no typed byte or scan code can ever be one of them.
#pragma once

#include <string_view>
#include <type_traits>

namespace nixo {

class Key {
 public:
  // No key: what a poll or a timed wait gives when none came.
  constexpr Key() = default;

  // A typed character: one code page 437 byte. Enter, Esc and Backspace are
  // characters too (13, 27 and 8), as the PC keyboard hands them over.
  static constexpr Key Typed(char ch) { return Key(Kind::kTyped, ch, '\0'); }
  // A key without a character of its own, by its PC scan code.
  static constexpr Key Extended(char scanCode) { return Key(Kind::kExtended, '\0', scanCode); }
  // F1 to F10.
  static constexpr Key Function(int n) { return Extended(static_cast<char>(kScanF1 + n - 1)); }

  static const Key kNone;
  static const Key kEnter, kEsc, kBackspace, kTab;
  static const Key kHome, kUp, kPgUp, kLeft, kRight, kEnd, kDown, kPgDn, kIns, kDel;
  // Not from the keyboard: another program has written the desk's data file.
  // Only the waits a routine has asked for it (WatchingDesk) hand it over.
  static const Key kDeskChanged;
  // The marks the key decoder puts around the characters of a paste. The
  // host takes them and decides where the paste may go; no screen sees one.
  static const Key kPasteBegin, kPasteEnd;

  constexpr bool IsNone() const { return kind_ == Kind::kNone; }
  // One character (Enter, Esc and Backspace included).
  constexpr bool IsTyped() const { return kind_ == Kind::kTyped; }
  // The character typed; 0 for every other key, as the PC gives a key
  // without a character of its own.
  constexpr char Char() const { return bytes_[0]; }
  constexpr bool IsDigit() const { return IsTyped() && Char() >= '0' && Char() <= '9'; }
  // The key with a small letter a to z made its capital; any other key as it is.
  constexpr Key Upper() const {
    return IsTyped() && Char() >= 'a' && Char() <= 'z'
               ? Typed(static_cast<char>(Char() - 'a' + 'A'))
               : *this;
  }
  // The key with a capital A to Z made its small letter; any other key as it is.
  constexpr Key Lower() const {
    return IsTyped() && Char() >= 'A' && Char() <= 'Z'
               ? Typed(static_cast<char>(Char() - 'A' + 'a'))
               : *this;
  }
  // The key as the PC keyboard hands it to a program (and as a password
  // holds it): the character, or the character 0 and the scan code. Empty
  // for no key and for the host's own.
  constexpr std::string_view Bytes() const {
    switch (kind_) {
      case Kind::kTyped: return {bytes_, 1};
      case Kind::kExtended: return {bytes_, 2};
      default: return {};
    }
  }

  constexpr bool operator==(const Key&) const = default;
  // The typed character `ch`.
  constexpr bool operator==(char ch) const { return IsTyped() && Char() == ch; }

 private:
  // All zeros is no key, so a key wiped in place is none.
  enum class Kind : unsigned char {
    kNone,
    kTyped,
    kExtended,
    kDeskChanged,
    kPasteBegin,
    kPasteEnd
  };
  static constexpr char kScanF1 = 59;  // F1 to F10 are 59 to 68

  constexpr Key(Kind kind, char first, char second) : kind_(kind), bytes_{first, second} {}

  Kind kind_ = Kind::kNone;
  char bytes_[2] = {'\0', '\0'};  // the character, or 0 and the scan code
};

// Its bytes are all there is of it: a copy wiped in place leaves nothing.
static_assert(std::is_trivially_copyable_v<Key>);

inline constexpr Key Key::kNone{};
inline constexpr Key Key::kEnter = Key::Typed('\r');
inline constexpr Key Key::kEsc = Key::Typed('\x1b');
inline constexpr Key Key::kBackspace = Key::Typed('\b');
inline constexpr Key Key::kTab = Key::Typed('\t');
inline constexpr Key Key::kHome = Key::Extended(71);
inline constexpr Key Key::kUp = Key::Extended(72);
inline constexpr Key Key::kPgUp = Key::Extended(73);
inline constexpr Key Key::kLeft = Key::Extended(75);
inline constexpr Key Key::kRight = Key::Extended(77);
inline constexpr Key Key::kEnd = Key::Extended(79);
inline constexpr Key Key::kDown = Key::Extended(80);
inline constexpr Key Key::kPgDn = Key::Extended(81);
inline constexpr Key Key::kIns = Key::Extended(82);
inline constexpr Key Key::kDel = Key::Extended(83);
inline constexpr Key Key::kDeskChanged{Key::Kind::kDeskChanged, '\0', '\0'};
inline constexpr Key Key::kPasteBegin{Key::Kind::kPasteBegin, '\0', '\0'};
inline constexpr Key Key::kPasteEnd{Key::Kind::kPasteEnd, '\0', '\0'};

}  // namespace nixo
