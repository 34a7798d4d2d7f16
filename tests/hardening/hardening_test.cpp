// NIXO on a hostile desk: a damaged data file and damaged pictures stop it
// with a message that names the file and what is wrong, and leave the data
// file as it was; a desk another program holds alone is refused; bytes stored in a
// message show as glyphs and never reach the terminal as themselves; dates
// that are no dates still show as a date.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "password/password_hash.h"
#include "nixo/nixo.h"
#include "text/cp437.h"
#include "scripted_host.h"
#include "platform/terminal_host.h"
#include "screen/screen_image.h"
#include "screen/text_screen.h"
#include "store/desk_trust.h"
#include "store/instance_lock.h"
#include "store/message_file.h"
#include "store/text_scrambler.h"
#include "temp_desk.h"

namespace nixo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::TempDesk;

// Runs NIXO on `desk` with `keys` typed; returns what it threw ("" when it
// returned, or went on waiting once the keys ran out), after `check` has
// looked at it.
template <typename Error>
std::string RunUntilError(const TempDesk& desk, const std::string& keys, TextScreen& screen,
                          const std::function<void(const Error&)>& check = {}) {
  ScriptedHost host;
  host.SetIdleLimit(5);
  host.Type(keys);
  try {
    RunNixo(host, screen, {desk.Environment()});
  } catch (const ScriptEnded&) {
  } catch (const Error& e) {
    if (check) check(e);
    return e.what();
  }
  return "";
}

// The text of the fault NIXO stops with, which must be of `kind`; "" when
// it runs to the end of the keys.
std::string RunUntilFault(FaultKind kind, const TempDesk& desk, const std::string& keys,
                          TextScreen& screen) {
  return RunUntilError<Fault>(desk, keys, screen,
                              [kind](const Fault& e) { EXPECT_EQ(e.kind, kind) << e.what(); });
}

// --- a damaged data file ------------------------------------------------------------

// Every damage the store refuses is in its own tests; here NIXO stops on one
// of them before anything is drawn, and the file stays as it was. This is
// what a crash in the middle of an append would leave if the header counted
// the new record before the record was whole.
TEST(DamagedDataFileTest, RefusedWithItsReasonBeforeAnythingIsDrawnAndLeftAsItWas) {
  TempDesk desk;
  desk.AppendMessage({"Kept"});
  HeaderRecord h = desk.Header();
  h.SetLastRecord(3);
  desk.WriteHeader(h);
  Bytes damaged = desk.FileBytes();
  damaged.resize(damaged.size() + 150, ' ');
  desk.SetFileBytes(damaged);
  TextScreen screen;
  EXPECT_EQ(RunUntilFault(FaultKind::kFile, desk, "T", screen),
            desk.DataDir() + "/NIXO.DB: LastRecord is 3, past the end of the file (2 records)");
  EXPECT_EQ(desk.FileBytes(), damaged);
  EXPECT_EQ(screen.RowText(1), std::string(80, ' '));
}

TEST(SecondInstanceTest, RefusedWhileTheDeskIsLockedAndTheFileLeftAsItWas) {
  TempDesk desk;
  desk.AppendMessage({"Waiting"});
  const Bytes before = desk.FileBytes();
  TextScreen screen;
  {
    InstanceLock first(desk.DataDir());
    // Held here, by no NIXO: the refusal says so (the holder's name is
    // the store's to tell, in its own tests).
    EXPECT_EQ(RunUntilFault(FaultKind::kInUse, desk, "T", screen)
                  .rfind("the desk " + desk.DataDir() + " is in use by another process (", 0),
              0u);
    EXPECT_EQ(desk.FileBytes(), before);
  }
  // The lock goes with its holder: the next NIXO starts.
  EXPECT_EQ(RunUntilError<Fault>(desk, "", screen), "");
}

TEST(UntrustedDeskTest, RefusedBeforeAnythingIsDrawnOrMade) {
  TempDesk desk;
  ASSERT_EQ(::chmod(desk.DataFilePath().c_str(), 0666), 0);
  const Bytes before = desk.FileBytes();
  TextScreen screen;
  EXPECT_EQ(RunUntilFault(FaultKind::kUntrusted, desk, "T", screen),
            desk.DataDir() + "/NIXO.DB: group or others may write to the file; make it yours "
                             "alone: chmod go-w " + desk.DataFilePath());
  EXPECT_EQ(desk.FileBytes(), before);
  EXPECT_EQ(screen.RowText(1), std::string(80, ' '));
  struct stat st {};
  EXPECT_NE(::lstat((desk.dir() + "/NIXO.LCK").c_str(), &st), 0) << "a lock file was made";
}

