// The frame writer against a real terminal: random frames (text, boxes in
// the line-drawing characters, colours, blink, reverse, the banner's moves,
// the cursor) go through the writer into a tmux pane's terminal, and after
// each sequence the pane's cells, with their attributes, must be the frame.
// Each terminal type's bytes as its own entry has them; tmux shows them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "text/cp437.h"
#include "platform/frame_writer.h"
#include "platform/terminal_caps.h"
#include "screen/palette.h"
#include "tmux_terminal.h"

namespace nixo {
namespace {

using testing::HaveTerminfo;
using testing::HaveTmux;
using testing::PaneCell;

// What a VT100's line-drawing set shows for the letters the writer uses, as
// tmux draws them.
std::string DecGlyph(char letter) {
  switch (letter) {
    case 'q': return "─";
    case 'x': return "│";
    case 'l': return "┌";
    case 'k': return "┐";
    case 'm': return "└";
    case 'j': return "┘";
    case 't': return "├";
    case 'u': return "┤";
    case 'v': return "┴";
    case 'w': return "┬";
    case 'n': return "┼";
    case 'a': return "▒";
    case '0': return "█";
    case '`': return "◆";
    case '~': return "·";
    default: return std::string(1, letter);
  }
}

// A capture with its line-drawing runs (which tmux gives in the DEC set,
// between SO and SI) as the glyphs they show.
std::string DrawnLines(const std::string& capture) {
  std::string out;
  bool drawing = false;
  for (std::size_t i = 0; i < capture.size(); ++i) {
    if (capture[i] == '\x0e' || capture[i] == '\x0f') {
      drawing = capture[i] == '\x0e';
    } else if (capture.compare(i, 2, "\x1b[") == 0) {
      const std::size_t end = capture.find('m', i);
      out += capture.substr(i, end - i + 1);
      i = end;
    } else if (drawing && capture[i] > 0x20 && capture[i] < 0x7F) {
      out += DecGlyph(capture[i]);
    } else {
      out += capture[i];
    }
  }
  return out;
}

// The attributes the random frames use: plain, bright, colours on colours,
// dark on light (reverse without colour), blinking.
constexpr std::uint8_t kAttrs[] = {0x07, 0x0F, 0x1F, 0x17, 0x4E, 0x70,
                                   0x30, 0x8F, 0x9E, 0x2A, 0x06, 0xF1};
// Characters with one glyph of one column everywhere: ASCII, lines, blocks.
constexpr std::uint8_t kBoxes[] = {0xB3, 0xC4, 0xDA, 0xBF, 0xC0, 0xD9, 0xC3, 0xB4, 0xC1, 0xC2,
                                   0xC5, 0xBA, 0xCD, 0xC9, 0xBB, 0xC8, 0xBC, 0xB1, 0xDB};

class Frames {
 public:
  explicit Frames(unsigned seed) : random_(seed) {}

  // The next frame: the one before with one change made.
  Frame Next(const Frame& before) {
    Frame f = before;
    switch (Pick(6)) {
      case 0: Text(f); break;
      case 1: Box(f); break;
      case 2: Fill(f); break;
      case 3: Banner(f); break;
      case 4: Cursor(f); break;
      default:
        for (int i = 0; i < 12; ++i) Pick(2) == 0 ? Text(f) : Box(f);
        break;
    }
    return f;
  }

 private:
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  std::uint8_t Attr() { return kAttrs[Pick(sizeof kAttrs)]; }
  static Cell& At(Frame& f, int row, int column) {
    return f.cells[(row - 1) * kColumns + column - 1];
  }

