// What NIXO's screens cost on the line, per terminal type: NIXO's own
// frames (recorded on the scripted host, as the real program presents them
// before every wait) through the frame writer, beside a plain-curses
// reference that draws the same frames in the same run (newterm on a file,
// every changed cell through curses, a refresh per frame), counting the
// bytes each writes. At 9600 baud a line carries about 960 bytes a second.
// Then the writer's time per frame: a character typed, the title, the main
// screen and a banner step (goals: 10 us for the character, 1 us for each
// changed cell of the others), the best of many rounds.
//
// usage: frame_bench   (run from anywhere; it needs this build's pictures)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "text/cp437.h"
#include "nixo_frames.h"
#include "platform/frame_writer.h"
#include "platform/terminal_caps.h"
#include "screen/palette.h"

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace {

using nixo::Frame;
using nixo::testing::Shown;

struct Terminal {
  const char* type;
  bool sevenBit;
};

constexpr Terminal kTerminals[] = {
    {"xterm-256color", false}, {"linux", false}, {"vt220", true}, {"vt100", true}};

// The bytes each frame cost after the one before.
using Costs = std::vector<long>;

Costs WriterCosts(const std::vector<Shown>& frames, const Terminal& t) {
  const nixo::TerminalCaps caps = nixo::ReadTerminalCaps(t.type, t.sevenBit, 9600);
  nixo::Pen pen;
  Frame shown;
  Costs costs;
  for (const Shown& s : frames) {
    costs.push_back(static_cast<long>(nixo::WriteFrame(shown, s.frame, caps, pen).size()));
    shown = s.frame;
  }
  return costs;
}

// Plain curses: a colour pair for each foreground and background (bright
// foregrounds bold where the terminal has 8 colours), reverse and bold
// where it has none, the line-drawing set for 7-bit lines.
class CursesReference {
 public:
  explicit CursesReference(const Terminal& t) : sevenBit_(t.sevenBit) {
    std::setlocale(LC_CTYPE, t.sevenBit ? "C" : "C.UTF-8");
    out_ = std::tmpfile();
    in_ = std::fopen("/dev/null", "r");
    // 80 x 25 whatever the type's entry says (ReadTerminalCaps turned the
    // environment's size off).
    ::setenv("LINES", "25", 1);
    ::setenv("COLUMNS", "80", 1);
    use_env(TRUE);
    screen_ = newterm(t.type, out_, in_);
    if (screen_ == nullptr) {
      std::fprintf(stderr, "frame_bench: curses cannot use %s\n", t.type);
      return;
    }
    set_term(screen_);
    if (has_colors() && start_color() == OK && COLOR_PAIRS >= 64) {
      colours_ = COLORS >= 16 && COLOR_PAIRS >= 128 ? 16 : 8;
      for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < colours_; ++fg) {
          const int pair = bg * colours_ + fg + 1;
          init_pair(static_cast<short>(pair),
                    static_cast<short>(nixo::AnsiColour(fg) + (fg >= 8 ? 8 : 0)),
                    static_cast<short>(nixo::AnsiColour(bg)));
        }
      }
    }
  }
  ~CursesReference() {
    if (screen_ != nullptr) {
      endwin();
      delscreen(screen_);
    }
    if (out_ != nullptr) std::fclose(out_);
    if (in_ != nullptr) std::fclose(in_);
  }
  CursesReference(const CursesReference&) = delete;
  CursesReference& operator=(const CursesReference&) = delete;

  Costs Draw(const std::vector<Shown>& frames) {
    Costs costs;
    if (screen_ == nullptr) return costs;
    Frame shown;
    bool first = true;
    for (const Shown& s : frames) {
      for (int i = 0; i < nixo::kRows * nixo::kColumns; ++i) {
        if (first || s.frame.cells[i] != shown.cells[i]) DrawCell(i, s.frame.cells[i]);
      }
      const nixo::Cursor& c = s.frame.cursor;
      curs_set(c.visible ? 1 : 0);
      wmove(stdscr, c.row - 1, c.column - 1);
      const long before = Written();
      wrefresh(stdscr);
      costs.push_back(Written() - before);
      shown = s.frame;
      first = false;
    }
    return costs;
  }

 private:
  long Written() {
    std::fflush(out_);
    return std::ftell(out_);
  }

  void DrawCell(int i, const nixo::Cell& cell) {
    const int fg = cell.attr & 0x0F;
    const int bg = (cell.attr >> 4) & 0x07;
    attr_t attrs = (cell.attr & 0x80) ? A_BLINK : A_NORMAL;
    short pair = 0;
    if (colours_ > 0) {
      pair = static_cast<short>(bg * colours_ + (colours_ == 16 ? fg : fg & 7) + 1);
      if (colours_ == 8 && fg >= 8) attrs |= A_BOLD;
    } else {
      const nixo::MonochromeLook look = nixo::LookWithoutColour(cell.attr);
      if (look.reverse) attrs |= A_REVERSE;
      if (look.bold) attrs |= A_BOLD;
    }
    wchar_t glyph[2] = {static_cast<wchar_t>(nixo::Cp437ToUnicode(cell.ch)), L'\0'};
    if (sevenBit_) {
      if (const char letter = nixo::Cp437LineDrawing(cell.ch); letter != '\0') {
        const chtype drawn = NCURSES_ACS(letter);
        glyph[0] = static_cast<wchar_t>(drawn & A_CHARTEXT);
        attrs |= drawn & A_ALTCHARSET;
      } else {
        glyph[0] = static_cast<wchar_t>(nixo::Cp437ToAscii(cell.ch));
      }
    }
    cchar_t shown;
    setcchar(&shown, glyph, attrs, pair, nullptr);
    mvwadd_wch(stdscr, i / nixo::kColumns, i % nixo::kColumns, &shown);
  }

  bool sevenBit_;
  int colours_ = 0;
  FILE* out_ = nullptr;
  FILE* in_ = nullptr;
  SCREEN* screen_ = nullptr;
};