// Removing the deleted messages puts a new file in place of the old one; the
// rest of the visit must write to the new file, which is the owner's alone.
TEST(ReplacedFileTest, AMessageTakenAfterTheRemovalIsInTheFile) {
  TempDesk desk;
  desk.AppendMessage({"Gone"}, kStatusRead);
  desk.AppendMessage({"Kept"}, kStatusRead);
  ASSERT_EQ(::chmod(desk.DataFilePath().c_str(), 0640), 0);
  TextScreen screen;
  EXPECT_EQ(RunUntilError<std::exception>(desk, "R\rDQTNew\r\r\r\r\rA\r", screen), "");

  const HeaderRecord h = desk.Header();
  ASSERT_EQ(h.LastRecord(), 3);
  EXPECT_EQ(TrimRight(desk.Message(2).Item(1)), TextScrambler::Scramble("Kept"));
  EXPECT_EQ(TrimRight(desk.Message(3).Item(1)), TextScrambler::Scramble("New"));
  EXPECT_EQ(desk.Message(3).Status(), kStatusNew);
  struct stat st {};
  ASSERT_EQ(::stat(desk.DataFilePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// --- damaged pictures --------------------------------------------------------------

Bytes Picture(std::uint16_t segment, std::uint16_t offset, std::uint16_t length,
              std::size_t dataBytes) {
  Bytes p = {253,
             static_cast<std::uint8_t>(segment & 0xFF),
             static_cast<std::uint8_t>(segment >> 8),
             static_cast<std::uint8_t>(offset & 0xFF),
             static_cast<std::uint8_t>(offset >> 8),
             static_cast<std::uint8_t>(length & 0xFF),
             static_cast<std::uint8_t>(length >> 8)};
  for (std::size_t i = 0; i < dataBytes; ++i) p.push_back(i % 2 == 0 ? 'X' : 0x1F);
  return p;
}

struct PictureCase {
  const char* name;
  std::string file;  // the picture's file name in the desk
  std::function<void(const std::string& path)> damage;
  std::string keys;  // typed to reach the picture
  std::string what;  // after "<DataDir>\<file>: "
};

void WriteBytes(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::function<void(const std::string&)> Replace(Bytes bytes) {
  return [bytes](const std::string& path) { WriteBytes(path, bytes); };
}

class DamagedPictureTest : public ::testing::TestWithParam<PictureCase> {};

TEST_P(DamagedPictureTest, StopsWithItsReasonAndTheDataFileAsItWas) {
  const PictureCase& c = GetParam();
  TempDesk desk;
  // A new message, so that reading would mark it read.
  desk.AppendMessage({"Caller", "Firm", "555-0100", "Please call"});
  const Bytes before = desk.FileBytes();
  c.damage(desk.dir() + "/" + c.file);
  TextScreen screen;
  EXPECT_EQ(RunUntilFault(FaultKind::kPicture, desk, c.keys, screen),
            desk.DataDir() + "/" + c.file + ": " + c.what);
  EXPECT_EQ(desk.FileBytes(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, DamagedPictureTest,
    ::testing::Values(
        PictureCase{"AddressedOutsideTheScreen", "NIXO-C0.SCR", Replace(Picture(0xA000, 0, 4000, 4000)),
                    "", "the picture is addressed to segment A000, not to the screen (B800 or B000)"},
        PictureCase{"RunningPastTheScreen", "NIXO-C0.SCR", Replace(Picture(0xB800, 3000, 2000, 2000)),
                    "", "the picture's data (offset 3000, 2000 bytes) runs past the screen's 4000 bytes"},
        PictureCase{"Length65535", "NIXO-C0.SCR", Replace(Picture(0xB800, 0, 65535, 65535)), "",
                    "the picture's data (offset 0, 65535 bytes) runs past the screen's 4000 bytes"},
        PictureCase{"Length65535WithAScreenOfData", "NIXO-C0.SCR",
                    Replace(Picture(0xB800, 0, 65535, 4000)), "",
                    "the picture file is cut short (its header gives 65535 data bytes, it holds 4000)"},
        PictureCase{"CutOff", "NIXO-C0.SCR", Replace(Picture(0xB800, 0, 4000, 1000)), "",
                    "the picture file is cut short (its header gives 4000 data bytes, it holds 1000)"},
        PictureCase{"CutOffInItsHeader", "NIXO-C0.SCR", Replace(Bytes{253, 0, 0xB8}), "",
                    "the picture file is too short (3 bytes, less than its 7-byte header)"},
        PictureCase{"FirstByteNot253", "NIXO-C0.SCR",
                    Replace([] {
                      Bytes p = testing::BlankPicture();
                      p[0] = 252;
                      return p;
                    }()),
                    "", "not a picture file (its first byte is 252, not 253)"},
        PictureCase{"Missing", "NIXO-C0.SCR", [](const std::string& path) { std::remove(path.c_str()); },
                    "", "the picture file is missing"},
        // Pictures the screens draw later are read at start-up as well.
        PictureCase{"FormPictureCutOff", "NIXO-C4.SCR", Replace(Picture(0xB800, 0, 4000, 3999)), "T",
                    "the picture file is cut short (its header gives 4000 data bytes, it holds 3999)"},
        PictureCase{"ReadingPictureMissing", "NIXO-C3.SCR",
                    [](const std::string& path) { std::remove(path.c_str()); }, "R\r",
                    "the picture file is missing"}),
    [](const ::testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

// A picture is what a visitor is shown: one others could change is refused
// like any other desk file.
TEST(UntrustedPictureTest, ALinkedOrOpenPictureIsRefused) {
  const std::pair<std::string, std::function<void(const TempDesk&, const std::string&)>> cases[] = {
      {"the file is a symbolic link; a desk's files must lie in the desk itself: put the file "
       "itself in place of the link ",
       [](const TempDesk& d, const std::string& path) {
         std::rename(path.c_str(), (d.dir() + "/elsewhere").c_str());
         ASSERT_EQ(::symlink((d.dir() + "/elsewhere").c_str(), path.c_str()), 0);
       }},
      {"group or others may write to the file; make it yours alone: chmod go-w ",
       [](const TempDesk&, const std::string& path) { ASSERT_EQ(::chmod(path.c_str(), 0666), 0); }},
  };
  for (const auto& [what, spoil] : cases) {
    SCOPED_TRACE(what);
    TempDesk desk;
    const std::string path = desk.dir() + "/NIXO-C0.SCR";
    spoil(desk, path);
    TextScreen screen;
    EXPECT_EQ(RunUntilFault(FaultKind::kUntrusted, desk, "", screen),
              desk.DataDir() + "/NIXO-C0.SCR: " + what + path);
  }
}

// --- stored bytes on the screen and the terminal ------------------------------------

// What a terminal is sent for a byte of the screen is its glyph: never a
// control character of either range, and one column wide, so a stored byte
// can neither act on the terminal nor shift the columns after it.
TEST(GlyphTest, EveryByteShowsAsOnePrintableColumn) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (int b = 0; b < 256; ++b) {
    const char32_t glyph = Cp437ToUnicode(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(glyph >= 0x20 && glyph != 0x7F && (glyph < 0x80 || glyph >= 0xA0)) << "byte " << b;
    EXPECT_EQ(::wcwidth(static_cast<wchar_t>(glyph)), 1) << "byte " << b;
  }

  // The screen's text, as printed to the shell after a start-up failure.
  TextScreen screen;
  for (int i = 0; i < 256; ++i) screen.cells()[static_cast<std::size_t>(i)].ch = static_cast<std::uint8_t>(i);
  const std::string text = ScreenText(screen);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    EXPECT_TRUE((c >= 0x20 && c != 0x7F) || c == '\n') << "byte " << int(c) << " at " << i;
    if (c == 0xC2 && i + 1 < text.size()) {
      EXPECT_GE(static_cast<unsigned char>(text[i + 1]), 0xA0) << "a C1 control at " << i;
    }
  }
}

struct ReaderCase {
  const char* name;
  bool alternate;  // passwords set, and the alternate one given
};

class StoredControlBytesTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(StoredControlBytesTest, ShowAsThemselvesInTheirCells) {
  TempDesk desk;
  if (GetParam().alternate) {
    HeaderRecord h = desk.Header();
    h.SetPrimaryPassword(HashPassword("SECRET"));
    h.SetAlternatePassword(HashPassword("ALT"));
    desk.WriteHeader(h);
  }
  // Every control byte, ESC "[5m" (blink) among them, and one of each kind
  // in the short items.
  std::string controls;
  for (int b = 1; b < 32; ++b) controls += static_cast<char>(b);
  controls += '\x7f';
  desk.AppendMessage({"\x1b[5mA", "B\x07\x08", "\r\n", controls, "", "", "\x1b[2J"});

  TextScreen screen;
  EXPECT_EQ(RunUntilError<std::exception>(desk, GetParam().alternate ? "RALT\r" : "R\r", screen),
            "");
  EXPECT_EQ(screen.RowText(10).substr(31, 5), "\x1b[5mA");
  EXPECT_EQ(screen.RowText(11).substr(31, 3), "B\x07\x08");
  EXPECT_EQ(screen.RowText(12).substr(31, 2), "\r\n");
  EXPECT_EQ(screen.RowText(15).substr(7, controls.size()), controls);
  EXPECT_EQ(screen.RowText(20).substr(67, 4), "\x1b[2J");
  // Read as a sequence, ESC "[5m" would have switched blink on for the rest.
  EXPECT_EQ(screen.Attribute(10, 36) & 0x80, 0);
  EXPECT_EQ(screen.Attribute(10, 36), screen.Attribute(10, 32));
}

INSTANTIATE_TEST_SUITE_P(Readers, StoredControlBytesTest,
                         ::testing::Values(ReaderCase{"ReadingAll", false},
                                           ReaderCase{"ReviewingNew", true}),
                         [](const ::testing::TestParamInfo<ReaderCase>& info) {
                           return std::string(info.param.name);
                         });

// --- dates that are no dates --------------------------------------------------------

// A data file may hold any eight bytes where a date belongs: not a number,
// an infinity, or far beyond any day. They must still show as a time of day
// and a date, as the screens' patterns lay them out.
class HostileDateTest : public ::testing::TestWithParam<double> {};

const char* const kWeekday = "(Sunday|Monday|Tuesday|Wednesday|Thursday|Friday|Saturday)";
const char* const kMonth =
    "(January|February|March|April|May|June|July|August|September|October|November|December)";

TEST_P(HostileDateTest, ShowsAsADateOnTheMainScreenAndWithTheMessage) {
  TempDesk desk;
  HeaderRecord h = desk.Header();
  h.SetAccessTime(GetParam());
  desk.WriteHeader(h);
  TextScreen screen;
  EXPECT_EQ(RunUntilError<std::exception>(desk, "", screen), "");
  std::string bottom = screen.RowText(25);
  bottom = bottom.substr(0, bottom.find_last_not_of(' ') + 1);
  EXPECT_TRUE(std::regex_search(
      bottom, std::regex(std::string("Last Access: (1[0-2]|[1-9]):[0-5][0-9][AP]M ") + kWeekday +
                         "  " + kMonth + " ([1-9]|[12][0-9]|3[01]), -?[0-9]+$")))
      << bottom;

  desk.AppendMessage({"Caller"}, kStatusNew, GetParam());
  TextScreen reading;
  EXPECT_EQ(RunUntilError<std::exception>(desk, "R\r", reading), "");
  EXPECT_TRUE(std::regex_search(reading.RowText(7),
                                std::regex(" (0[1-9]|1[0-2]):[0-5][0-9] [AP]M ")))
      << reading.RowText(7);
}

INSTANTIATE_TEST_SUITE_P(Values, HostileDateTest,
                         ::testing::Values(std::numeric_limits<double>::quiet_NaN(),
                                           std::numeric_limits<double>::infinity(),
                                           -std::numeric_limits<double>::infinity(), 1e300,
                                           -1e300),
                         [](const ::testing::TestParamInfo<double>& info) {
                           const double v = info.param;
                           if (std::isnan(v)) return std::string("NotANumber");
                           if (std::isinf(v)) return std::string(v > 0 ? "Infinity" : "MinusInfinity");
                           return std::string(v > 0 ? "FarFuture" : "FarPast");
                         });

}  // namespace
}  // namespace nixo
