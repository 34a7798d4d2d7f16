/*
 * Drives the password change dialog with scripted keys and checks what it leaves in four places:
 * the screen, the header in the file, its copy in memory and the authentication log. Each test
 * builds a desk, edits the header where it needs passwords or a lockout, and keeps a copy as the
 * baseline before the change runs. The keys go through the gate first, then the entry box and the
 * verification box. A script that runs out throws ScriptEnded, which freezes the screen in the
 * middle of the dialog; a complete script lets the change return. Failing file steps are injected
 * to see whether file, memory and message still agree.
 */
#include <gtest/gtest.h>

#include "access_fixture.h"
#include "failing_steps.h"

namespace nixo::testing {
namespace {

// Takes one screen cell, and the widths below count on it: 12 for the label, 1, 20 for the field,
// 1 and 5 make the 39 columns read from row 12.
const std::string kShade = "▒"_cp;

// The target the main menu's key picks: "P" the primary password, "A" the
// alternate one.
PasswordTarget TargetOf(const std::string& key) {
  // Anything but "P" falls to the alternate password; OnlyPChoosesThePrimaryField passes "X" to
  // rely on this.
  return key == "P" ? PasswordTarget::kPrimary : PasswordTarget::kAlternate;
}

TEST(PasswordChange, DrawsTheEntryAndVerificationBoxesForTheTarget) {
  struct {
    PasswordTarget target;
    bool colour;
    std::string keys;  // the script ends in the entry shown
    std::string title;
    std::uint8_t attr;
  } const cases[] = {
      {PasswordTarget::kPrimary, true, "\r", "     Please Enter The New Primary    ", kBrightWhiteOnMagentaAttr},
      {PasswordTarget::kAlternate, true, "\r", "   Please Enter The New Alternate    ", kBrightWhiteOnMagentaAttr},
      {PasswordTarget::kPrimary, true, "\rAB\r", "    Please Verify The New Primary    ", kBrightWhiteOnGreenAttr},
      {PasswordTarget::kAlternate, true, "\rAB\r", "   Please Verify The New Alternate   ", kBrightWhiteOnGreenAttr},
      {PasswordTarget::kPrimary, false, "\r", "     Please Enter The New Primary    ", kReverseAttr},
      {PasswordTarget::kAlternate, false, "\rAB\r", "   Please Verify The New Alternate   ", kReverseAttr},
  };
  for (const auto& c : cases) {
    // The leading return that opens the gate is dropped from the name, so a bare "\r" leaves just
    // the target's letter.
    const std::string name =
        (c.target == PasswordTarget::kPrimary ? "P " : "A ") + c.keys.substr(1);
    AccessDesk t(c.colour);
    const HeaderRecord before = t.temp.Header();
    t.host.Type(c.keys);
    // With "\r" the keys run out at the entry box. With "\rAB\r" the AB is taken as the entry and
    // they run out at the verification box.
    EXPECT_THROW(PasswordChange(t.ui, t.desk, c.target), ScriptEnded) << name;
    // The "#" is the untouched background. The box spans columns 21 to 57 from row 10 on; its
    // shadow lies two columns right and one row down, so row 10 has background again at column 58,
    // while rows 11 to 13 have shadow at 58 and 59.
    EXPECT_EQ(t.Text(10, 20, 40), "#" + std::string(37, ' ') + "##") << name;
    EXPECT_EQ(t.Text(11, 21, 39), c.title + "  ") << name;
    EXPECT_TRUE(t.AttrRun(kPasswordBoxPlaces.changeBox, c.attr)) << name;
    EXPECT_TRUE(t.AttrRun(11, 21, 37, c.attr)) << name;
    EXPECT_TRUE(t.AttrRun(11, 58, 2, kPlainAttr)) << name;
    EXPECT_EQ(t.Text(12, 21, 39), "   Password:" + kShade + std::string(20, ' ') + kShade + "     ")
        << name;
    EXPECT_TRUE(t.AttrRun(12, 21, 12, c.attr)) << name;
    // Columns 33 to 53: the left shade and the 20 cells of the field. The box colour resumes at
    // column 55, after the right shade.
    EXPECT_TRUE(t.AttrRun(12, 33, 21, kReverseAttr)) << name;
    EXPECT_TRUE(t.AttrRun(12, 55, 3, c.attr)) << name;
    EXPECT_TRUE(t.AttrRun(13, 21, 37, c.attr)) << name;
    // The shadow's bottom edge runs from column 23 to 59, with background on both sides.
    EXPECT_EQ(t.Text(14, 22, 39), "#" + std::string(37, ' ') + "#") << name;
    // The cursor is back at the field's first cell in the verification cases too, so the AB typed
    // before must not show there.
    EXPECT_EQ(t.screen.cursor(),
              (Cursor{kPasswordBoxPlaces.field.row, kPasswordBoxPlaces.field.column, true,
                      CursorShape::kFull}))
        << name;
    // Nothing may reach the file before the two entries have matched.
    EXPECT_EQ(t.temp.Header().bytes, before.bytes) << name;
  }
}

// The keys are the gate's return, the entry AB and a verification AC that differs in its last
// letter.
TEST(PasswordChange, EntriesThatDifferShowTheVerificationFailure) {
  AccessDesk t;
  const HeaderRecord before = t.temp.Header();
  t.host.Type("\rAB\rAC\r");
  t.host.SetIdleLimit(0.5);  // the script ends inside the notice's pause
  EXPECT_THROW(PasswordChange(t.ui, t.desk, PasswordTarget::kPrimary), ScriptEnded);
  EXPECT_EQ(t.Text(11, 23, 33), " " + std::string("     Verification  Failure     ") + " ");
  EXPECT_EQ(t.Text(12, 23, 33), " " + std::string("           Try Again.          ") + " ");
  EXPECT_TRUE(t.AttrRun(kPasswordBoxPlaces.verifyFailure, kBlackOnRedAttr));
  EXPECT_TRUE(t.AttrRun(kPasswordBoxPlaces.tryAgain, kBlackOnRedAttr));
  EXPECT_FALSE(t.screen.cursor().visible);
  EXPECT_EQ(t.temp.Header().bytes, before.bytes);
}

// Runs once for each target, so that a change to one field is also seen to spare the other.
TEST(PasswordChange, AMatchAfterAMismatchStoresTheHashAndClearsTheFailureFlag) {
  for (const std::string key : {"P", "A"}) {
    AccessDesk t;
    t.EditHeader([&](HeaderRecord& h) {
      h.SetAccessFailed(true);  // a lockout that has run out
      h.SetAccessTime(t.SecondsAgo(600));
      h.SetPrevFailureTime(t.SecondsAgo(700));
      h.SetLastFailureTime(t.SecondsAgo(650));
    });
    // Taken after the edit, so the times compared below are the ones set here, not the fixture's.
    const HeaderRecord before = t.temp.Header();
    // The return passes the gate, "one" and "two" fail to match, and the dialog asks again. "same"
    // then matches "SAME" because case does not count, and the stored password answers to the
    // upper-case form.
    t.host.Type(
        "\r"
        "one\r"
        "two\r"
        "same\r"
        "SAME\r");
    PasswordChange(t.ui, t.desk, TargetOf(key));

    const HeaderRecord h = t.temp.Header();
    const std::string changed = key == "P" ? h.PrimaryPassword() : h.AlternatePassword();
    const std::string kept = key == "P" ? h.AlternatePassword() : h.PrimaryPassword();
    EXPECT_TRUE(PasswordMatches("SAME", changed)) << key;
    EXPECT_FALSE(PasswordMatches("ONE", changed)) << key;
    // The field must hold a hash, never the password as typed.
    EXPECT_EQ(changed.find("SAME"), std::string::npos) << key;
    // Twenty spaces are an empty password field, here the target that was not chosen.
    EXPECT_EQ(kept, std::string(20, ' ')) << key;
    // Only the flag is cleared; the three times of the old lockout stay as they were.
    EXPECT_EQ(h.AccessFailedWord(), 0) << key;
    EXPECT_EQ(h.AccessTime(), before.AccessTime()) << key;
    EXPECT_EQ(h.PrevFailureTime(), before.PrevFailureTime()) << key;
    EXPECT_EQ(h.LastFailureTime(), before.LastFailureTime()) << key;
    // The gate works from the copy in memory, so it must follow the file byte for byte.
    EXPECT_EQ(t.desk.header().bytes, h.bytes) << key;

    EXPECT_EQ(t.Text(kPasswordBoxPlaces.changeBox), std::string(37, ' ')) << key;
    EXPECT_EQ(t.Text(11, 21, 37), "      Password has been changed.     ") << key;
    EXPECT_EQ(t.Text(12, 21, 37), std::string(37, ' ')) << key;
    // Two columns wider than the box, to take in the shadow at 58 and 59.
    EXPECT_EQ(t.Text(13, 21, 39), std::string(39, ' ')) << key;
    for (int row = 10; row <= 13; ++row) EXPECT_TRUE(t.AttrRun(row, 21, 37, kBrightWhiteOnCyanAttr)) << key;
    EXPECT_TRUE(t.AttrRun(13, 58, 2, kPlainAttr)) << key;
    EXPECT_TRUE(t.AttrRun(14, 23, 37, kPlainAttr)) << key;
    EXPECT_FALSE(t.screen.cursor().visible) << key;
    // The queued keys end the failure notice's pause; the confirmation waits.
    EXPECT_EQ(t.host.Elapsed(), 1) << key;

    // The process must not be dumpable while keys are read, so that a crash leaves no core file
    // with a password in it. The next check sees the setting restored to 1 once the change
    // returns.
    for (int dumpable : t.host.dumpableAtKeys) EXPECT_EQ(dumpable, 0) << key;
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1) << key;
    // Exactly one event: the mismatch on the way is not logged.
    EXPECT_EQ(t.authLog.Texts(),
              std::vector<std::string>{(key == "P" ? "primary" : "alternate") +
                                       std::string(" password changed") + t.OnTheDesk()})
        << key;
  }
}

// A change the file does not take: the old header goes back, or where it
// cannot, the copy in memory is what the file holds; either way the line on
// row 25 and the password that opens the gate agree with the file.
struct FailedChangeCase {
  const char* name;
  // Which file steps fail, counted by kind, and the errno they fail with.
  std::vector<testing::FailingStep> faults;
  bool newInTheFile;  // the new password is in the file afterwards
  // The message without the leading space that the row shows.
  std::string told;
};
// Lets GoogleTest print the case's name instead of its raw bytes. It is found by the argument's
// type, so it must stay in the same namespace as the struct.
void PrintTo(const FailedChangeCase& c, std::ostream* os) { *os << c.name; }

class FailedChangeTest : public ::testing::TestWithParam<FailedChangeCase> {};

TEST_P(FailedChangeTest, TheFileTheMemoryAndTheLineAgree) {
  const FailedChangeCase& c = GetParam();
  AccessDesk t;
  t.EditHeader([&](HeaderRecord& h) {
    h.SetPrimaryPassword(SecretField());
    h.SetAccessFailed(true);  // a lockout that has run out
    h.SetAccessTime(t.SecondsAgo(600));
  });
  const HeaderRecord before = t.temp.Header();
  // A reference, bound before the change so that it shows the lines told while the change runs.
  const std::vector<std::string>& told = t.WatchFaultLines();
  // Armed after the header has been edited and read, so the setup's own write is neither hit nor
  // counted.
  t.faults.Fail(c.faults);
  t.host.Type("secret\rnew\rnew\r");
  PasswordChange(t.ui, t.desk, PasswordTarget::kPrimary);

  const HeaderRecord h = t.temp.Header();
  EXPECT_EQ(t.desk.header().bytes, h.bytes) << "the password in force is the file's";
  EXPECT_EQ(PasswordMatches("NEW", h.PrimaryPassword()), c.newInTheFile);
  EXPECT_EQ(PasswordMatches("SECRET", h.PrimaryPassword()), !c.newInTheFile);
  // -1 is the flag as set, 0 as cleared. Flag and password must go together: both new or both old.
  EXPECT_EQ(h.AccessFailedWord(), c.newInTheFile ? 0 : -1);
  if (!c.newInTheFile) {
    EXPECT_EQ(h.bytes, before.bytes);
  }
  EXPECT_EQ(told, std::vector<std::string>{" " + c.told});
  EXPECT_NE(t.Text(11, 21, 37), "      Password has been changed.     ");
  // Taken from the message, not from newInTheFile: when the undo is written but its sync fails,
  // the old password reads back, yet what the disk holds is unsure. Only such an undecided end is
  // logged; a change that was undone leaves no event.
  const bool undecided = c.told.rfind("New password may be in force", 0) == 0;
  EXPECT_EQ(t.authLog.Texts(),
            undecided ? std::vector<std::string>{"primary password change failed and could not "
                                                 "be undone: the new password may be in force" +
                                                 t.OnTheDesk()}
                      : std::vector<std::string>{});
}

using S = FileStep;
// A failed first sync makes the change write the old header back. In the last case header write 1
// puts the new password in and write 2, the undo, fails, so the new one stays and memory must
// follow it.
INSTANTIATE_TEST_SUITE_P(
    Faults, FailedChangeTest,
    ::testing::Values(
        FailedChangeCase{"WriteFails", {{S::kHeaderWrite, 1, 1, ENOSPC}}, false,
                         "Password not changed: NIXO.DB: No space left on device"},
        FailedChangeCase{"SyncFails", {{S::kSync, 1, 1, EIO}}, false,
                         "Password not changed: NIXO.DB: Input/output error"},
        FailedChangeCase{"SyncAndTheUndoSyncFail", {{S::kSync, 1, 2, EIO}}, false,
                         "New password may be in force: NIXO.DB: Input/output error"},
        FailedChangeCase{"SyncAndTheUndoWriteFail",
                         {{S::kSync, 1, 1, EIO}, {S::kHeaderWrite, 2, 2, EIO}}, true,
                         "New password may be in force: NIXO.DB: Input/output error"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PasswordChange, OnlyPChoosesThePrimaryField) {
  for (const std::string key : {"P", "A", "X"}) {
    for (bool colour : {true, false}) {
      AccessDesk t(colour);
      // An alternate field the change must replace or leave alone.
      t.EditHeader([](HeaderRecord& h) { h.SetAlternatePassword("JUNK"); });
      t.host.Type("\r\r\r");  // the gate, then an empty password twice
      PasswordChange(t.ui, t.desk, TargetOf(key));
      const HeaderRecord h = t.temp.Header();
      // An empty password is stored as 20 spaces, not as a hash of nothing.
      EXPECT_EQ(h.PrimaryPassword(), std::string(20, ' ')) << key;
      // "JUNK" padded with 16 spaces to the field's 20 when the primary is the target; otherwise
      // the field is blanked.
      EXPECT_EQ(h.AlternatePassword(),
                key == "P" ? "JUNK" + std::string(16, ' ') : std::string(20, ' '))
          << key;
      EXPECT_EQ(t.Text(11, 21, 37), "      Password has been changed.     ") << key;
      EXPECT_EQ(t.authLog.Texts(),
                std::vector<std::string>{
                    key == "P"
                        ? "primary password changed to empty (anyone may now read the messages)" +
                              t.OnTheDesk()
                        : "alternate password changed to empty (the alternate password is "
                          "switched off)" +
                              t.OnTheDesk()})
          << key;
      // Monochrome keeps the reverse video the entry left in force.
      EXPECT_TRUE(t.AttrRun(11, 21, 37, colour ? kBrightWhiteOnCyanAttr : kReverseAttr)) << key;
    }
  }
}

// The alternate password is a valid answer at the gate but gives no right to change either
// password.
TEST(PasswordChange, TheAlternatePasswordChangesNothing) {
  for (bool colour : {true, false}) {
    AccessDesk t(colour);
    t.EditHeader([](HeaderRecord& h) {
      h.SetPrimaryPassword(SecretField());
      h.SetAlternatePassword(OtherField());
    });
    const HeaderRecord before = t.temp.Header();
    t.host.Type("OTHER\r");
    PasswordChange(t.ui, t.desk, PasswordTarget::kPrimary);
    // The notice is 20 characters long and exactly fills the field between its shades, columns 33
    // to 54.
    EXPECT_EQ(t.Text(12, 33, 22), kShade + "Use Primary Password" + kShade);
    // The expected attribute is worked out by sending the styles through a channel of its own,
    // since yellow is added to the reverse video only in colour.
    TextScreen scratch;
    ConsoleChannel expected(scratch);
    expected.Write(style::kReverse + (colour ? style::kBrightYellow : ""));
    EXPECT_TRUE(t.AttrRun(kPasswordBoxPlaces.field, expected.attribute()));
    EXPECT_FALSE(t.screen.cursor().visible);
    EXPECT_EQ(t.Text(kPasswordBoxPlaces.changeBox), std::string(37, '#'));  // no entry box
    EXPECT_FALSE(t.ui.primaryGranted);
    EXPECT_EQ(t.host.Elapsed(), 1);
    EXPECT_EQ(t.temp.Header().bytes, before.bytes);
    // A correct alternate password is not a wrong one, so no failure is logged.
    EXPECT_TRUE(t.authLog.events.empty());
  }
}

// The lockout starts at the present moment and is still running, unlike the 600-second-old ones
// above. No keys are scripted, so the refusal has to come without asking for a password.
TEST(PasswordChange, ARefusalChangesNothing) {
  AccessDesk t;
  t.EditHeader([&](HeaderRecord& h) {
    h.SetAccessFailed(true);
    h.SetAccessTime(t.Now());
  });
  const HeaderRecord before = t.temp.Header();
  PasswordChange(t.ui, t.desk, PasswordTarget::kPrimary);
  EXPECT_EQ(t.Text(12, 21, 37), "         Option not available.       ");
  // The background is intact where the entry box would have been drawn.
  EXPECT_EQ(t.Text(kPasswordBoxPlaces.changeBox), std::string(37, '#'));
  EXPECT_EQ(t.temp.Header().bytes, before.bytes);
}

}  // namespace
}  // namespace nixo::testing
