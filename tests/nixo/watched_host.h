// What the NIXO tests share: a scripted host that lets a test act when a key
// is taken and records every step of the idle banner, pictures that say
// which one is on the screen, and small readers of the screen model.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scripted_host.h"
#include "screen/screen_place.h"
#include "screen/text_screen.h"
#include "temp_desk.h"

namespace nixo::testing {

// The text of (row, column) on, `length` cells long.
std::string TextAt(const TextScreen& screen, int row, int column, int length);
// The text of a place, its width long.
std::string TextAt(const TextScreen& screen, const ScreenPlace& place);

// Picture n shows "PICTURE n" at row 24, column 1, on an otherwise blank
// screen, so a test can tell which routine drew the screen.
void MarkPictures(const TempDesk& desk);
bool ShowsPicture(const TextScreen& screen, int n);

class WatchedHost : public ScriptedHost {
 public:
  // Where "Velmora. . ." stood when the banner slept, and what else the
  // screen held then.
  struct BannerStep {
    int row = 0;
    int column = 0;
    std::uint8_t attr = 0;
    int nonBlankCells = 0;
    double seconds = 0;
  };

  explicit WatchedHost(const TextScreen& screen) : screen_(screen) {}

  // Called with every key the program takes, before it sees it.
  std::function<void(const nixo::Key&)> onKey;
  // Called at the start of every pause, with its length.
  std::function<void(double)> onPause;
  std::vector<BannerStep> steps;

  nixo::Key PollKey() override { return Seen(ScriptedHost::PollKey()); }
  nixo::Key ReadKey() override { return Seen(ScriptedHost::ReadKey()); }
  nixo::Key WaitKey(double seconds) override { return Seen(ScriptedHost::WaitKey(seconds)); }
  void Sleep(double seconds) override;
  void Pause(double seconds) override {
    if (onPause) onPause(seconds);
    ScriptedHost::Pause(seconds);
  }

 private:
  nixo::Key Seen(nixo::Key key) {
    if (!key.IsNone() && key != nixo::Key::kDeskChanged && onKey) onKey(key);
    return key;
  }

  const TextScreen& screen_;
};

}  // namespace nixo::testing