  void Text(Frame& f) {
    const int row = 1 + Pick(kRows), column = 1 + Pick(kColumns);
    const int length = std::min(1 + Pick(30), kColumns - column + 1);
    const std::uint8_t attr = Attr();
    // Now and then digits and signs between lines, as a clock in a box
    // has them: what some line-drawing sets remap.
    const bool framed = Pick(3) == 0;
    const std::string signs = "0123456789:+,-./ ";
    for (int c = column; c < column + length; ++c) {
      const std::uint8_t ch =
          framed ? static_cast<std::uint8_t>(signs[Pick(static_cast<int>(signs.size()))])
                 : static_cast<std::uint8_t>(0x20 + Pick(0x5F));
      At(f, row, c) = {ch, attr};
    }
    if (framed) At(f, row, column) = At(f, row, column + length - 1) = {0xC4, attr};
  }
  void Box(Frame& f) {
    const int top = 1 + Pick(kRows - 2), left = 1 + Pick(kColumns - 2);
    const int bottom = top + 1 + Pick(kRows - top), right = left + 1 + Pick(kColumns - left);
    const std::uint8_t attr = Attr();
    const bool dbl = Pick(2) == 0;
    for (int c = left; c <= right; ++c) {
      At(f, top, c) = At(f, bottom, c) = {static_cast<std::uint8_t>(dbl ? 0xCD : 0xC4), attr};
    }
    for (int r = top; r <= bottom; ++r) {
      At(f, r, left) = At(f, r, right) = {static_cast<std::uint8_t>(dbl ? 0xBA : 0xB3), attr};
    }
    At(f, top, left) = {static_cast<std::uint8_t>(dbl ? 0xC9 : 0xDA), attr};
    At(f, top, right) = {static_cast<std::uint8_t>(dbl ? 0xBB : 0xBF), attr};
    At(f, bottom, left) = {static_cast<std::uint8_t>(dbl ? 0xC8 : 0xC0), attr};
    At(f, bottom, right) = {static_cast<std::uint8_t>(dbl ? 0xBC : 0xD9), attr};
    At(f, top + (bottom - top) / 2, left + (right - left) / 2) = {kBoxes[Pick(sizeof kBoxes)],
                                                                  attr};
  }
  void Fill(Frame& f) {
    const int top = 1 + Pick(kRows), left = 1 + Pick(kColumns);
    const int bottom = top + Pick(kRows - top + 1), right = left + Pick(kColumns - left + 1);
    const Cell blank{' ', static_cast<std::uint8_t>(Attr() & 0x70)};
    for (int r = top; r <= bottom; ++r) {
      for (int c = left; c <= right; ++c) At(f, r, c) = blank;
    }
  }
  // The banner's text one column along a blank row, as the idle banner moves it.
  void Banner(Frame& f) {
    if (bannerRow_ == 0 || bannerColumn_ <= 1 || bannerColumn_ >= 56) {
      bannerRow_ = 1 + Pick(22);
      bannerColumn_ = 2 + Pick(50);
      bannerStep_ = Pick(2) == 0 ? 1 : -1;
      bannerAttr_ = static_cast<std::uint8_t>(1 + Pick(7));
    }
    bannerColumn_ += bannerStep_;
    for (int c = 1; c <= kColumns; ++c) At(f, bannerRow_, c) = {' ', 0x07};
    const std::string text = "Velmora. . .";
    for (std::size_t i = 0; i < text.size(); ++i) {
      At(f, bannerRow_, bannerColumn_ + static_cast<int>(i)) = {static_cast<std::uint8_t>(text[i]),
                                                                bannerAttr_};
    }
  }
  void Cursor(Frame& f) {
    f.cursor.row = 1 + Pick(kRows);
    f.cursor.column = 1 + Pick(kColumns);
    f.cursor.visible = Pick(3) != 0;
    f.cursor.shape = Pick(2) == 0 ? CursorShape::kFull : CursorShape::kHalf;
  }

