// Turns the bytes a terminal sends into the keys the system knows: Enter,
// Backspace, Esc, code page 437 characters, and cursor and function keys by
// their PC scan codes; a paste comes between Key::kPasteBegin and
// Key::kPasteEnd. Pure: the host reads the bytes and says when they came.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "posix/unique_iconv.h"
#include "screen/key.h"

namespace nixo {

// How long the decoder waits on each thing it holds, in seconds.
namespace key_wait {
// The default wait for the rest of a sequence after a lone ESC (ESCDELAY
// changes it), and for the rest of a character or a control string.
inline constexpr double kEscape = 0.100;
// Once ESC [ or ESC O has come, the rest of the sequence up to its final
// byte: a cursor key cut in two on a slow line stays a cursor key.
inline constexpr double kSequence = 1.0;
// A paste ends by itself once this long has passed without a byte, so that
// a begin mark without its end cannot hold the keyboard.
inline constexpr double kPasteQuiet = 0.5;
// After a paste's end mark, bytes that follow within this long of the byte
// before them are the same burst, and still pasted.
inline constexpr double kPasteBurst = 0.050;
}  // namespace key_wait

// The bytes of a terminal are decoded as they come, each batch with the
// time it was read; held bytes and a paste end by the clock. The host
// feeds what it read, and calls Expire at Deadline() once it has seen that
// nothing more came by then.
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
  // How long a lone ESC waits for more before it is the Esc key (default
  // key_wait::kEscape).
  void SetEscapeWait(double seconds) { escapeWait_ = seconds; }
  // Whether the host has switched the terminal's bracketed paste on. Only
  // then do ESC [ 200 ~ and ESC [ 201 ~ mark a paste; otherwise they are
  // sequences that mean nothing, as a visitor may type them. Off at first.
  void TakePasteMarks(bool on) { pasteMarks_ = on; }

  // Decodes the bytes read at `now` (seconds on the host's monotonic clock);
  // returns the keys they complete. Bytes that may begin a longer sequence
  // are held for the next call. XON and XOFF (17, 19), a serial terminal's
  // flow control, are no keys and are passed over wherever they come. The
  // held bytes are wiped once they are used, so no typed password lingers
  // here.
  std::vector<Key> Feed(std::string_view bytes, double now);

  // When Expire has work to do: the end of the wait for held bytes, or of a
  // paste; infinity when there is none.
  double Deadline() const;
  // True while bytes are held or a paste is under way.
  bool Waiting() const { return state_ != State::kGround || pasting_; }

  // Nothing more came up to `now`: whatever has reached its deadline ends.
  // An ESC held alone is the Esc key; anything else held (a cut-off
  // sequence or character) is dropped. A paste that has gone quiet ends,
  // with what it held.
  std::vector<Key> Expire(double now);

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
  // ESC [ or ESC O (or their 8-bit forms) has come: a sequence up to its
  // final byte, for key_wait::kSequence.
  void BeginSequence(State state);
  // Hands a key over; inside a paste only what a paste may type.
  void Emit(Key key, std::vector<Key>& keys) const;
  // Drops whatever is held, wiped.
  void DropHeld();
  // Wipes and empties the held bytes.
  void Forget();
  void FinishCsi(unsigned char final, std::vector<Key>& keys);
  void FinishSs3(unsigned char final, std::vector<Key>& keys);
  // A paste mark in the stream.
  void PasteMark(bool begin, std::vector<Key>& keys);

  State state_ = State::kGround;
  std::string held_;   // parameters of a CSI or SS3 sequence, or the UTF-8 bytes so far
  bool overlong_ = false;  // a sequence too long or with bytes no key sends: swallowed
  int remaining_ = 0;  // bytes still to come of a UTF-8 character or a mouse report
  UniqueIconv codeset_;  // the iconv converter from the locale's set, when not UTF-8
  bool codesetMode_ = false;

  double escapeWait_ = key_wait::kEscape;
  double now_ = 0;          // when the bytes being taken were read
  double heldUntil_ = 0;    // when what is held gives up waiting
  bool pasteMarks_ = false;
  bool pasting_ = false;    // from ESC [ 200 ~ until the paste has ended
  bool pasteEnding_ = false;  // its end mark has come; the burst goes on
  double pasteUntil_ = 0;   // when the paste ends unless a byte comes
};

}  // namespace nixo
