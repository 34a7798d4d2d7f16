#include "scripted_host.h"

#include <gtest/gtest.h>

#include "key_print.h"

namespace nixo {
namespace {

TEST(ScriptedHost, PauseEndedByAKeyLeavesItToBeRead) {
  ScriptedHost host;
  host.Key("x", 1.5);
  host.Pause(3);
  EXPECT_DOUBLE_EQ(host.Elapsed(), 1.5);
  EXPECT_EQ(host.PollKey(), 'x');
  host.Pause(2);  // no key: the whole pause
  EXPECT_DOUBLE_EQ(host.Elapsed(), 3.5);
}

TEST(ScriptedHost, WaitKeyTakesTheKeyOrRunsOut) {
  ScriptedHost host;
  host.Key("a", 7).Key("b", 1);
  EXPECT_EQ(host.WaitKey(5), Key::kNone);
  EXPECT_DOUBLE_EQ(host.Elapsed(), 5);
  EXPECT_EQ(host.PollKey(), Key::kNone);
  EXPECT_EQ(host.WaitKey(5), 'a');
  EXPECT_DOUBLE_EQ(host.Elapsed(), 7);
  // The next key's delay counts from when the one before it was taken.
  EXPECT_EQ(host.ReadKey(), 'b');
  EXPECT_DOUBLE_EQ(host.Elapsed(), 8);
  EXPECT_THROW(host.ReadKey(), ScriptEnded);
}

TEST(ScriptedHost, ClockMovesOnlyWhileWaitingInWholeSeconds) {
  const DateSerial start = MakeDateSerial(2026, 12, 20, 10, 0, 0);
  ScriptedHost host(start);
  host.Type("ok");
  EXPECT_EQ(host.PollKey(), 'o');
  EXPECT_EQ(host.CurrentDateSerial(), start);
  host.Sleep(0.6);
  EXPECT_EQ(host.CurrentDateSerial(), start);
  host.Sleep(0.6);
  EXPECT_EQ(host.CurrentDateSerial(), MakeDateSerial(2026, 12, 20, 10, 0, 1));
  EXPECT_EQ(host.PollKey(), 'k');
}

TEST(ScriptedHost, WaitingPastTheIdleLimitEndsTheScript) {
  ScriptedHost host;
  host.SetIdleLimit(20);
  EXPECT_EQ(host.WaitKey(10), Key::kNone);
  EXPECT_THROW(host.WaitKey(10.5), ScriptEnded);
  EXPECT_DOUBLE_EQ(host.Elapsed(), 20);
}

// Where no field is being edited a paste is dropped whole: it ends no pause
// and is never polled or read; the typed key after it is.
TEST(ScriptedHost, PasteOutsideAFieldIsDroppedWhole) {
  ScriptedHost host;
  host.Paste("ab", 1).Key("x", 2);
  host.Pause(2);
  EXPECT_DOUBLE_EQ(host.Elapsed(), 2);
  EXPECT_EQ(host.PollKey(), Key::kNone);
  EXPECT_EQ(host.ReadKey(), 'x');
  EXPECT_DOUBLE_EQ(host.Elapsed(), 3);

  host.Paste("cd");
  {
    PasteIntoField field(host);
    EXPECT_EQ(host.ReadKey(), 'c');
  }
  EXPECT_EQ(host.PollKey(), Key::kNone);  // the rest went with the field
  EXPECT_TRUE(host.ScriptEmpty());
}

// Bytes are decoded on the virtual clock: a lone ESC is Esc once its wait
// has passed, the rest of a sequence that comes in time completes it, and a
// pasted burst outside a field is dropped.
TEST(ScriptedHost, BytesArriveAndAreDecodedAtTheirTimes) {
  ScriptedHost host;
  host.Bytes("\x1b", 1).Bytes("[A", 0.05).Bytes("\x1b", 1).Key("x", 1);
  EXPECT_EQ(host.ReadKey(), Key::kUp);
  EXPECT_DOUBLE_EQ(host.Elapsed(), 1.05);
  EXPECT_EQ(host.WaitKey(5), Key::kEsc);
  EXPECT_DOUBLE_EQ(host.Elapsed(), 2.15);
  EXPECT_EQ(host.ReadKey(), 'x');

  host.Bytes("\x1b[200~ab\x1b[201~c", 1).Bytes("d", 0.2);
  EXPECT_EQ(host.ReadKey(), 'd');
  EXPECT_TRUE(host.ScriptEmpty());
}

}  // namespace
}  // namespace nixo
