/*
 * Runs FindDataDir over a table of environments, each a list of NAME=value strings, and compares
 * the folder it returns with the one the row expects.
 */
#include "store/data_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nixo {
namespace {

struct EnvironCase {
  std::vector<std::string> environ;
  // Empty both when no entry matches, as with "NIXOS=/not" or a bare "NIXO", and when "NIXO=" has
  // nothing after the sign; the result alone does not tell these apart.
  std::string dataDir;
};

class FindDataDirTest : public ::testing::TestWithParam<EnvironCase> {};

TEST_P(FindDataDirTest, FirstEntryNamedNixoInAnyCase) {
  EXPECT_EQ(FindDataDir(GetParam().environ), GetParam().dataDir);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, FindDataDirTest,
    ::testing::Values(EnvironCase{{"PATH=/bin", "NIXO=/Desk/Dir"}, "/Desk/Dir"},
                      EnvironCase{{"nixo=/Desk/Dir"}, "/Desk/Dir"},
                      EnvironCase{{"NixO=MiXeD"}, "MiXeD"},
                      EnvironCase{{"NIXO= /with blanks "}, " /with blanks "},
                      EnvironCase{{"NIXO=/first", "NIXO=/second"}, "/first"},
                      EnvironCase{{"NIXOS=/not", "NIX=/not", "NIXO"}, ""},
                      EnvironCase{{"NIXO="}, ""},
                      // An empty entry is the end of the environment.
                      EnvironCase{{"PATH=/bin", "", "NIXO=/after"}, ""},
                      EnvironCase{{}, ""}));

}  // namespace
}  // namespace nixo
