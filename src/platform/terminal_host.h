// The host on a real terminal: the text screen presented through the frame
// writer (terminfo's strings, the terminal's pen kept from frame to frame),
// keys read raw from the terminal and decoded, waits that block in the kernel
// until a key, a signal or the deadline.
#pragma once

#include <signal.h>
#include <termios.h>

#include <array>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/frame_writer.h"
#include "platform/key_decoder.h"
#include "posix/fatal_signals.h"
#include "posix/unique_fd.h"
#include "screen/host.h"
#include "screen/text_screen.h"

namespace nixo {

// The screen's text as a shell shows it after the end: each row in UTF-8
// (or, for a terminal that takes only 7-bit bytes, in the ASCII stand-ins)
// without its trailing blanks, a line end after each, empty rows at the end
// left out.
std::string ScreenText(const TextScreen& screen, bool sevenBit = false);

// How long a lone ESC waits for the rest of a key's sequence before it is
// the Esc key, in seconds: ESCDELAY's milliseconds (as curses reads them)
// when `escdelay` is a whole number from 0 to 2000, else 100 ms, short
// enough to look immediate and enough for ssh and a 9600-baud line.
double EscapeWait(const char* escdelay);

// `text` broken into lines of at most `width` characters at its blanks; a
// word longer than that keeps a line of its own.
std::vector<std::string> BreakAtBlanks(const std::string& text, std::size_t width);

// Tells why NIXO could not start where it will be seen: on standard error
// (the journal, under the kiosk unit) and, when that is not the terminal,
// on the terminal as well, in lines of 80 columns, so that the terminal
// does not stay blank. Once only, where the two are one.
void TellStartupFailure(const std::string& text);

class TerminalHost : public Host {
 public:
  // Takes over the controlling terminal (standard input and output): raw
  // mode, no echo, full screen, bracketed paste where the terminal has it.
  // Throws a Fault of kind kHost, "NIXO needs a terminal", when either is
  // not a terminal, and one with the reason when the terminal
  // cannot be used (its type unknown, without cursor addressing, of a size
  // too small that it cannot change, or with modes that cannot be set).
  //
  // SIGTERM and SIGHUP end a wait with HostTerminated. Every other signal
  // that ends the program, and a crash, give the terminal back on the way
  // out. Continued after a stop, the host takes the terminal again only
  // once its process group has it in the foreground.
  //
  // A terminal that tells no size (a serial line) has the size terminfo
  // gives for its type. One of 24 lines with a status line the host may
  // write (a VT320, VT420 or VT520) shows rows 1 to 24 on its display and
  // row 25 on that line, switched on while NIXO runs.
  //
  // The character set is the locale's: UTF-8 when it says so, or when the
  // environment names no locale at all (then C.UTF-8). With any other set
  // (LANG=C on a serial line) only 7-bit bytes go out: lines and boxes
  // through the terminal's line-drawing set, ASCII stand-ins for the other
  // glyphs; typed characters are read in the locale's set.
  explicit TerminalHost(TextScreen& screen);
  // Gives the terminal back (Finish) unless that was done already.
  ~TerminalHost() override;

  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  Key PollKey() override;
  void WatchDesk(int fd) override { deskFd_ = fd; }
  void BeginField() override;
  void EndField() override;
  Key ReadKey() override;
  Key WaitKey(double seconds) override;
  // Waits until the screen has reached the terminal, then `seconds`.
  void Pause(double seconds) override;
  void Sleep(double seconds) override;
  double Monotonic() override;
  DateSerial CurrentDateSerial() override;
  void Present() override;
  bool PollKeystroke() override;
  void RedrawWhole() override { pen_ = Pen{}; }

  // Gives the terminal back as a shell user expects it: default colours,
  // screen cleared, cursor shown, the status line off, cooked mode and the
  // terminal settings found at the start. On a line that flow control holds
  // and a signal to end, what cannot go out is dropped rather than waited for.
  void Finish();
  // Finish, then prints the screen's text (without trailing blanks and empty
  // rows) to standard output, so that a message left on the screen stays
  // readable in the shell.
  void FinishShowingText();

  // True when only 7-bit bytes go to this terminal.
  bool SevenBit() const { return caps_.sevenBit; }

