// What NIXO's own screens cost on the line: its frames, as the real program
// presents them before every wait, through the frame writer per terminal
// type. The limits are what a 9600-baud serial line can carry comfortably.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/frame_writer.h"
#include "platform/terminal_caps.h"
#include "nixo_frames.h"

namespace nixo {
namespace {

using testing::FrameShowing;
using testing::NixoFrames;
using testing::Shown;

struct Terminal {
  const char* type;
  bool sevenBit;
};

// The bytes of each frame after the one before, on `t`.
std::vector<std::size_t> Costs(const std::vector<Shown>& frames, const Terminal& t) {
  const TerminalCaps caps = ReadTerminalCaps(t.type, t.sevenBit, 9600);
  Pen pen;
  Frame shown;
  std::vector<std::size_t> costs;
  for (const Shown& s : frames) {
    costs.push_back(WriteFrame(shown, s.frame, caps, pen).size());
    shown = s.frame;
  }
  return costs;
}

TEST(FrameGoals, WhatNixoCostsOnTheLine) {
  const NixoFrames visit(true), idle(false);
  const auto& frames = visit.host.frames;
  const auto& bannerFrames = idle.host.frames;
  const int title = 0;
  const int main = FrameShowing(frames, "Choose a key");
  const int typed = FrameShowing(frames, "Jo") - 1;  // "J", then "o"
  const int banner = FrameShowing(bannerFrames, "Velmora");
  ASSERT_EQ(title, 0);
  ASSERT_GT(main, 0);
  ASSERT_GT(typed, main);
  ASSERT_GT(banner, 0);
  const struct {
    Terminal terminal;
    std::size_t title, main;
    double bannerPerSecond;
  } goals[] = {
      {{"vt220", true}, 1600, 1200, 60},
      {{"vt100", true}, 0, 0, 0},
      {{"xterm-256color", false}, 2600, 0, 0},
      {{"linux", false}, 0, 0, 0},
  };
  for (const auto& g : goals) {
    const std::vector<std::size_t> costs = Costs(frames, g.terminal);
    const std::vector<std::size_t> bannerCosts = Costs(bannerFrames, g.terminal);
    const char* type = g.terminal.type;
    // The character typed: "J" appears with the frame before it as it was.
    EXPECT_LE(costs.at(static_cast<std::size_t>(typed)), 2u) << type;
    EXPECT_LE(costs.at(static_cast<std::size_t>(typed) + 1), 2u) << type;  // "o"
    if (g.title > 0) {
      EXPECT_LE(costs[title], g.title) << type;
    }
    std::size_t toMain = 0;
    for (int i = 1; i <= main; ++i) toMain += costs[static_cast<std::size_t>(i)];
    if (g.main > 0) {
      EXPECT_LE(toMain, g.main) << type;
    }
    std::size_t bannerBytes = 0;
    for (std::size_t i = static_cast<std::size_t>(banner); i < bannerFrames.size(); ++i) {
      bannerBytes += bannerCosts[i];
    }
    const double seconds = bannerFrames.back().at - bannerFrames[static_cast<std::size_t>(banner)].at;
    if (g.bannerPerSecond > 0) {
      ASSERT_GT(seconds, 5.0);
      EXPECT_LE(static_cast<double>(bannerBytes) / seconds, g.bannerPerSecond) << type;
    }
  }
}

// The bytes printed while the terminal's line-drawing set is on, in the
// order written: the writer's output followed as the terminal would (G0 and
// G1 designations, SO and SI, and the console's SGR 10 and 11), escape
// sequences passed over.
std::string PrintedInLineDrawing(const std::string& bytes) {
  std::string printed;
  char g0 = 'B', g1 = 'B';
  bool shifted = false, console = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\x1b' && i + 2 < bytes.size() && (bytes[i + 1] == '(' || bytes[i + 1] == ')')) {
      (bytes[i + 1] == '(' ? g0 : g1) = bytes[i + 2];
      i += 2;
    } else if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) ++end;
      if (end < bytes.size() && bytes[end] == 'm') {
        const std::string params = ";" + bytes.substr(i + 2, end - i - 2) + ";";
        if (params.find(";11;") != std::string::npos) console = true;
        if (params.find(";10;") != std::string::npos) console = false;
      }
      i = end;
    } else if (c == '\x1b') {
      ++i;
    } else if (c == '\x0e' || c == '\x0f') {
      shifted = c == '\x0e';
    } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
      if ((shifted ? g1 : g0) == '0' || console) printed += c;
    }
  }
  return printed;
}

// While the line-drawing set is on, only what the entry's acsc maps, or
// what no terminal's set changes, is printed: a digit or a dash in that set
// shows as a block or an arrow on the Linux console.
TEST(FrameGoals, NothingButLineDrawingWhileTheSetIsOn) {
  const NixoFrames visit(true), idle(false);
  for (const char* type : {"xterm-256color", "linux", "vt220", "vt100", "vt320", "screen"}) {
    for (const bool sevenBit : {true, false}) {
      const TerminalCaps caps = ReadTerminalCaps(type, sevenBit, 9600);
      std::string mapped;
      for (const char drawn : caps.acs) {
        if (drawn != '\0') mapped += drawn;
      }
      for (const auto* frames : {&visit.host.frames, &idle.host.frames}) {
        Pen pen;
        Frame shown;
        std::string bytes;
        for (const Shown& s : *frames) {
          bytes += WriteFrame(shown, s.frame, caps, pen);
          shown = s.frame;
        }
        for (const char c : PrintedInLineDrawing(bytes)) {
          const bool remappable = (c >= 0x2B && c <= 0x30) || (c >= 0x5F && c <= 0x7E);
          EXPECT_TRUE(!remappable || mapped.find(c) != std::string::npos)
              << type << (sevenBit ? ", LANG=C" : "") << ": '" << c << "' in the line-drawing set";
        }
      }
    }
  }
}

}  // namespace
}  // namespace nixo
