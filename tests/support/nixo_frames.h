// NIXO's own frames, as the real program presents them before every wait,
// recorded on the scripted host: for what the frame writer makes of them on
// each terminal type (the byte goals' test and the terminal benchmark).
#pragma once

#include <string>
#include <vector>

#include "platform/frame_writer.h"
#include "scripted_host.h"
#include "temp_desk.h"

namespace nixo::testing {

// A frame as it went out, with the virtual time it went out at.
struct Shown {
  Frame frame;
  double at;
};

// The scripted host, keeping the frame of every wait as a terminal host
// would present it.
class FrameHost : public ScriptedHost {
 public:
  explicit FrameHost(const TextScreen& screen) : screen_(screen) {}
  nixo::Key ReadKey() override;
  nixo::Key WaitKey(double seconds) override;
  void Pause(double seconds) override;
  void Sleep(double seconds) override;
  std::vector<Shown> frames;

 private:
  void Keep();
  const TextScreen& screen_;
};

// NIXO's frames from the start: the title, the main screen, and then the
// message form with "Jo" typed into the name (`visit`), or with no key the
// idle banner for some 25 seconds.
struct NixoFrames {
  explicit NixoFrames(bool visit);
  TempDesk temp;
  TextScreen screen;
  FrameHost host;
};

// The first frame from `from` on with `text` (code page 437) on a row, -1
// for none.
int FrameShowing(const std::vector<Shown>& frames, const std::string& text, int from = 0);

}  // namespace nixo::testing