 private:
  struct Pending {
    Key key;
    bool pasted;
  };
  // Queues a decoded key, or follows a paste mark.
  void Queue(const Key& key);
  // Hands over the first key waiting and wipes its copy in the queue.
  Key TakeKey();
  // Waits until a key can be handed over or `deadline` (Monotonic seconds)
  // has passed; true when a key is ready.
  // Presents the screen first unless `present` is false (a poll in passing
  // is no wait: the screen goes out with the next wait).
  bool AwaitKey(double deadline, bool present = true);
  // Reads what the terminal sent and decodes it.
  void ReadTerminal();
  // Reads the signals the handler passed through the pipe, and acts on them.
  void TakeSignals();
  // Only reads them: what they ask is done by ActOnSignals.
  void NoteSignals();
  void ActOnSignals();
  void ThrowIfTerminated() const;
  // Waits up to `seconds` for a signal; true when one came.
  bool SignalWithin(double seconds);
  // Waits until every byte written has left for the terminal.
  void DrainOutput();
  void Resize();
  // Whether row 25 goes on the status line, at the terminal's size now.
  void ChooseRows();
  bool TooSmall() const;
  // Raw mode, bracketed paste and the full screen, at the start and back
  // from a stop; false when the terminal's modes cannot be set.
  bool TakeTerminal();
  // Sets the terminal's modes, again where a signal cuts the call short.
  bool SetModes(const termios& modes);
  // True unless another process group (a shell that has the terminal back)
  // is in the terminal's foreground.
  bool InForeground() const;
  // Back from a stop: waits, writing nothing, until the terminal is in this
  // process group's foreground again or a signal ends the program.
  void AwaitForeground();
  // What a signal that ends NIXO at once writes on its way out: the way
  // back as the terminal is now.
  void PrepareWayBack();
  // The terminal as it was found, for a stop or the end; `clear` leaves the
  // screen cleared.
  void GiveTerminalBack(bool clear);
  // The terminal is no longer NIXO's: nothing more goes to it, on a signal
  // that ends NIXO either.
  void LetTerminalGo();
  // Stops as SIGTSTP asks, the terminal given back meanwhile.
  void Suspend();
  // Hands the terminal back when the constructor cannot go on.
  void GiveUp();
  // Writes to the terminal, waiting while it takes nothing (a line that
  // flow control holds) until a signal to end comes; false when the bytes
  // could not all go out.
  bool Send(std::string_view bytes);
  void StatusLineOff();
  void ShowTooSmall();
  // The screen's frame after the one shown, as far as it differs.
  void PresentFrame();
  void Restore();

  TextScreen& screen_;
  termios savedTermios_{};
  std::array<struct sigaction, 5> savedActions_{};
  std::optional<FatalSignals> fatal_;  // the other signals that end NIXO, and a crash
  std::array<UniqueFd, 2> pipe_;  // the signal handler writes the signal number here
  // The terminal for writing, in a mode where a write never blocks: a
  // descriptor of its own (held in reopened_), or standard output itself
  // with its flags saved.
  int out_ = -1;
  UniqueFd reopened_;
  int savedOutFlags_ = -1;  // standard output's flags, where out_ is standard output
  bool finished_ = false;
  bool tookTerminal_ = false;
  int terminated_ = 0;  // the signal that ends the program, or 0
  bool stopAsked_ = false;  // SIGTSTP from outside
  bool continued_ = false;  // SIGCONT: the terminal's state is anyone's guess
  bool resized_ = false;

  KeyDecoder decoder_;
  std::deque<Pending> keys_;
  PasteRule paste_;
  int deskFd_ = -1;  // the desk's change descriptor while it is watched
  bool pasting_ = false;  // between the decoder's paste marks
  bool redrawAsked_ = false;  // a Ctrl-L read in the wait under way

  // When bytes last went to the terminal: after a quiet second the next
  // frame places the cursor afresh, whatever wrote there meanwhile.
  double lastSent_ = 0;

  TerminalCaps caps_;     // caps_.statusLine: row 25 goes on the status line at the size now
  bool statusLineOn_ = false;  // written to, and so switched on
  int rows_ = 0, columns_ = 0;  // the terminal's size

  // What the terminal shows and its pen, to send only what changed.
  Frame shown_;
  Pen pen_;
  bool showingTooSmall_ = false;
};

}  // namespace nixo
