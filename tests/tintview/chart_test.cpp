/*
 * Replays the colour chart's output on a simulated screen of 25 rows and 80 columns and checks the
 * text, attributes and colour parameters that result. Terminal cuts the bytes into text, which
 * goes to the console channel, and escape sequences, which go to Apply; the tests then read the
 * screen or the collected parameters. The plain chart is compared with the rows of the coloured
 * one. The last test opens a pseudo-terminal and varies TERM to check which colours are chosen.
 */
#include "tintview/chart.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "screen/console.h"
#include "screen/text_screen.h"

namespace nixo {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the enum's namespace,
// outside the unnamed one. The text also becomes part of the parameterised test names, which allow
// only letters, digits and underscores.
void PrintTo(ChartColours colours, std::ostream* os) {
  *os << (colours == ChartColours::kEight ? "EightColours" : "SixteenColours");
}

namespace {

// The chart as a terminal shows it: colour sequences go through the console
// channel (the bright colours 90-97 as bright + 30-37, the form it knows),
// cursor moves and the clear are done on the screen here. Every colour
// parameter used is kept.
struct Terminal {
  TextScreen screen;
  // Declared after screen because members are initialised in that order and the channel is built
  // on it.
  ConsoleChannel console{screen};
  std::set<int> parameters;

  void Show(std::string_view bytes) {
    std::string text;
    std::size_t i = 0;
    while (i < bytes.size()) {
      if (bytes[i] != '\x1b') {
        text += bytes[i++];
        continue;
      }
      // Text gathered so far must go out before the sequence takes effect, or it would appear in
      // the new colours or at the new position.
      console.Write(text);
      text.clear();
      ASSERT_EQ(bytes.substr(i, 2), "\x1b[");
      // The first byte that is neither digit nor semicolon ends the sequence: "\x1b[1;34m" gives
      // the numbers 1 and 34 and the final byte 'm'.
      const std::size_t end = bytes.find_first_not_of("0123456789;", i + 2);
      ASSERT_NE(end, std::string_view::npos);
      std::vector<int> numbers;
      std::istringstream list(std::string(bytes.substr(i + 2, end - i - 2)));
      for (std::string n; std::getline(list, n, ';');) numbers.push_back(n.empty() ? 0 : std::stoi(n));
      Apply(bytes[end], numbers);
      i = end + 1;
    }
    console.Write(text);
  }

  void Apply(char final, const std::vector<int>& numbers) {
    if (final == 'm') {
      std::string sgr = "\x1b[";
      for (int n : numbers) {
        // Recorded as sent, before the rewriting: 94 is kept as 94 but reaches the console as
        // 1;34.
        parameters.insert(n);
        sgr += (n >= 90 && n <= 97 ? "1;" + std::to_string(n - 60) : std::to_string(n)) + ";";
      }
      // Turns the last semicolon into the final byte, so "\x1b[1;34;" becomes "\x1b[1;34m".
      sgr.back() = 'm';
      console.Write(sgr);
    } else if (final == 'H') {
      MoveCursor(screen, numbers.size() > 0 ? numbers[0] : 1, numbers.size() > 1 ? numbers[1] : 1);
    } else if (final == 'J') {
      ASSERT_EQ(numbers, std::vector<int>{2});
      screen.Fill(console.attribute());
    } else {
      FAIL() << "unexpected sequence ending in " << final;
    }
  }

  std::string Text(int row, int column) const {
    return screen.RowText(row).substr(static_cast<std::size_t>(column - 1), 16);
  }
};

// The foreground takes the low four bits and the background the bits above: 15 on 7 is 0x7F.
std::uint8_t Colours(int foreground, int background) {
  return static_cast<std::uint8_t>(foreground | background << 4);
}

// Which colour a name in a cell stands for.
std::optional<int> ColourNamed(std::string_view name) {
  for (int c = 0; c < 16; ++c) {
    if (kColourNames[static_cast<std::size_t>(c)] == name) return c;
  }
  return std::nullopt;
}

class ChartOnColourTerminal : public ::testing::TestWithParam<ChartColours> {};

TEST_P(ChartOnColourTerminal, EveryCombinationInOrderInItsOwnColours) {
  Terminal t;
  t.screen.Fill(0x4E);  // whatever was on the screen before
  t.Show(ColourChart(GetParam()));

  // Starts at 0 on 1, since 0 on 0 is left out. Foregrounds 0 to 7 have 7 backgrounds each and 8
  // to 15 have 8, so 56 + 64 = 120 cells fill 24 rows of 5.
  int f = 0;
  int b = 1;
  for (int row = 1; row <= 24; ++row) {
    for (int column = 1; column <= 80; column += 16) {
      SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(column));
      ASSERT_LT(f, 16) << "more cells than combinations";
      const std::string cell = t.Text(row, column);
      // Keeps every cell 16 wide: a blank, a background name of 7, then either a blank and a name
      // of 7 or a bright name of 8 with its star.
      const std::string_view separator = f <= 7 ? " " : "";
      EXPECT_EQ(cell, " " + std::string(kColourNames[b]) + std::string(separator) +
                          std::string(kColourNames[f]));
      EXPECT_EQ(ColourNamed(cell.substr(1, 7)), b);
      for (int i = 0; i < 16; ++i) EXPECT_EQ(t.screen.Attribute(row, column + i), Colours(f, b));
      // The next combination: backgrounds 0 to 7 without the foreground's own.
      do {
        // After 0 on 7 comes 1 on 0, then 1 on 2, as 1 on 1 is skipped. After 15 on 7 the
        // foreground reaches 16, which the check below the loops expects.
        if (++b > 7) {
          b = 0;
          ++f;
        }
      } while (b == f);
    }
  }
  EXPECT_EQ(f, 16) << "combinations left out";
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(t.screen.At(25, column), (Cell{' ', Colours(7, 0)})) << "row 25 column " << column;
  }
  EXPECT_EQ(t.console.attribute(), Colours(15, 7)) << "15 on 7 stays in effect";
}

