// The host for tests: keys come from a script, and a virtual clock advances
// only while the program waits, so ten-second waits, banner steps and
// four-minute lockouts run in microseconds.
#pragma once

#include <deque>
#include <functional>
#include <utility>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_decoder.h"
#include "screen/host.h"

namespace nixo {

// Thrown when the program waits for a key after the script has run out (and,
// for waits with an end, once the idle limit has passed): the test then reads
// the screen and the files.
struct ScriptEnded : std::runtime_error {
  ScriptEnded() : std::runtime_error("the key script has ended") {}
};

class ScriptedHost : public Host {
 public:
  // The wall clock starts at `start` (default 20 December 2026, 10:00:00).
  explicit ScriptedHost(DateSerial start = 0);

  // Queues a key; it arrives once the program has waited `afterSeconds` of
  // virtual time since the key before it was taken (or since now).
  ScriptedHost& Key(nixo::Key key, double afterSeconds = 0);
  // Queues the one character of `typed` (code page 437) as a key: "A", "\r".
  ScriptedHost& Key(std::string_view typed, double afterSeconds = 0);
  // Queues each character of `text` (code page 437) as a key.
  ScriptedHost& Type(const std::string& text, double afterSeconds = 0);
  // Queues Enter (13).
  ScriptedHost& Enter(double afterSeconds = 0) { return Key(nixo::Key::kEnter, afterSeconds); }
  // Queues Esc (27).
  ScriptedHost& Esc(double afterSeconds = 0) { return Key(nixo::Key::kEsc, afterSeconds); }
  // Queues a paste of `text` (code page 437), as a terminal's bracketed paste
  // delivers it: its printable characters, all arriving together, for the
  // field being edited when it comes; dropped whole where no field is.
  ScriptedHost& Paste(const std::string& text, double afterSeconds = 0);
  // Queues bytes as a terminal sends them, read the moment they arrive
  // (`afterSeconds` after the entry before: a key once taken, bytes once
  // arrived) and decoded as the terminal host decodes them, on the virtual
  // clock: held sequences and pastes end at their deadlines while the
  // program waits for a key.
  ScriptedHost& Bytes(const std::string& bytes, double afterSeconds = 0);
  // Whether the bytes come from a terminal whose bracketed paste is on, as
  // on xterm (the default), or off, as on the Linux console.
  void SetBracketedPaste(bool on) { decoder_.TakePasteMarks(on); }
  // Runs `action` (another program writing the desk, say) once the virtual
  // clock reaches `atSeconds` while the program waits. A wait that watches
  // the desk (WatchDesk) then hands over Key::kDeskChanged if the watched
  // descriptor has become readable.
  ScriptedHost& At(double atSeconds, std::function<void()> action);
  void WatchDesk(int fd) override { deskFd_ = fd; }

  // How long the program may go on waiting once the script is empty before
  // ScriptEnded is thrown. Default: 30 virtual seconds.
  void SetIdleLimit(double seconds) { idleLimit_ = seconds; }

  // Virtual seconds passed since construction.
  double Elapsed() const { return now_; }
  // Moves the virtual clock as if the program had waited (keys keep their
  // delays relative to when the key before them was taken).
  void Advance(double seconds) { now_ += seconds; }
  bool ScriptEmpty() const { return keys_.empty(); }

  nixo::Key PollKey() override;
  nixo::Key ReadKey() override;
  nixo::Key WaitKey(double seconds) override;
  void Pause(double seconds) override;
  void Sleep(double seconds) override;
  double Monotonic() override { return now_; }
  DateSerial CurrentDateSerial() override;
  void Present() override {}
  // Ctrl-L is taken as the terminal host takes it: never handed over, a
  // redraw asked for, a keystroke for PollKeystroke.
  bool PollKeystroke() override;
  void RedrawWhole() override { ++redraws_; }
  // The whole redraws asked for so far, by Ctrl-L or RedrawWhole.
  int Redraws() const { return redraws_; }
  void BeginField() override { paste_.BeginField(); }
  void EndField() override { paste_.EndField(); }

 private:
  struct Scripted {
    nixo::Key key;
    double delay;
    int paste = 0;  // the paste the key belongs to, 0 for a typed key
    bool isBytes = false;  // bytes for the decoder, in the place of `key`
    std::string bytes{};
  };
  // Reads the bytes that arrive and ends what the decoder holds, in the order
  // of their times up to `until`, until a key is next in the script.
  void Arrive(double until);
  // Puts the keys decoded now first in the script, pasted keys as a paste.
  void QueueDecoded(const std::vector<nixo::Key>& decoded);
  // Drops the pasted keys that arrive by `deadline` where no field takes them.
  void DropUnwantedPaste(double deadline);
  // Arrive, and takes the Ctrl-Ls that come by `until`.
  void ArriveRedrawing(double until);
  // When the next key arrives, or a negative value when the script is empty.
  double NextArrival() const;
  nixo::Key Take();
  // Advances to `deadline`, throwing ScriptEnded past the idle limit.
  void WaitUntil(double deadline);

  // Runs the actions due by `until` (no later than the next key); true when
  // a watched desk has changed by then, with the clock at that moment.
  bool DeskChangedBy(double until);

  std::deque<Scripted> keys_;
  std::deque<std::pair<double, std::function<void()>>> actions_;  // in order of time
  int deskFd_ = -1;
  double now_ = 0;
  double lastTaken_ = 0;
  double idleLimit_ = 30;
  DateSerial start_;
  PasteRule paste_;
  int pastes_ = 0;     // pastes queued so far
  int lastPaste_ = 0;  // the paste whose keys came last
  KeyDecoder decoder_;
  int redraws_ = 0;
  bool redrawAsked_ = false;  // a Ctrl-L taken in the wait under way
  int decodedPaste_ = 0;  // the paste the decoder is in, 0 for none
};

// The keys of typing `text` (code page 437), one for each character: "ab\r".
std::vector<Key> TypedKeys(std::string_view text);

}  // namespace nixo