// The figures of one way of writing: title, main screen after it, the
// two typed characters, the banner a second.
struct Figures {
  long title = 0, main = 0, typed = 0;
  double bannerPerSecond = 0;
};

struct Marks {
  int main, typed, banner;
};

Figures FiguresOf(const Costs& visit, const Costs& idle, const std::vector<Shown>& idleFrames,
                  const Marks& m) {
  Figures f;
  if (visit.empty() || idle.empty()) return f;
  f.title = visit[0];
  for (int i = 1; i <= m.main; ++i) f.main += visit[static_cast<std::size_t>(i)];
  f.typed = visit[static_cast<std::size_t>(m.typed)];
  long banner = 0;
  for (std::size_t i = static_cast<std::size_t>(m.banner); i < idle.size(); ++i) banner += idle[i];
  const double seconds = idleFrames.back().at - idleFrames[static_cast<std::size_t>(m.banner)].at;
  f.bannerPerSecond = seconds > 0 ? static_cast<double>(banner) / seconds : 0;
  return f;
}

void Row(const char* type, const char* what, double writer, double curses, const char* unit) {
  std::printf("| %s | %s | %.0f%s | %.0f%s | %.1f× | %.2f s |\n", type, what, writer, unit, curses,
              unit, writer > 0 ? curses / writer : 0.0, writer / 960.0);
}

// The writer's time for frame `i` after frame `i - 1` (the title after
// nothing), in microseconds: the fastest of rounds of repeated writes, each
// from the same pen.
double MicrosecondsFor(const std::vector<Shown>& frames, std::size_t i, const Terminal& t) {
  const nixo::TerminalCaps caps = nixo::ReadTerminalCaps(t.type, t.sevenBit, 9600);
  nixo::Pen pen;
  Frame shown;
  for (std::size_t k = 0; k < i; ++k) {
    nixo::WriteFrame(shown, frames[k].frame, caps, pen);
    shown = frames[k].frame;
  }
  constexpr int kRounds = 15, kEach = 200;
  double best = 1e9;
  std::size_t sink = 0;
  for (int r = 0; r < kRounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < kEach; ++n) {
      nixo::Pen p = pen;
      sink += nixo::WriteFrame(shown, frames[i].frame, caps, p).size();
    }
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count() / kEach);
  }
  if (sink == 0) std::fprintf(stderr, " ");
  return best;
}