TEST_P(ChartOnColourTerminal, NamedCells) {
  struct Named {
    int row, column;
    std::string text;
    std::uint8_t colours;
  };
  // Positions follow from the order: row 13, column 65 is cell 64 counting from 0, and after the
  // 56 cells of foregrounds 0 to 7 and the 8 of foreground 8 that is 9 on 0.
  const Named cells[] = {
      {1, 1, " Blue    Black  ", Colours(0, 1)},
      {2, 33, " Black   Blue   ", Colours(1, 0)},
      {13, 65, " Black  *Blue   ", Colours(9, 0)},
      {24, 65, " White  *White  ", Colours(15, 7)},
  };
  Terminal t;
  t.Show(ColourChart(GetParam()));
  for (const Named& c : cells) {
    EXPECT_EQ(t.Text(c.row, c.column), c.text);
    EXPECT_EQ(t.screen.Attribute(c.row, c.column + 8), c.colours) << c.text;
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, ChartOnColourTerminal,
                         ::testing::Values(ChartColours::kEight, ChartColours::kSixteen),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

// Light foregrounds: the terminal's own bright colours where it has sixteen,
// bold where it has eight; no cell blinks.
TEST(ChartColourSequences, BrightForegroundsByTheTerminalsColours) {
  std::set<int> eight = {0, 1};
  std::set<int> sixteen = {0};
  // The 90s go only into the set for sixteen colours; with eight, parameter 1 makes the foreground
  // bright. The sets are compared whole, so an extra parameter such as 5 for blinking fails too.
  for (int n = 30; n <= 37; ++n) eight.insert(n), sixteen.insert(n), sixteen.insert(n + 60);
  for (int n = 40; n <= 47; ++n) eight.insert(n), sixteen.insert(n);

  Terminal withEight;
  withEight.Show(ColourChart(ChartColours::kEight));
  EXPECT_EQ(withEight.parameters, eight);
  Terminal withSixteen;
  withSixteen.Show(ColourChart(ChartColours::kSixteen));
  EXPECT_EQ(withSixteen.parameters, sixteen);
}

TEST(ChartColourSequences, NoLineEndSoNothingScrolls) {
  for (ChartColours colours : {ChartColours::kEight, ChartColours::kSixteen}) {
    const std::string chart = ColourChart(colours);
    EXPECT_EQ(chart.find_first_of("\r\n"), std::string::npos);
    EXPECT_TRUE(chart.ends_with(" White  *White  "));
  }
}

// Without colours the same cells come as plain lines, one a row.
TEST(ChartWithoutColours, SameRowsAsPlainLines) {
  Terminal t;
  t.Show(ColourChart(ChartColours::kSixteen));
  const std::string plain = ColourChart(ChartColours::kNone);
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);

  std::istringstream lines(plain);
  int row = 0;
  for (std::string line; std::getline(lines, line);) {
    ++row;
    ASSERT_LE(row, 24);
    // RowText gives the full row, so the plain lines must keep their trailing blanks.
    EXPECT_EQ(line, t.screen.RowText(row)) << "row " << row;
  }
  EXPECT_EQ(row, 24);
  EXPECT_TRUE(plain.ends_with("\n"));
}

// The terminal's colours come from its terminfo entry.
TEST(TerminalChartColours, FromTheTerminfoEntry) {
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  // The slave side can be opened only after grantpt and unlockpt.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int tty = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(tty, 0);
  // Pairs a colour-capable TERM with a descriptor that is no terminal, where the answer must still
  // be no colours.
  const int notATerminal = ::open("/dev/null", O_WRONLY);

  const char* saved = ::getenv("TERM");
  const std::string before = saved != nullptr ? saved : "";
  struct Case {
    const char* term;
    int fd;
    ChartColours colours;
  };
  const Case cases[] = {
      {"xterm-256color", tty, ChartColours::kSixteen},
      {"xterm", tty, ChartColours::kEight},
      {"vt100", tty, ChartColours::kNone},
      {"dumb", tty, ChartColours::kNone},
      {"no-such-terminal", tty, ChartColours::kNone},
      {"xterm-256color", notATerminal, ChartColours::kNone},
  };
  for (const Case& c : cases) {
    ::setenv("TERM", c.term, 1);
    EXPECT_EQ(TerminalChartColours(c.fd), c.colours) << c.term << " on fd " << c.fd;
  }
  ::unsetenv("TERM");
  EXPECT_EQ(TerminalChartColours(tty), ChartColours::kNone) << "TERM unset";

  if (saved != nullptr) ::setenv("TERM", before.c_str(), 1);
  ::close(notATerminal);
  ::close(tty);
  ::close(master);
}

}  // namespace
}  // namespace nixo