  std::mt19937 random_;
  int bannerRow_ = 0, bannerColumn_ = 0, bannerStep_ = 1;
  std::uint8_t bannerAttr_ = 1;
};

// How a cell of the frame should show in the pane.
PaneCell Expected(const Cell& cell, const TerminalCaps& caps) {
  PaneCell want;
  if (caps.sevenBit) {
    const char letter = Cp437LineDrawing(cell.ch);
    want.glyph = letter != '\0' && caps.acs[static_cast<unsigned char>(letter)] != '\0'
                     ? DecGlyph(caps.acs[static_cast<unsigned char>(letter)])
                     : std::string(1, Cp437ToAscii(cell.ch));
  } else {
    AppendUtf8(want.glyph, Cp437ToUnicode(cell.ch));
  }
  const int fg = cell.attr & 0x0F, bg = (cell.attr >> 4) & 0x07;
  want.blink = (cell.attr & 0x80) != 0;
  if (caps.colours >= 8) {
    const bool sixteen = caps.colours >= 16;
    want.fg = AnsiColour(fg) + (sixteen && fg >= 8 ? 8 : 0);
    want.bg = AnsiColour(bg);
    want.bold = !sixteen && fg >= 8;
  } else {
    const MonochromeLook look = LookWithoutColour(cell.attr);
    want.bold = look.bold;
    want.reverse = look.reverse;
  }
  return want;
}

// What differs between a pane cell and what it should be; empty when
// nothing does. A blank shows only its background (and reverse video).
std::string Difference(const PaneCell& got, const PaneCell& want) {
  std::ostringstream out;
  const bool blank = want.glyph == " ";
  if (got.glyph != want.glyph) out << " glyph \"" << got.glyph << "\" not \"" << want.glyph << "\"";
  if (got.bg != want.bg) {
    out << " bg " << got.bg << " not " << want.bg;
  }
  if (got.reverse != want.reverse) out << " reverse " << got.reverse;
  if (!blank) {
    if (got.fg != want.fg) out << " fg " << got.fg << " not " << want.fg;
    if (got.bold != want.bold) out << " bold " << got.bold;
    if (got.blink != want.blink) out << " blink " << got.blink;
  }
  return out.str();
}

// A window whose terminal takes the writer's bytes as they are: raw, no
// output processing, nothing of its own written once it is ready.
class Pane : public testing::TmuxTerminal {
 public:
  Pane()
      : TmuxTerminal(kColumns, kRows, "stty raw -echo -opost; printf PANE-READY; exec sleep 600") {
    ready_ = WaitFor("PANE-READY");
    std::string tty = Format("#{pane_tty}");
    while (!tty.empty() && tty.back() == '\n') tty.pop_back();
    fd_ = ::open(tty.c_str(), O_WRONLY | O_NOCTTY);
  }
  ~Pane() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Ready() const { return ready_ && fd_ >= 0; }
  void Send(const std::string& bytes) const {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  // The differences of the pane from `frame`, once the pane has taken
  // everything (or after some seconds of a busy machine).
  std::vector<std::string> DifferencesFrom(const Frame& frame, const TerminalCaps& caps) const {
    std::vector<std::string> found;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
      found.clear();
      // Every cell, blanks at the ends of rows too (-N).
      const auto rows = testing::ParseCapture(DrawnLines(Tmux("capture-pane -p -e -N -t t")));
      for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kColumns; ++c) {
          const PaneCell want = Expected(frame.cells[(r - 1) * kColumns + c - 1], caps);
          // tmux leaves out the cells of a row after the last one written
          // to since an erase: blanks whose background it does not tell.
          PaneCell got = want;
          got.glyph = " ";
          if (static_cast<std::size_t>(r - 1) < rows.size() &&
              static_cast<std::size_t>(c - 1) < rows[r - 1].size()) {
            got = rows[r - 1][c - 1];
          }
          const std::string d = Difference(got, want);
          if (!d.empty()) found.push_back(std::to_string(r) + "," + std::to_string(c) + ":" + d);
        }
      }
      if (frame.cursor.visible) {
        const std::string at = Format("#{cursor_y},#{cursor_x},#{cursor_flag}");
        const std::string want = std::to_string(frame.cursor.row - 1) + "," +
                                 std::to_string(frame.cursor.column - 1) + ",1\n";
        if (at != want) found.push_back("cursor " + at + " not " + want);
      }
      if (found.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return found;
  }

 private:
  bool ready_ = false;
  int fd_ = -1;
};

TEST(FrameWriterPane, RandomFramesShowInTheTerminalAsTheWriterMeantThem) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  const struct {
    const char* type;
    bool sevenBit;
  } kTerminals[] = {{"xterm-256color", false}, {"linux", false}, {"vt220", true}, {"vt100", true}};
  constexpr int kSequences = 6, kFramesEach = 8;
  for (const auto& t : kTerminals) {
    SCOPED_TRACE(std::string(t.type) + (t.sevenBit ? ", LANG=C" : ""));
    if (!HaveTerminfo(t.type)) continue;
    const TerminalCaps caps = ReadTerminalCaps(t.type, t.sevenBit, 9600);
    Pane pane;
    ASSERT_TRUE(pane.Ready()) << pane.Text();
    Frames frames(20270103u);
    Pen pen;
    Frame shown;
    for (int s = 0; s < kSequences; ++s) {
      Frame next = shown;
      for (int f = 0; f < kFramesEach; ++f) {
        next = frames.Next(next);
        pane.Send(WriteFrame(shown, next, caps, pen));
        shown = next;
      }
      const std::vector<std::string> differences = pane.DifferencesFrom(shown, caps);
      std::string listed;
      for (std::size_t i = 0; i < differences.size() && i < 12; ++i)
        listed += "\n  " + differences[i];
      ASSERT_TRUE(differences.empty())
          << "sequence " << s << ", " << differences.size() << " cells differ:" << listed << "\n"
          << pane.Text();
    }
  }
}

}  // namespace
}  // namespace nixo
