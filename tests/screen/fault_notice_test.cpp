// The table of fault lines: each fits row 25 in one row, whole, with the
// longest error text it can meet and the longest numbers it can hold, for a
// desk in a folder of any length.
#include "screen/fault_notice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fault/fault.h"
#include "fault/fault_lines.h"

namespace nixo {
namespace {

// The longest of the errors' texts, "" for none.
std::string LongestErrorText(std::initializer_list<int> errors) {
  std::string longest;
  for (int e : errors) {
    const std::string text = std::strerror(e);
    if (text.size() > longest.size()) longest = text;
  }
  return longest;
}

std::string Widest(const fault::Line& line) { return fault::Filled(line, line.widest); }

// A desk whose folder alone is longer than the row.
const std::string kDeskDir = "/var/lib/nixo/" + std::string(120, 'd') + "/Büro ttyS1";

TEST(FaultLineTable, EveryLineFitsOneRowWholeWithItsLongestErrorAndAnyFolder) {
  struct Form {
    std::string prefix;  // before the file's name
    std::string what;    // after it and ": "
    std::string_view line;
  };
  std::vector<Form> forms;
  auto add = [&](const std::string& prefix, const fault::Line& line) {
    ASSERT_EQ(std::count(line.text.begin(), line.text.end(), '#'),
              static_cast<long>(line.widest.size()))
        << line.text;
    const std::string error = LongestErrorText(line.errors);
    forms.push_back({prefix, Widest(line) + (error.empty() ? "" : ": " + error), line.text});
  };
  for (const fault::Line* line : fault::kFileLines) add("", *line);
  for (const fault::Line* line : fault::kFormLines) add(std::string(fault::kNotStored), *line);
  // An outcome names the file and the system's error text alone, or, where
  // no system call failed, the file's own line.
  for (const fault::Outcome* outcome : fault::kOutcomes) {
    for (const fault::Line* line : outcome->after) {
      const std::string error = LongestErrorText(line->errors);
      const std::string what = error.empty() ? Widest(*line) : error;
      forms.push_back({std::string(outcome->text), what, line->text});
    }
  }
  for (const auto& [prefix, what, text] : forms) {
    // Both forms a desk's file can be named in, and the one the lookup found.
    for (const std::string& file :
         {kDeskDir + "/NIXO.DB", kDeskDir + "\\NIXO.DB", kDeskDir + "/nixo.db"}) {
      SCOPED_TRACE(prefix + std::string(text));
      const std::vector<std::string> rows =
          FaultLines(prefix + PathFault(FaultKind::kFile, file, what).Shown());
      EXPECT_EQ(rows.size(), 1u) << rows[0] << "|" << rows.back();
      if (rows.size() != 1) continue;
      const std::string shown = rows[0].substr(1);
      EXPECT_EQ(shown.rfind(prefix + file.substr(file.size() - 7) + ": " + what, 0), 0u) << shown;
      EXPECT_EQ(rows[0].size(), 80u);
      EXPECT_EQ(rows[0][79], ' ');
    }
  }
  for (const fault::Line* line : fault::kPlainLines) {
    const std::vector<std::string> rows = FaultLines(Widest(*line));
    ASSERT_EQ(rows.size(), 1u) << line->text;
  }
}

// A text longer than a row (a translated error text, a refusal and its
// hint) is told in rows broken between words: nothing is cut off.
TEST(FaultLineTable, ALongerTextIsBrokenBetweenWordsNeverCut) {
  const std::string text =
      "NIXO.DB: group or others may write to the file; make it yours alone: chmod go-w NIXO.DB";
  const std::vector<std::string> rows = FaultLines(text);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (" NIXO.DB: group or others may write to the file; make it yours alone: chmod" +
                      std::string(80, ' ')).substr(0, 80));
  EXPECT_EQ(rows[1], (" go-w NIXO.DB" + std::string(80, ' ')).substr(0, 80));

  // A path outside the desk longer than a row is the one thing cut, and
  // only to go on in the next row.
  const std::string path = "/" + std::string(100, 'p');
  const std::vector<std::string> cut = FaultLines("cannot look at " + path);
  ASSERT_EQ(cut.size(), 3u);
  EXPECT_EQ(cut[0], (" cannot look at" + std::string(80, ' ')).substr(0, 80));
  EXPECT_EQ(cut[1].substr(1, 78) + cut[2].substr(1, 23), path);
}

}  // namespace
}  // namespace nixo
