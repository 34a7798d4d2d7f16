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

}  // namespace
}  // namespace nixo
