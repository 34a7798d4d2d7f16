/*
 * Records the screen at the start of ReadKey, WaitKey, Pause and Sleep, before ScriptedHost moves
 * the virtual clock, so a frame carries the time it appeared. NixoFrames fills the list by running
 * NIXO until the script ends, and FrameShowing searches it row by row.
 */
#include "nixo_frames.h"

#include "nixo/nixo.h"

namespace nixo::testing {

nixo::Key FrameHost::ReadKey() {
  Keep();
  return ScriptedHost::ReadKey();
}

nixo::Key FrameHost::WaitKey(double seconds) {
  Keep();
  return ScriptedHost::WaitKey(seconds);
}

void FrameHost::Pause(double seconds) {
  Keep();
  ScriptedHost::Pause(seconds);
}

void FrameHost::Sleep(double seconds) {
  Keep();
  ScriptedHost::Sleep(seconds);
}

void FrameHost::Keep() {
  Frame f;
  f.cells = screen_.cells();
  f.cursor = screen_.cursor();
  // A moved cursor alone makes a new frame; an unchanged screen keeps its first time.
  if (frames.empty() || frames.back().frame.cells != f.cells || frames.back().frame.cursor != f.cursor) {
    frames.push_back({f, Elapsed()});
  }
}

NixoFrames::NixoFrames(bool visit) : temp(DeskOptions{.realPictures = true}), host(screen) {
  if (visit) host.Key("T", 4).Type("Jo", 1);
  // Idle seconds after the last key before ScriptEnded stops the run.
  host.SetIdleLimit(visit ? 1 : 25);
  try {
    RunNixo(host, screen, {temp.Environment()});
  } catch (const ScriptEnded&) {
  }
}

int FrameShowing(const std::vector<Shown>& frames, const std::string& text, int from) {
  for (int i = from; i < static_cast<int>(frames.size()); ++i) {
    for (int row = 0; row < kRows; ++row) {
      std::string line;
      for (int c = 0; c < kColumns; ++c) {
        line += static_cast<char>(frames[static_cast<std::size_t>(i)].frame.cells[row * kColumns + c].ch);
      }
      if (line.find(text) != std::string::npos) return i;
    }
  }
  return -1;
}

}  // namespace nixo::testing
