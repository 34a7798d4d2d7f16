// Turns the bytes a terminal sends into the keys the system knows: Enter,
// Backspace, Esc, code page 437 characters, and cursor and function keys as
// the character 0 and the PC scan code. Pure: the terminal host reads the
// bytes and keeps the time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "screen/host.h"

namespace nixo {

// PC scan codes of the keys without a character of their own.
namespace scan {
inline constexpr char kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79,
                      kDown = 80, kPgDn = 81, kIns = 82, kDel = 83;
inline constexpr char kF1 = 59;  // F1 to F10 are 59 to 68
}  // namespace scan

// The extended key for a scan code: "\0" followed by the code.
inline Key ExtendedKey(char scanCode) { return Key{'\0', scanCode}; }

// The marks the decoder puts around the characters of a paste (a terminal's
// bracketed paste, ESC [ 200 ~ ... ESC [ 201 ~). They are no keys of the
// system: the host takes them and decides where the paste may go.
inline const Key kPasteBegin = ExtendedKey(static_cast<char>(200));
inline const Key kPasteEnd = ExtendedKey(static_cast<char>(201));

class KeyDecoder {
 public:
  // Decodes UTF-8.
  KeyDecoder();
  ~KeyDecoder();
  KeyDecoder(const KeyDecoder&) = delete;
  KeyDecoder& operator=(const KeyDecoder&) = delete;

  // From now on the characters above ASCII are read in `codeset` (the
  // locale's character set as nl_langinfo names it, "ISO-8859-1" say) rather
  // than UTF-8, and 8-bit CSI and SS3 are taken as ESC [ and ESC O. Where the
  // C library cannot convert from `codeset`, only ASCII is taken.
  void ReadCodeset(const char* codeset);

  // Decodes the bytes as they came; returns the keys they complete. Bytes
  // that may begin a longer sequence are held for the next call. The held
  // bytes are wiped once they are used, so no typed password lingers here.
  std::vector<Key> Feed(std::string_view bytes);

  // True while bytes are held that more bytes could complete. The host then
  // waits a short while for more and calls Expire if none came.
  bool Waiting() const { return state_ != State::kGround; }

  // No more bytes came: an ESC held alone is the Esc key; anything else held
  // (a cut-off sequence or character) is dropped. A paste under way goes on.
  std::vector<Key> Expire();

 private:
  enum class State {
    kGround,
    kEscape,     // ESC seen
    kCsi,        // ESC [ and parameters
    kLinuxF,     // ESC [ [ : the linux console's F1 to F5
    kMouse,      // ESC [ M : three raw bytes of an old-style mouse report
    kSs3,        // ESC O and parameters
    kString,     // ESC P, ESC ], ESC _, ESC ^, ESC X: a control string up to ST or BEL
    kStringEsc,  // ESC inside a control string
    kUtf8,       // a UTF-8 character under way
    kCodeset,    // a character of the locale's character set under way
  };

  void Take(unsigned char byte, std::vector<Key>& keys);
  void TakeGround(unsigned char byte, std::vector<Key>& keys);
  void TakeUtf8(unsigned char byte, std::vector<Key>& keys);
  void TakeCodeset(unsigned char byte, std::vector<Key>& keys);
  // Hands a key over; inside a paste only what a paste may type.
  void Emit(Key key, std::vector<Key>& keys) const;
  // Wipes and empties the held bytes.
  void Forget();
  void FinishCsi(unsigned char final, std::vector<Key>& keys);
  void FinishSs3(unsigned char final, std::vector<Key>& keys);

  State state_ = State::kGround;
  std::string held_;   // parameters of a CSI or SS3 sequence, or the UTF-8 bytes so far
  bool overlong_ = false;  // a sequence too long or with bytes no key sends: swallowed
  int remaining_ = 0;  // bytes still to come of a UTF-8 character or a mouse report
  bool pasting_ = false;  // between ESC [ 200 ~ and ESC [ 201 ~
  void* codeset_ = nullptr;  // the iconv converter from the locale's set, when not UTF-8
  bool codesetMode_ = false;
};

}  // namespace nixo
