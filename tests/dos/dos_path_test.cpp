#include "dos/dos_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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

}  // namespace
}  // namespace nixo
