/*
 * Feeds byte strings to a KeyDecoder and compares the keys it returns with tables of expected
 * ones. The untimed cases hand over their pieces at time 0 and then expire the decoder at
 * infinity, so only the order of the bytes counts. The timed cases play arrivals on an invented
 * clock and expire the decoder at the deadlines it names itself, so nothing sleeps. Both ways
 * build a fresh decoder per run, set it up before the first byte, and end by checking that it
 * holds nothing back.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "key_print.h"

namespace nixo {
namespace {

// Keys as the cases write them: a typed character as a string of that one
// character ("a", "\x82"), any other key as a Key.
struct Keys {
  // Both constructors are implicit on purpose: they let one braced list mix strings and keys, as
  // in {"a", Ext(72)}.
  struct Written {
    // The first character is read before the length check. For "" that is the terminating zero,
    // still in bounds, and the body then throws. A slip such as "ab" throws too instead of testing
    // only "a"; in the tables below that happens while they are being built, before a test runs.
    Written(const char* typed) : key(Key::Typed(typed[0])) {
      if (std::strlen(typed) != 1) throw std::invalid_argument("one typed character is one key");
    }
    Written(Key k) : key(k) {}
    Key key;
  };
  // An empty {} in a table row lands here and means that the bytes must give no key at all.
  Keys() = default;
  Keys(std::initializer_list<Written> written) {
    for (const Written& w : written) list.push_back(w.key);
  }
  // Wraps the result of Feed or Expire, so that it can be compared with a written list and printed
  // like one.
  explicit Keys(std::vector<Key> keys) : list(std::move(keys)) {}
  // Compares the lists element by element: a missing, extra or swapped key fails.
  bool operator==(const Keys&) const = default;
  std::vector<Key> list;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the namespace of Keys.
void PrintTo(const Keys& keys, std::ostream* os) {
  *os << "{";
  for (std::size_t i = 0; i < keys.list.size(); ++i) {
    *os << (i == 0 ? "" : ", ");
    // Not a recursion: a Key does not convert to Keys, so this picks the overload for a single
    // Key.
    PrintTo(keys.list[i], os);
  }
  *os << "}";
}

// The codes are written in decimal, while the host demo shows them in hex: Up is Ext(72) here and
// 00-48 there.
Key Ext(char code) { return Key::Extended(code); }

// When adding a row, end the literal after a hex escape if a hex digit follows: "\x11" "a" is two
// bytes, but "\x11a" would be read as one escape.
struct Case {
  const char* name;
  // A std::string, so that a row can hold a zero byte; it then needs an explicit length, since a
  // plain "\0" would convert to an empty string.
  std::string bytes;
  Keys keys;
};

// Everything a terminal may send, and the keys it must give.
const std::vector<Case> kCases = {
    {"CR is Enter", "\r", {Key::kEnter}},
    {"LF is Enter", "\n", {Key::kEnter}},
    {"DEL is Backspace", "\x7f", {Key::kBackspace}},
    {"BS is Backspace", "\x08", {Key::kBackspace}},
    {"ESC alone is Esc", "\x1b", {Key::kEsc}},
    {"letters", "aZ ~", {"a", "Z", " ", "~"}},
    {"control keys are keys", "\x03\x1a\x1c\t\x01", {"\x03", "\x1a", "\x1c", "\t", "\x01"}},
    {"NUL is dropped", std::string("\0", 1), {}},
    {"XON and XOFF are no keys", "\x11" "a\x13", {"a"}},
    {"XON and XOFF inside a sequence, a character and a paste",
     "\x1b\x13[\x11" "A\xc3\x13\xa9\x1b[200~\x11x\x1b[201~",
     {Ext(72), "\x82", Key::kPasteBegin, "x", Key::kPasteEnd}},

    {"CSI arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {Ext(72), Ext(80), Ext(77), Ext(75)}},
    {"SS3 arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", {Ext(72), Ext(80), Ext(77), Ext(75)}},
    {"Home and End, xterm", "\x1b[H\x1b[F\x1bOH\x1bOF", {Ext(71), Ext(79), Ext(71), Ext(79)}},
    {"Home and End, linux and rxvt", "\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
     {Ext(71), Ext(79), Ext(71), Ext(79)}},
    {"editing keys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {Ext(82), Ext(83), Ext(73), Ext(81)}},
    {"linux console F1-F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
     {Ext(59), Ext(60), Ext(61), Ext(62), Ext(63)}},
    {"SS3 F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {Ext(59), Ext(60), Ext(61), Ext(62)}},
    {"F1-F5 numbered", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
     {Ext(59), Ext(60), Ext(61), Ext(62), Ext(63)}},
    {"F6-F10 numbered", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
     {Ext(64), Ext(65), Ext(66), Ext(67), Ext(68)}},
    {"modifiers are ignored", "\x1b[1;2A\x1b[1;5H\x1b[3;5~\x1b[1;2P\x1b[15;2~\x1bO2P\x1b[1;3D",
     {Ext(72), Ext(71), Ext(83), Ext(59), Ext(63), Ext(59), Ext(75)}},
    {"rxvt shifted forms", "\x1b[a\x1b[5$\x1b[11^\x1b[3@\x1bOd",
     {Ext(72), Ext(73), Ext(59), Ext(83), Ext(75)}},
    {"keypad in application mode", "\x1bOM\x1bOp\x1bOy\x1bOk", {Key::kEnter, "0", "9", "+"}},

    {"UTF-8 to code page 437", "é■½", {"\x82", "\xfe", "\xab"}},
    {"no code page 437 form: dropped", "a€b", {"a", "b"}},
    {"glyphs of control codes do not act as keys", "♪←☺", {}},
    {"cut-off UTF-8: the next byte counts", "\xc3(", {"("}},
    {"stray and overlong bytes dropped", "\xff\x80\xe0\x80\x80z", {"z"}},
    {"UTF-8 cut off by the end", "\xe2\x96", {}},

    {"F11 and F12 swallowed", "\x1b[23~\x1b[24~x", {"x"}},
    {"Shift-Tab and keypad 5 swallowed", "\x1b[Z\x1b[E\x1b[G", {}},
    {"focus reports swallowed", "\x1b[I\x1b[O", {}},
    {"old mouse report with raw bytes", "\x1b[M\x20\xc3\xa9!", {"!"}},
    {"SGR mouse report", "\x1b[<0;10;5M\x1b[<0;10;5m", {}},
    {"terminal reports", "\x1b[?1;2c\x1b[12;40R", {}},
    {"control strings to BEL or ST", "\x1b]11;rgb:0/0/0\x07\x1bP1$r0m\x1b\\k", {"k"}},
    {"Alt and a key swallowed", "\x1bx\x1b\x7f", {}},
    {"intermediate bytes belong to the sequence", "\x1b[ A\x1b[$A\x1b[!p\x1bO A", {}},
    {"a report with an intermediate swallowed whole", "\x1b[?2004;1$y", {}},
    {"too many parameters", "\x1b[1;2;3;4;5;6;7;8;9;10;11A", {}},
    {"unknown numbered key", "\x1b[99999~", {}},
    {"sequence cut off by a control byte", "\x1b[1\x03", {"\x03"}},
    {"sequence cut off by ESC", "\x1b[1\x1b[B", {Ext(80)}},

    {"keys between sequences", "a\x1b[Ab\x1bOPé", {"a", Ext(72), "b", Ext(59), "\x82"}},
    {"Esc twice, then a sequence", "\x1b\x1b\x1b[A", {Key::kEsc, Key::kEsc, Ext(72)}},
    {"Esc before Enter", "\x1b\r", {Key::kEsc, Key::kEnter}},

    // A paste: marked, and nothing in it but characters to type.
    {"paste of characters", "\x1b[200~Hi, \xc3\xa9!\x1b[201~",
     {Key::kPasteBegin, "H", "i", ",", " ", "\x82", "!", Key::kPasteEnd}},
    {"paste drops Enter, Backspace, Tab and control keys, in the burst after its end too",
     "\x1b[200~a\r\nb\x7f\x08\t\x03" "c\x1b[201~\rT", {Key::kPasteBegin, "a", "b", "c", "T", Key::kPasteEnd}},
    {"paste drops Esc, cursor keys and keypad Enter",
     "\x1b[200~\x1b[A\x1bOM\x1b[3~x\x1b\x1b[201~", {Key::kPasteBegin, "x", Key::kPasteEnd}},
    {"a stray end and a second begin mean nothing", "\x1b[201~a\x1b[200~b\x1b[200~c\x1b[201~",
     {"a", Key::kPasteBegin, "b", "c", Key::kPasteEnd}},
    {"a paste without its end ends", "\x1b[200~a\rb", {Key::kPasteBegin, "a", "b", Key::kPasteEnd}},
};

// Feeds the pieces as they might arrive in separate reads at the same
// moment, bracketed paste on, then tells the decoder that nothing more came.
Keys Decode(const std::vector<std::string>& pieces, const char* codeset = nullptr) {
  KeyDecoder decoder;
  decoder.TakePasteMarks(true);
  // With no codeset named the decoder keeps its default, and the UTF-8 rows of kCases depend on
  // that.
  if (codeset != nullptr) decoder.ReadCodeset(codeset);
  Keys keys;
  for (const std::string& piece : pieces) {
    // With the time standing still and no Expire between pieces, an ESC at the end of one piece is
    // still held when the next arrives, so "\x1b" and "[A" give Up.
    for (Key k : decoder.Feed(piece, 0)) keys.list.push_back(k);
  }
  // Passes whatever deadline is left. A held ESC comes out as Esc here, a half character is
  // dropped, and a paste without its end mark gets its kPasteEnd.
  for (Key k : decoder.Expire(INFINITY)) keys.list.push_back(k);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
  // return its keys.
  EXPECT_FALSE(decoder.Waiting());
  return keys;
}

TEST(KeyDecoder, EveryFormWholeSplitAndByteByByte) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode({c.bytes}), c.keys);
    // Leaves both pieces non-empty: "\x1b[A" is cut at 1 and 2, and a case of one byte is not cut
    // at all.
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      EXPECT_EQ(Decode({c.bytes.substr(0, cut), c.bytes.substr(cut)}), c.keys);
    }
    std::vector<std::string> single;
    for (char b : c.bytes) single.emplace_back(1, b);
    EXPECT_EQ(Decode(single), c.keys);
  }
}

// A locale that is not UTF-8: characters in its own set, and 8-bit CSI and
// SS3 from an 8-bit terminal.
TEST(KeyDecoder, ReadsTheLocalesCharacterSet) {
  const struct {
    const char* codeset;
    std::string bytes;
    Keys keys;
  } kCodesetCases[] = {
      {"ISO-8859-1", "a\xe9\xa3\xfc", {"a", "\x82", "\x9c", "\x81"}},
      {"ISO-8859-1", "\xbe\x80\x85", {}},  // no code page 437 form; C1 controls
      {"ISO-8859-1", "\x9b" "A\x8fP\x9b" "3~", {Ext(72), Ext(59), Ext(83)}},
      {"GB18030", "\xa8\xa6z", {"\x82", "z"}},  // é in two bytes
      {"ANSI_X3.4-1968", "\xe9q\x9b" "A", {"q", Ext(72)}},  // LANG=C: ASCII only
      {"NO-SUCH-SET", "\xe9q", {"q"}},
  };
  for (const auto& c : kCodesetCases) {
    SCOPED_TRACE(std::string(c.codeset) + ": " + c.bytes);
    // Whole and byte by byte is enough here: the second run splits the two-byte GB18030 character,
    // whose first byte must be held and not give a key.
    EXPECT_EQ(Decode({c.bytes}, c.codeset), c.keys);
    std::vector<std::string> single;
    for (char b : c.bytes) single.emplace_back(1, b);
    EXPECT_EQ(Decode(single, c.codeset), c.keys);
  }
}

// The bytes as they came, each piece read at its time; the decoder expired
// at each deadline that passed before the next piece, as a host that waits
// for them would.
struct Arrival {
  std::string bytes;
  // In seconds. Arrivals must be listed in time order, since they are fed as they stand.
  double at;
};

struct TimedCase {
  const char* name;
  std::vector<Arrival> arrivals;
  Keys keys;
  bool pasteMarks = true;  // bracketed paste switched on
  // Rows are filled by position, so one that sets this wait must also write pasteMarks before it.
  double escapeWait = key_wait::kEscape;
};

Keys DecodeInTime(const TimedCase& c) {
  KeyDecoder decoder;
  decoder.TakePasteMarks(c.pasteMarks);
  decoder.SetEscapeWait(c.escapeWait);
  Keys keys;
  auto expireBefore = [&](double t) {
    // A loop, because giving up one thing may leave another deadline. The comparison is strict:
    // bytes that arrive exactly at a deadline are fed first, and an idle decoder, whose deadline
    // is infinite, ends the loop even for INFINITY. With ESC at 0 and "[A" at 0.15, the deadline
    // 0.1 has passed and Esc comes out; with "[A" at 0.05 it has not, and the result is Up.
    while (decoder.Deadline() < t) {
      for (Key k : decoder.Expire(decoder.Deadline())) keys.list.push_back(k);
    }
  };
  for (const Arrival& a : c.arrivals) {
    expireBefore(a.at);
    for (Key k : decoder.Feed(a.bytes, a.at)) keys.list.push_back(k);
  }
  expireBefore(INFINITY);
  EXPECT_FALSE(decoder.Waiting());
  return keys;
}

// Must stay above the table: namespace-scope objects in one source file are initialized in order,
// and the rows copy this one.
const Key kEscKey = Key::kEsc;

// The times sit on either side of a limit. In the burst row the end mark at 0 waits until 0.05, x
// at 0.03 moves that to 0.08, y at 0.07 to 0.12, and z at 0.2 falls outside the paste.
const std::vector<TimedCase> kTimedCases = {
    {"Esc alone after its wait", {{"\x1b", 0}, {"x", 0.15}}, {kEscKey, "x"}},
    {"an arrow whose ESC came alone in time", {{"\x1b", 0}, {"[A", 0.05}}, {Ext(72)}},
    {"after the Esc wait, ESC [ A is Esc and two characters", {{"\x1b", 0}, {"[A", 0.15}},
     {kEscKey, "[", "A"}},
    {"ESCDELAY's longer wait", {{"\x1b", 0}, {"[A", 0.25}}, {Ext(72)}, true, 0.3},
    {"ESCDELAY 0", {{"\x1b", 0}, {"\x1b[A", 0.001}}, {kEscKey, Ext(72)}, true, 0},
    {"Left cut in two: 150 ms", {{"\x1b[", 0}, {"D", 0.15}}, {Ext(75)}},
    {"Left cut in two: 900 ms", {{"\x1b[", 0}, {"D", 0.9}}, {Ext(75)}},
    {"F2 cut in two", {{"\x1bO", 0}, {"Q", 0.15}}, {Ext(60)}},
    {"a modified Up in three pieces", {{"\x1b[1", 0}, {";5", 0.3}, {"A", 0.6}}, {Ext(72)}},
    {"the second counts from ESC [: a sequence unfinished after it is dropped",
     {{"\x1b[", 0}, {"1", 0.6}, {"A", 1.2}}, {"A"}},
    {"a typed begin mark without bracketed paste means nothing",
     {{"\x1b[", 0}, {"2", 0.06}, {"0", 0.12}, {"0", 0.18}, {"~", 0.24}, {"T", 0.3}}, {"T"}, false},
    {"a typed begin mark with bracketed paste ends by itself",
     {{"\x1b[", 0}, {"2", 0.06}, {"0", 0.12}, {"0", 0.18}, {"~", 0.24}, {"T", 1.24}},
     {Key::kPasteBegin, Key::kPasteEnd, "T"}},
    {"a paste goes on over 0.4 s, not 0.6 s",
     {{"\x1b[200~a", 0}, {"b", 0.4}, {"c", 1.0}}, {Key::kPasteBegin, "a", "b", Key::kPasteEnd, "c"}},
    {"XON and XOFF do not keep a paste going",
     {{"\x1b[200~a", 0}, {"\x11", 0.4}, {"\x13", 0.8}, {"c", 1.0}},
     {Key::kPasteBegin, "a", Key::kPasteEnd, "c"}},
    {"the burst after an end mark, in one read", {{"\x1b[200~text\x1b[201~T", 0}},
     {Key::kPasteBegin, "t", "e", "x", "t", "T", Key::kPasteEnd}},
    {"the burst after an end mark goes on while bytes come close together",
     {{"\x1b[200~ab\x1b[201~", 0}, {"x", 0.03}, {"y", 0.07}, {"z", 0.2}},
     {Key::kPasteBegin, "a", "b", "x", "y", Key::kPasteEnd, "z"}},
    {"a begin in the burst goes on with the same paste",
     {{"\x1b[200~a\x1b[201~", 0}, {"\x1b[200~b\x1b[201~", 0.01}, {"c", 0.2}},
     {Key::kPasteBegin, "a", "b", Key::kPasteEnd, "c"}},
    {"a sequence held when a paste ends goes with it",
     {{"\x1b[200~a\x1b[1", 0}, {"A", 0.7}}, {Key::kPasteBegin, "a", Key::kPasteEnd, "A"}},
    {"a control string ends once nothing comes for the Esc wait",
     {{"\x1b]0;", 0}, {"ab", 0.05}, {"ok", 0.2}}, {"o", "k"}},
    {"a character in two pieces", {{"\xc3", 0}, {"\xa9", 0.05}}, {"\x82"}},
    {"a character cut by a pause is dropped", {{"\xc3", 0}, {"\xa9z", 0.15}}, {"z"}},
};

TEST(KeyDecoder, TimingOfEscSequencesAndPastes) {
  for (const TimedCase& c : kTimedCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeInTime(c), c.keys);
  }
}

TEST(KeyDecoder, DeadlineIsWhenHeldBytesOrAPasteGiveUp) {
  KeyDecoder decoder;
  decoder.TakePasteMarks(true);
  EXPECT_TRUE(std::isinf(decoder.Deadline()));
  EXPECT_TRUE(decoder.Feed("\x1b", 5).empty());
  EXPECT_DOUBLE_EQ(decoder.Deadline(), 5.1);
  EXPECT_TRUE(decoder.Expire(5.09).empty());  // not yet
  // The early Expire changed nothing, so the clock may step back from 5.09 to 5.05 here. ESC [ now
  // has a full second, counted from this byte.
  EXPECT_TRUE(decoder.Feed("[", 5.05).empty());
  EXPECT_DOUBLE_EQ(decoder.Deadline(), 6.05);
  EXPECT_EQ(Keys(decoder.Feed("2", 5.5)), Keys{});
  EXPECT_DOUBLE_EQ(decoder.Deadline(), 6.05);  // from ESC [, not from the last byte
  EXPECT_EQ(Keys(decoder.Feed("00~", 5.6)), Keys{Key::kPasteBegin});
  // Half a second after the last byte of the paste, 5.6 + 0.5.
  EXPECT_DOUBLE_EQ(decoder.Deadline(), 6.1);
  // The end mark gives no key yet: kPasteEnd is held for 0.05 s in case more of the burst follows.
  EXPECT_EQ(Keys(decoder.Feed("\x1b[201~", 6)), Keys{});
  EXPECT_DOUBLE_EQ(decoder.Deadline(), 6.05);
  // Expiring exactly at the deadline must be enough; the loop in DecodeInTime would otherwise
  // never finish.
  EXPECT_EQ(Keys(decoder.Expire(6.05)), Keys{Key::kPasteEnd});
  EXPECT_FALSE(decoder.Waiting());
  EXPECT_TRUE(std::isinf(decoder.Deadline()));

  // A control string never ends by itself: the wait ends it, so typing
  // after Alt-] is not eaten.
  EXPECT_TRUE(decoder.Feed("\x1b]", 7).empty());
  EXPECT_TRUE(decoder.Expire(7.1).empty());
  // The extra parentheses keep the macro from taking the comma inside the braces as a separator
  // between its arguments.
  EXPECT_EQ(Keys(decoder.Feed("ok", 7.2)), (Keys{"o", "k"}));
  EXPECT_FALSE(decoder.Waiting());
}

}  // namespace
}  // namespace nixo
