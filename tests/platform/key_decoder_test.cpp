#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nixo {
namespace {

using Keys = std::vector<Key>;

Key Ext(char code) { return ExtendedKey(code); }

struct Case {
  const char* name;
  std::string bytes;
  Keys keys;
};

// Everything a terminal may send, and the keys it must give.
const std::vector<Case> kCases = {
    {"CR is Enter", "\r", {"\r"}},
    {"LF is Enter", "\n", {"\r"}},
    {"DEL is Backspace", "\x7f", {"\b"}},
    {"BS is Backspace", "\x08", {"\b"}},
    {"ESC alone is Esc", "\x1b", {"\x1b"}},
    {"letters", "aZ ~", {"a", "Z", " ", "~"}},
    {"control keys are keys", "\x03\x1a\x1c\t\x13", {"\x03", "\x1a", "\x1c", "\t", "\x13"}},
    {"NUL is dropped", std::string("\0", 1), {}},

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
    {"keypad in application mode", "\x1bOM\x1bOp\x1bOy\x1bOk", {"\r", "0", "9", "+"}},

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
    {"too many parameters", "\x1b[1;2;3;4;5;6;7;8;9;10;11A", {}},
    {"unknown numbered key", "\x1b[99999~", {}},
    {"sequence cut off by a control byte", "\x1b[1\x03", {"\x03"}},
    {"sequence cut off by ESC", "\x1b[1\x1b[B", {Ext(80)}},

    {"keys between sequences", "a\x1b[Ab\x1bOPé", {"a", Ext(72), "b", Ext(59), "\x82"}},
    {"Esc twice, then a sequence", "\x1b\x1b\x1b[A", {"\x1b", "\x1b", Ext(72)}},
    {"Esc before Enter", "\x1b\r", {"\x1b", "\r"}},

    // A paste: marked, and nothing in it but characters to type.
    {"paste of characters", "\x1b[200~Hi, \xc3\xa9!\x1b[201~",
     {kPasteBegin, "H", "i", ",", " ", "\x82", "!", kPasteEnd}},
    {"paste drops Enter, Backspace, Tab and control keys; Enter after it counts",
     "\x1b[200~a\r\nb\x7f\x08\t\x03" "c\x1b[201~\r", {kPasteBegin, "a", "b", "c", kPasteEnd, "\r"}},
    {"paste drops Esc, cursor keys and keypad Enter",
     "\x1b[200~\x1b[A\x1bOM\x1b[3~x\x1b\x1b[201~", {kPasteBegin, "x", kPasteEnd}},
    {"a stray end and a second begin mean nothing", "\x1b[201~a\x1b[200~b\x1b[200~c\x1b[201~",
     {"a", kPasteBegin, "b", "c", kPasteEnd}},
    {"a paste goes on over a pause", "\x1b[200~a\rb", {kPasteBegin, "a", "b"}},
};

// Feeds the pieces as they might arrive in separate reads, then tells the
// decoder that nothing more came.
Keys Decode(const std::vector<std::string>& pieces, const char* codeset = nullptr) {
  KeyDecoder decoder;
  if (codeset != nullptr) decoder.ReadCodeset(codeset);
  Keys keys;
  for (const std::string& piece : pieces) {
    for (Key& k : decoder.Feed(piece)) keys.push_back(k);
  }
  for (Key& k : decoder.Expire()) keys.push_back(k);
  EXPECT_FALSE(decoder.Waiting());
  return keys;
}

TEST(KeyDecoder, EveryFormWholeSplitAndByteByByte) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode({c.bytes}), c.keys);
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
    EXPECT_EQ(Decode({c.bytes}, c.codeset), c.keys);
    std::vector<std::string> single;
    for (char b : c.bytes) single.emplace_back(1, b);
    EXPECT_EQ(Decode(single, c.codeset), c.keys);
  }
}

TEST(KeyDecoder, WaitsOnlyWhileMoreBytesCouldFollow) {
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.Feed("\x1b").empty());
  EXPECT_TRUE(decoder.Waiting());
  EXPECT_EQ(decoder.Expire(), Keys{"\x1b"});

  // A sequence that stopped half-way is dropped, and what comes after the
  // wait counts on its own.
  EXPECT_TRUE(decoder.Feed("\x1b[1;").empty());
  EXPECT_TRUE(decoder.Waiting());
  EXPECT_TRUE(decoder.Expire().empty());
  EXPECT_EQ(decoder.Feed("A"), Keys{"A"});

  // A control string never ends by itself: the wait ends it, so typing
  // after Alt-] is not eaten.
  EXPECT_TRUE(decoder.Feed("\x1b]").empty());
  EXPECT_TRUE(decoder.Expire().empty());
  EXPECT_EQ(decoder.Feed("ok"), (Keys{"o", "k"}));

  EXPECT_EQ(decoder.Feed("x\x1b[A"), (Keys{"x", ExtendedKey(72)}));
  EXPECT_FALSE(decoder.Waiting());
  EXPECT_TRUE(decoder.Feed("\xe2\x96").empty());
  EXPECT_TRUE(decoder.Waiting());
}

}  // namespace
}  // namespace nixo
