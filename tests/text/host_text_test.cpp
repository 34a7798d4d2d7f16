/*
 * Compares text converted to a named character set with the exact bytes expected, then checks
 * which set is picked from the environment. The first test passes the set by name; the second
 * changes LC_ALL for the whole process and puts it back at the end.
 */
#include "text/host_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace nixo {
namespace {

TEST(HostTextTest, EachCharacterAsTheSetHasItTransliteratedOrAsAQuestionMark) {
  struct Case {
    std::string charset;
    std::string utf8;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"UTF-8", "/home/ann/Büro: ╔═╗", "/home/ann/Büro: ╔═╗"},
      {"ANSI_X3.4-1968", "/home/ann/Büro", "/home/ann/Buro"},
      {"ANSI_X3.4-1968", "Zoë — «x»", "Zoe -- <<x>>"},
      {"ANSI_X3.4-1968", "a box ╔ here", "a box ? here"},
      {"ISO-8859-1", "Büro", "B\xFCro"},
      // Bytes that are no UTF-8 (a folder name in another set, a cut sequence).
      {"ANSI_X3.4-1968", "B\xFCro", "B?ro"},
      {"UTF-8", "B\xFCro and \xC3", "B?ro and ?"},
      {"UTF-8", "\xE2\x95x", "?x"},
      {"NO-SUCH-SET", "Büro", "B?ro"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset + ": " + c.utf8);
    EXPECT_EQ(InCharset(c.utf8, c.charset), c.shown);
  }
}

TEST(HostTextTest, TheSetIsTheEnvironmentsLocaleWhateverTheProgramsOwn) {
  const char* saved = std::getenv("LC_ALL");
  // The value is copied because the setenv calls below may invalidate the pointer from getenv;
  // from here on saved is only compared with null, to tell an unset variable from an empty one.
  const std::string before = saved == nullptr ? "" : saved;
  ::setenv("LC_ALL", "C", 1);
  EXPECT_EQ(HostCharset(), "ANSI_X3.4-1968");
  EXPECT_EQ(ForHost("Büro"), "Buro");
  ::setenv("LC_ALL", "C.UTF-8", 1);
  EXPECT_EQ(HostCharset(), "UTF-8");
  EXPECT_EQ(ForHost("Büro"), "Büro");
  ::setenv("LC_ALL", "xx_NO.SUCH", 1);
  EXPECT_EQ(HostCharset(), "ANSI_X3.4-1968");
  if (saved == nullptr) {
    ::unsetenv("LC_ALL");
  } else {
    ::setenv("LC_ALL", before.c_str(), 1);
  }
}

}  // namespace
}  // namespace nixo