int ChangedCells(const Frame& before, const Frame& after) {
  int n = 0;
  for (int i = 0; i < nixo::kRows * nixo::kColumns; ++i) n += before.cells[i] != after.cells[i];
  return n;
}

void TimeRow(const char* type, const char* what, const std::vector<Shown>& frames, std::size_t i,
             const Terminal& t, double goalPerCell, double goal) {
  const double us = MicrosecondsFor(frames, i, t);
  const int cells =
      i == 0 ? nixo::kRows * nixo::kColumns : ChangedCells(frames[i - 1].frame, frames[i].frame);
  const double limit = goal > 0 ? goal : goalPerCell * std::max(cells, 1);
  std::printf("| %s | %s | %d | %.2f us | %.3f us | %.0f us | %s |\n", type, what, cells, us,
              us / std::max(cells, 1), limit, us <= limit ? "yes" : "no");
}

}  // namespace

int main() {
  const nixo::testing::NixoFrames visit(true), idle(false);
  const auto& frames = visit.host.frames;
  const auto& idleFrames = idle.host.frames;
  const Marks marks{nixo::testing::FrameShowing(frames, "Choose a key"),
                    nixo::testing::FrameShowing(frames, "Jo") - 1,
                    nixo::testing::FrameShowing(idleFrames, "Velmora")};
  if (marks.main <= 0 || marks.typed <= marks.main || marks.banner <= 0) {
    std::fprintf(stderr, "frame_bench: NIXO's frames are not as expected\n");
    return 2;
  }
  std::printf("NIXO's frames through the frame writer and through plain curses, bytes;\n"
              "the last column is the writer's time on a 9600-baud line.\n\n");
  std::printf("| terminal | what | writer | curses | curses / writer | at 9600 baud |\n");
  std::printf("|---|---|---:|---:|---:|---:|\n");
  // The writer's figures first: terminfo is read afresh for each type, and
  // curses' screens, once deleted, leave its current terminal dangling.
  std::vector<Figures> writers;
  for (const Terminal& t : kTerminals) {
    writers.push_back(FiguresOf(WriterCosts(frames, t), WriterCosts(idleFrames, t), idleFrames, marks));
  }
  for (std::size_t i = 0; i < std::size(kTerminals); ++i) {
    const Terminal& t = kTerminals[i];
    const Figures& writer = writers[i];
    Costs visitCurses, idleCurses;
    {
      CursesReference reference(t);
      visitCurses = reference.Draw(frames);
    }
    {
      CursesReference reference(t);
      idleCurses = reference.Draw(idleFrames);
    }
    const Figures curses = FiguresOf(visitCurses, idleCurses, idleFrames, marks);
    const std::string type = std::string(t.type) + (t.sevenBit ? ", LANG=C" : "");
    Row(type.c_str(), "a character typed into a field", static_cast<double>(writer.typed),
        static_cast<double>(curses.typed), " B");
    Row(type.c_str(), "the title", static_cast<double>(writer.title), static_cast<double>(curses.title), " B");
    Row(type.c_str(), "the main screen after the title", static_cast<double>(writer.main),
        static_cast<double>(curses.main), " B");
    Row(type.c_str(), "the idle banner, a second", writer.bannerPerSecond, curses.bannerPerSecond, " B");
  }
  // A banner step in the middle of a traversal: one of the frames well after
  // the banner began.
  const std::size_t step = static_cast<std::size_t>(marks.banner) + 20;
  std::printf("\nThe frame writer's time per frame (the fastest of 15 rounds of 200 writes).\n\n");
  std::printf("| terminal | frame | changed cells | time | per changed cell | goal | met? |\n");
  std::printf("|---|---|---:|---:|---:|---:|---|\n");
  for (const Terminal& t : kTerminals) {
    const std::string type = std::string(t.type) + (t.sevenBit ? ", LANG=C" : "");
    TimeRow(type.c_str(), "a character typed", frames, static_cast<std::size_t>(marks.typed), t, 0,
            10);
    TimeRow(type.c_str(), "the title", frames, 0, t, 1, 0);
    TimeRow(type.c_str(), "the main screen", frames, static_cast<std::size_t>(marks.main), t, 1, 0);
    if (step < idleFrames.size()) TimeRow(type.c_str(), "a banner step", idleFrames, step, t, 1, 0);
  }
  return 0;
}
