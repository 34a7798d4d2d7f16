#include "dos/dos_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

namespace nixo {
namespace {

class DosPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/nixo-dospath-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void MakeFile(const std::string& name) { std::ofstream(dir_ + "/" + name) << "x"; }

  std::string dir_;
};

TEST_F(DosPathTest, NamesAreBuiltWithABackslash) {
  EXPECT_EQ(DosName("/home/ann/desk", "\\NIXO.DB"), "/home/ann/desk\\NIXO.DB");
  EXPECT_EQ(HostPath("/nowhere/at\\all\\NIXO.DB"), "/nowhere/at/all/NIXO.DB");
}

TEST_F(DosPathTest, NamePartMatchedWithoutRegardToCase) {
  MakeFile("nixo.db");
  MakeFile("Nixo-C1.Scr");
  EXPECT_EQ(FindFile(DosName(dir_, "\\NIXO.DB")), dir_ + "/nixo.db");
  EXPECT_EQ(FindFile(DosName(dir_, "\\NIXO-C1.SCR")), dir_ + "/Nixo-C1.Scr");
  EXPECT_EQ(FindFile(DosName(dir_, "\\NIXO-C2.SCR")), std::nullopt);
  // A missing file keeps its name as spelled, so it can be created so.
  EXPECT_EQ(HostPath(DosName(dir_, "\\NEW.DB")), dir_ + "/NEW.DB");
}

TEST_F(DosPathTest, ExactNameWinsAndDirectoriesAreNoFiles) {
  MakeFile("A.SCR");
  MakeFile("a.scr");
  EXPECT_EQ(FindFile(DosName(dir_, "\\a.scr")), dir_ + "/a.scr");
  EXPECT_EQ(FindFile(DosName(dir_, "\\A.SCR")), dir_ + "/A.SCR");
  ASSERT_EQ(::mkdir((dir_ + "/nixo.db").c_str(), 0700), 0);
  EXPECT_EQ(FindFile(DosName(dir_, "\\NIXO.DB")), std::nullopt);
}

// A name that reaches a host message cannot drive the terminal it is shown
// on: what is left of it is printable and says which bytes were there.
TEST(VisibleTest, ControlsAndBrokenUtf8BecomeEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"/home/ann/desk\\NIXO.EXE", "/home/ann/desk\\NIXO.EXE"},
      {"B\xC3\xBCro \xE2\x82\xAC", "B\xC3\xBCro \xE2\x82\xAC"},  // valid UTF-8 stays
      {"/tmp/\x1b]2;owned\a\x1b[2J", "/tmp/\\033]2;owned\\a\\033[2J"},
      {std::string("a\0b\tc\nd\x7f", 8), "a\\000b\\tc\\nd\\177"},
      {"csi \xC2\x9B" "31m", "csi \\302\\23331m"},   // C1 CSI in its UTF-8 form
      {"latin-1 B\xFCro \x9B", "latin-1 B\\374ro \\233"},  // not UTF-8 at all
      {"cut \xE2\x82", "cut \\342\\202"},
  };
  for (const auto& [raw, shown] : cases) {
    EXPECT_EQ(Visible(raw), shown);
    EXPECT_EQ(Visible(shown), shown) << "escaping twice changes nothing";
  }
}

}  // namespace
}  // namespace nixo
