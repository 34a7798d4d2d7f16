/*
 * Runs the two field editors on scripted keys and an in-memory screen, and checks the text,
 * whether the editor returned by itself, the cursor and the whole edited row. A table of cases
 * goes through one parameterized test: the pieces of a case become keys, the keys are queued in a
 * ScriptedHost, and one of the editors reads them through a ScreenContext. An editor that wants
 * more keys than were queued ends in ScriptEnded, which counts as still editing. A second test
 * edits three fields in a row from one host, so that leftovers of one field would show in the
 * next.
 */
#include "screen/field_editor.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "text/cp437.h"
#include "scripted_host.h"
#include "store/text_scrambler.h"

namespace nixo {
namespace {

const Key kBs = Key::kBackspace;
const Key kEsc = Key::kEsc;
const Key kUp = Key::kUp;
const Key kF1 = Key::Function(1);
constexpr FirstLetter kCapital = FirstLetter::kCapital;

// Keys from pieces: a piece of text is one key per character, a Key is itself.
struct Piece {
  // The constructors are implicit on purpose: a braced list such as {"ab", kBs, "c\r"} can then
  // mix text and named keys, and gives five keys here.
  Piece(const char* text) : keys(TypedKeys(text)) {}
  Piece(const std::string& text) : keys(TypedKeys(text)) {}
  Piece(Key key) : keys{key} {}
  std::vector<Key> keys;
};
std::vector<Key> Keys(std::initializer_list<Piece> pieces) {
  std::vector<Key> keys{};
  for (const Piece& p : pieces) keys.insert(keys.end(), p.keys.begin(), p.keys.end());
  return keys;
}

// Column 10 leaves nine cells free on the left, so that a write on either side of the field is
// noticed.
constexpr int kRow = 3;
constexpr int kColumn = 10;

// The cases use designated initializers, which must follow the order of these members, so a new
// member has to go where the existing cases still name theirs in order. `first` is read only for
// FieldEditor and `label` only for CapitalizingFieldEditor; a label in a FieldEditor case would
// fail, since the expected row includes it but the editor isn't given it.
struct EditCase {
  const char* name = "";
  bool capitalizing = false;
  FirstLetter first = FirstLetter::kAsTyped;  // FieldEditor
  std::string label{};    // CapitalizingFieldEditor
  bool colour = true;
  int length = 5;
  std::vector<Key> keys{};
  std::string text{};     // the result
  std::string field{};    // the bracketed field as the screen shows it
  bool ended = true;      // returned by itself, not still reading when the keys ran out
  bool cursorVisible = true;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing case by its name instead
// of dumping its bytes.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class FieldEditorTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(FieldEditorTest, Keystrokes) {
  const EditCase& c = GetParam();
  ScriptedHost host;
  TextScreen screen;
  ConsoleChannel console(screen);
  const ScreenContext context{host, screen, console, c.colour, TextScrambler::CanStore};
  // The whole script is queued before the editor starts, because the editor runs in this same
  // thread and nothing could add keys once it is reading.
  for (const Key& k : c.keys) host.Key(k);

  // Starts out filled, so that a case expecting "" also proves that the editor drops what the
  // caller's string held.
  std::string text = "left over";
  bool ended = true;
  try {
    if (c.capitalizing) {
      CapitalizingFieldEditor(context, c.label, kRow, kColumn, c.length, text);
    } else {
      FieldEditor(context, c.first, kRow, kColumn, c.length, text);
    }
  } catch (const ScriptEnded&) {
    // The text is still compared after this: EscapeOnFullFieldGoesOn expects "abcde" though the
    // editor was left by an exception, so the caller's string must be up to date while editing
    // goes on.
    ended = false;
  }

  EXPECT_EQ(text, c.text);
  EXPECT_EQ(ended, c.ended);
  EXPECT_EQ(screen.cursor().visible, c.cursorVisible);

