/*
 * Tests masked password entry and the check that compares an entry with a desk's two stored
 * passwords, by playing scripted keys into a simulated host and reading back screen cells,
 * attributes, cursor and clock. The order is the same throughout: queue the keys, run the input or
 * the check, then inspect what it left. PasswordInput is driven alone first; the later tests go
 * through PasswordCheck, which adds the box, the verdict and the pause after a wrong entry. Keys
 * still unread in the script show what is left to the caller.
 */
#include <gtest/gtest.h>

#include "password/password_entry.h"
#include "access_fixture.h"

namespace nixo::testing {
namespace {

// Both strings must come out as one byte per screen cell, since the tests repeat kBlock[0] to
// build a run of masked cells.
const std::string kBlock = "■"_cp;
const std::string kShade = "▒"_cp;

TEST(PasswordInput, UpperCasesLettersMasksEachKeyAndStopsAtEnter) {
  AccessDesk t;
  t.host.Type("ab1\b\x03").Key(Key::kUp).Enter();
  MoveCursor(t.screen, 5, 10, false);
  PasswordEntry entry;
  // Text already in the entry must not survive: the expected view holds only the keys typed below.
  entry.Append("LEFT OVER");
  PasswordInput(t.ui, entry);
  // Backspace and other control keys are characters of the entry.
  EXPECT_EQ(entry.View(), std::string_view("AB1\b\x03\0H", 7));
  // Six keys give six masked cells but seven characters, because Up adds two, a zero byte and 'H'.
  // The cursor therefore ends at column 10 + 6 = 16.
  EXPECT_EQ(t.Text(5, 10, 7), std::string(6, kBlock[0]) + "#");
  EXPECT_TRUE(t.AttrRun(5, 10, 6, kReverseAttr));
  EXPECT_EQ(t.screen.cursor(), (Cursor{5, 16, true, CursorShape::kFull}));
  EXPECT_TRUE(t.host.ScriptEmpty());
}

TEST(PasswordInput, TheTwentiethKeyEndsTheEntry) {
  AccessDesk t;
  t.host.Type("abcdefghijklmnopqrstu").Enter();
  MoveCursor(t.screen, 12, 34);
  PasswordEntry entry;
  PasswordInput(t.ui, entry);
  EXPECT_EQ(entry.View(), "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(t.Text(12, 34, 21), std::string(20, kBlock[0]) + "#");
  EXPECT_EQ(t.host.ReadKey(), 'u');  // the 21st key is left to the caller
}

TEST(PasswordCheck, DrawsTheBoxAndHidesTheCursorInTheField) {
  AccessDesk t;
  t.host.Enter();
  const PasswordResult result = PasswordCheck(t.ui, t.desk);
  EXPECT_EQ(result, PasswordResult::kPrimary);

  EXPECT_EQ(t.Text(23, 24, 21), std::string(20, ' ') + "#");
  EXPECT_TRUE(t.AttrRun(kPasswordBoxPlaces.selectionCue, kPlainAttr));
  EXPECT_EQ(t.Text(11, 20, 40), "#" + std::string(37, ' ') + "##");
  EXPECT_TRUE(t.AttrRun(kPasswordBoxPlaces.checkBox, kBrightWhiteOnCyanAttr));
  // Counting from column 20: the label fills 21 to 32, the opening shade is at 33, the twenty
  // blanks run from 34 to 53, and the closing shade is at 54.
  EXPECT_EQ(t.Text(12, 20, 41),
            "#   Password:" + kShade + std::string(20, ' ') + kShade + "     #");
  EXPECT_TRUE(t.AttrRun(12, 21, 12, kBrightWhiteOnCyanAttr));
  EXPECT_TRUE(t.AttrRun(12, 33, 21, kReverseAttr));
  EXPECT_TRUE(t.AttrRun(12, 54, 1, kPlainAttr));
  EXPECT_TRUE(t.AttrRun(12, 55, 3, kBrightWhiteOnCyanAttr));
  EXPECT_TRUE(t.AttrRun(12, 58, 2, kPlainAttr));
  EXPECT_EQ(t.Text(13, 20, 41), "#" + std::string(39, ' ') + "#");
  EXPECT_TRUE(t.AttrRun(13, 21, 37, kBrightWhiteOnCyanAttr));
  EXPECT_TRUE(t.AttrRun(13, 58, 2, kPlainAttr));
  // The box covers columns 21 to 57, and this plain strip covers 23 to 59 one row lower. With the
  // two plain columns 58 and 59 beside rows 12 and 13 it forms a drop shadow.
  EXPECT_EQ(t.Text(14, 22, 39), "#" + std::string(37, ' ') + "#");
  EXPECT_TRUE(t.AttrRun(14, 23, 37, kPlainAttr));
  EXPECT_EQ(t.screen.cursor(),
            (Cursor{kPasswordBoxPlaces.field.row, kPasswordBoxPlaces.field.column, false,
                    CursorShape::kFull}));
  EXPECT_EQ(t.host.Elapsed(), 0);  // no message, no pause
}

struct CheckCase {
  const char* name;
  std::string primary;  // as stored
  std::string alternate;
  std::string keys;
  PasswordResult expected;
};

TEST(PasswordCheck, TellsWhichPasswordTheEntryMatches) {
  const std::string& s = SecretField();
  const std::string scrambled = "TFDSFU";  // "SECRET" as an older installation kept it
  const CheckCase cases[] = {
      {"empty primary, set alternate, Enter", "", s, "\r", PasswordResult::kPrimary},
      // An empty alternate is switched off: Enter alone opens nothing.
      {"empty alternate, Enter", s, "", "\r", PasswordResult::kInvalid},
      {"empty alternate, typed", s, "", "X\r", PasswordResult::kInvalid},
      {"both empty, Enter", "", "", "\r", PasswordResult::kPrimary},
      {"both set, Enter", s, OtherField(), "\r", PasswordResult::kInvalid},
      {"empty primary, typed alternate", "", s, "SECRET\r", PasswordResult::kAlternate},
      {"same password in both", s, SecondSecretField(), "SECRET\r", PasswordResult::kPrimary},
      {"small letters", s, "", "secret\r", PasswordResult::kPrimary},
      {"trailing blanks", s, "", "SECRET  \r", PasswordResult::kPrimary},
      {"alternate after primary", s, OtherField(), "other\r", PasswordResult::kAlternate},
      {"backspace is part of it", s, "", "SECREX\bT\r", PasswordResult::kInvalid},
      {"scrambled field, plain entry", scrambled, "", "SECRET\r", PasswordResult::kInvalid},
      {"scrambled field, scrambled entry", scrambled, "", "TFDSFU\r", PasswordResult::kInvalid},
  };
  for (const CheckCase& c : cases) {
    // A fresh desk for each case keeps one case's header and unread keys out of the next.
    AccessDesk t;
    t.EditHeader([&](HeaderRecord& h) {
      h.SetPrimaryPassword(c.primary);
      h.SetAlternatePassword(c.alternate);
    });
    t.host.Type(c.keys);
    const PasswordResult result = PasswordCheck(t.ui, t.desk);
    EXPECT_EQ(result, c.expected) << c.name;
  }
}

TEST(PasswordCheck, InvalidPasswordReplacesTheFieldForASecond) {
  for (bool colour : {true, false}) {
    AccessDesk t(colour);
    t.host.Type("X\r");
    const PasswordResult result = PasswordCheck(t.ui, t.desk);
    EXPECT_EQ(result, PasswordResult::kInvalid);
    // The message is padded to twenty characters, so it covers every cell of the field between the
    // shades.
    EXPECT_EQ(t.Text(12, 33, 22), kShade + " Invalid Password!  " + kShade);
    // Monochrome keeps the reverse video the entry left in force.
    EXPECT_TRUE(t.AttrRun(kPasswordBoxPlaces.field, colour ? kBrightWhiteOnRedAttr : kReverseAttr));
    EXPECT_TRUE(
        t.AttrRun(kPasswordBoxPlaces.checkBox, colour ? kBrightWhiteOnCyanAttr : kReverseAttr));
    // With no further key in the script the pause runs its full second.
    EXPECT_EQ(t.host.Elapsed(), 1);
    EXPECT_EQ(t.temp.Header().bytes, t.desk.header().bytes);  // nothing written
  }
}

TEST(PasswordCheck, NoCoreDumpWhileAPasswordIsTypedOrHeld) {
  AccessDesk t;
  // The flag belongs to the whole process, so it has to start at 1 for the final check to prove
  // that it was restored.
  ASSERT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);
  t.host.Type("AB\r");
  PasswordCheck(t.ui, t.desk);
  // One reading per key: 'A', 'B' and Enter, so the flag is already off at the first.
  EXPECT_EQ(t.host.dumpableAtKeys, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);
}

TEST(PasswordCheck, AKeyEndsTheInvalidPasswordPauseAndStaysWaiting) {
  AccessDesk t;
  t.host.Type("X\r").Key("T", 0.25);
  const PasswordResult result = PasswordCheck(t.ui, t.desk);
  EXPECT_EQ(result, PasswordResult::kInvalid);
  EXPECT_DOUBLE_EQ(t.host.Elapsed(), 0.25);
  EXPECT_EQ(t.host.ReadKey(), 'T');
}

}  // namespace
}  // namespace nixo::testing
