#include "paths/dos_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fault/fault.h"
#include "text/shell_words.h"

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

// One rule for every program: the exact name, else the one entry that
// matches in another case; two that match in other cases are refused, named.
TEST_F(DosPathTest, CaseRuleTakesTheExactNameOrTheOnlyMatchAndRefusesTwo) {
  struct Case {
    std::vector<std::string> entries;
    std::string asked;
    std::string found;  // "" for none; "refused" when two match in other cases (named sorted)
  };
  const std::vector<Case> cases = {
      {{"NIXO.DB"}, "NIXO.DB", "NIXO.DB"},
      {{"nixo.db"}, "NIXO.DB", "nixo.db"},
      {{"NIXO.DB", "nixo.db"}, "NIXO.DB", "NIXO.DB"},
      {{"NIXO.DB", "nixo.db", "Nixo.Db"}, "NIXO.DB", "NIXO.DB"},
      {{"Nixo.Db", "nixo.db"}, "NIXO.DB", "refused"},
      {{"NIXO.DB", "nixo.db"}, "NIXO.Db", "refused"},
      {{"nixo.dbx"}, "NIXO.DB", ""},
      {{}, "NIXO.DB", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked + " among " + std::to_string(c.entries.size()) + " entries");
    std::filesystem::remove_all(dir_);
    ASSERT_TRUE(std::filesystem::create_directory(dir_));
    for (const std::string& e : c.entries) MakeFile(e);
    if (c.found != "refused") {
      const std::optional<std::string> entry = FindEntry(dir_, c.asked);
      EXPECT_EQ(entry.value_or(""), c.found);
      continue;
    }
    try {
      FindEntry(dir_, c.asked);
      ADD_FAILURE() << "not refused";
    } catch (const Fault& e) {
      EXPECT_EQ(e.kind, FaultKind::kFile);
      // The file as asked for, and both entries, so whoever reads it can
      // keep one.
      const std::string text = e.what();
      EXPECT_EQ(text.rfind(dir_ + "/" + c.asked + ": ", 0), 0u) << text;
      EXPECT_NE(text.find(c.entries[0] + " and " + c.entries[1] + " differ only in case"),
                std::string::npos)
          << text;
    }
    EXPECT_THROW(HostPath(DosName(dir_, "\\" + c.asked)), Fault);
  }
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