  // The whole row: nothing outside the field is touched, the label and the
  // left bracket and text cells are in their styles, the right bracket plain.
  const std::string field = Utf8ToCp437(c.field).value();
  // The field is turned into code page 437 first because sizes are counted in cells here: the
  // bracket ▒ takes three bytes in UTF-8 but one in the code page. Columns count from 1, hence
  // kColumn - 1 blanks before the label.
  std::string row = std::string(kColumn - 1, ' ') + c.label + field;
  row += std::string(kColumns - row.size(), ' ');
  // Both sides go back to UTF-8 only so that a failure prints readably.
  EXPECT_EQ(Cp437ToUtf8(screen.RowText(kRow)), Cp437ToUtf8(row));
  const int labelEnd = kColumn + static_cast<int>(c.label.size());
  // With the label "Name" and length 5, the label covers columns 10 to 13, the left bracket and
  // the text cells 14 to 19, and the right bracket is column 20. Without a label labelEnd is 10
  // and the label's range is empty.
  const int rightBracket = labelEnd + c.length + 1;
  for (int col = 1; col <= kColumns; ++col) {
    std::uint8_t want = 0x07;
    if (col >= kColumn && col < labelEnd) want = c.colour ? 0x17 : 0x0F;
    if (col >= labelEnd && col < rightBracket) want = 0x70;
    EXPECT_EQ(screen.Attribute(kRow, col), want) << "column " << col;
  }
}

// The capitalizing cases pin down that the key just before a letter decides, not the character
// stored before it. In "a ", Esc, "b " the b stays small because Esc came in between, and a tab
// stores a blank yet leaves the next letter small. Of two markers the later one wins: "a^~b ~^c"
// gives "Ab C". Overflowing a field hides the cursor in FieldEditor but leaves it visible in
// CapitalizingFieldEditor. The names become test names, so they must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, FieldEditorTest,
    ::testing::Values(
        EditCase{.name = "EnterFirstGivesEmpty", .first = kCapital, .keys = Keys({"\r"}),
                 .text = "", .field = "▒     ▒"},
        EditCase{.name = "FlagCapitalizesFirst", .first = kCapital, .keys = Keys({"abc\r"}),
                 .text = "Abc", .field = "▒Abc  ▒"},
        EditCase{.name = "NoFlagKeepsCase", .keys = Keys({"abc\r"}), .text = "abc", .field = "▒abc  ▒"},
        EditCase{.name = "BackspaceAtTheEnd", .keys = Keys({"ab", kBs, "c\r"}), .text = "ac",
                 .field = "▒ac   ▒"},
        EditCase{.name = "BackspaceOnEmptyGoesOn", .first = kCapital,
                 .keys = Keys({kBs, kBs, "x\r"}), .text = "X", .field = "▒X    ▒"},
        EditCase{.name = "CapitalAgainOnceEmptied", .first = kCapital,
                 .keys = Keys({"ab", kBs, kBs, "c\r"}), .text = "C", .field = "▒C    ▒"},
        EditCase{.name = "TabStoresBlank", .keys = Keys({"a\tb\r"}), .text = "a b", .field = "▒a b  ▒"},
        EditCase{.name = "ControlCursorAndUnstorableKeysIgnored",
                 .keys = Keys({"a", kEsc, "\x01", kUp, kF1, "\xFF", "b\r"}), .text = "ab",
                 .field = "▒ab   ▒"},
        EditCase{.name = "CharacterPastFullFieldEnds", .keys = Keys({"abcdef"}), .text = "abcde",
                 .field = "▒abcde▒", .cursorVisible = false},
        EditCase{.name = "TabPastFullFieldEnds", .keys = Keys({"abcde\t"}), .text = "abcde",
                 .field = "▒abcde▒", .cursorVisible = false},
        EditCase{.name = "EnterOnFullField", .keys = Keys({"abcde\r"}), .text = "abcde",
                 .field = "▒abcde▒"},
        EditCase{.name = "BackspaceOnFullFieldGoesOn", .keys = Keys({"abcde", kBs, "x\r"}),
                 .text = "abcdx", .field = "▒abcdx▒"},
        EditCase{.name = "EscapeOnFullFieldGoesOn", .keys = Keys({"abcde", kEsc}), .text = "abcde",
                 .field = "▒abcde▒", .ended = false},
        EditCase{.name = "ThirtyOfThirty", .first = kCapital, .length = 30,
                 .keys = Keys({std::string(30, 'a') + "1"}), .text = "A" + std::string(29, 'a'),
                 .field = "▒A" + std::string(29, 'a') + "▒", .cursorVisible = false},

        EditCase{.name = "WordsCapitalized", .capitalizing = true, .length = 20,
                 .keys = Keys({"jOHN o'NEIL-sMITH\r"}), .text = "John O'neil-Smith",
                 .field = "▒John O'neil-Smith   ▒"},
        EditCase{.name = "CaretGivesCapitalMidWord", .capitalizing = true, .length = 10,
                 .keys = Keys({"mc^donald\r"}), .text = "McDonald", .field = "▒McDonald  ▒"},
        EditCase{.name = "TildeGivesSmallFirstAndAfterBlank", .capitalizing = true, .length = 10,
                 .keys = Keys({"~van ~der\r"}), .text = "van der", .field = "▒van der   ▒"},
        EditCase{.name = "SecondMarkerGoverns", .capitalizing = true, .keys = Keys({"a^~b ~^c\r"}),
                 .text = "Ab C", .field = "▒Ab C ▒"},
        EditCase{.name = "SmallAfterTab", .capitalizing = true, .keys = Keys({"a\tb\r"}), .text = "A b",
                 .field = "▒A b  ▒"},
        EditCase{.name = "SmallAfterBackspace", .capitalizing = true, .keys = Keys({"ab ", kBs, "c\r"}),
                 .text = "Abc", .field = "▒Abc  ▒"},
        EditCase{.name = "IgnoredKeyCountsAsPrevious", .capitalizing = true,
                 .keys = Keys({"a ", kEsc, "b ", kUp, "c\r"}), .text = "A b c", .field = "▒A b c▒"},
        EditCase{.name = "CapitalOnceEmptied", .capitalizing = true, .keys = Keys({"ab", kBs, kBs, "c\r"}),
                 .text = "C", .field = "▒C    ▒"},
        EditCase{.name = "OverflowLeavesCursorVisible", .capitalizing = true, .keys = Keys({"abcdef"}),
                 .text = "Abcde", .field = "▒Abcde▒"},
        EditCase{.name = "ColourLabel", .capitalizing = true, .label = "Name", .keys = Keys({"x\r"}),
                 .text = "X", .field = "▒X    ▒"},
        EditCase{.name = "MonochromeLabel", .capitalizing = true, .label = "Name", .colour = false,
                 .keys = Keys({"x\r"}), .text = "X", .field = "▒X    ▒"}),
    [](const auto& info) { return std::string(info.param.name); });

// A paste types its printable characters into the field being edited, with
// typed keys after it; what does not fit ends the field and is dropped with
// it, so none of it reaches the next field.
TEST(FieldEditorPaste, TypesIntoTheFieldBeingEditedAndNoFurther) {
  for (const bool capitalizing : {false, true}) {
    SCOPED_TRACE(capitalizing ? "CapitalizingFieldEditor" : "FieldEditor");
    ScriptedHost host;
    TextScreen screen;
    ConsoleChannel console(screen);
    const ScreenContext context{host, screen, console, true, TextScrambler::CanStore};
    // The pasted Enter, tab, Esc and backspace must do nothing: were Enter obeyed, the first field
    // would end as "ab". The typed d then joins the pasted a, b and c, and the typed Enter ends
    // the field.
    host.Paste("ab\r\tc\x1b\b").Type("d").Enter();
    // Five characters fill the second field, the 1 ends it, and 23 must vanish with it; otherwise
    // the third field would begin with a digit instead of q.
    host.Paste("vwxyz123");
    host.Type("q").Enter();
    std::vector<std::string> texts(3);
    for (std::string& text : texts) {
      if (capitalizing) {
        CapitalizingFieldEditor(context, "", kRow, kColumn, 5, text);
      } else {
        FieldEditor(context, FirstLetter::kAsTyped, kRow, kColumn, 5, text);
      }
    }
    if (capitalizing) {
      EXPECT_EQ(texts, (std::vector<std::string>{"Abcd", "Vwxyz", "Q"}));
    } else {
      EXPECT_EQ(texts, (std::vector<std::string>{"abcd", "vwxyz", "q"}));
    }
    // Nothing may stay queued, which also shows that the dropped end of the paste was really taken
    // from the host.
    EXPECT_TRUE(host.ScriptEmpty());
  }
}

}  // namespace
}  // namespace nixo
