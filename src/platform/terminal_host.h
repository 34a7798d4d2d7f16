// The host on a real terminal: the text screen presented through ncursesw,
// keys read raw from the terminal and decoded, waits that block in the kernel
// until a key, a signal or the deadline.
#pragma once

#include <signal.h>
#include <termios.h>

#include <array>
#include <deque>
#include <string>
#include <vector>

#include "screen/host.h"
#include "platform/key_decoder.h"
#include "platform/status_line.h"
#include "screen/text_screen.h"

struct screen;  // ncurses' SCREEN

namespace nixo {

// The screen's text as a shell shows it after the end: each row in UTF-8
// (or, for a terminal that takes only 7-bit bytes, in the ASCII stand-ins)
// without its trailing blanks, a line end after each, empty rows at the end
// left out.
std::string ScreenText(const TextScreen& screen, bool sevenBit = false);

// How long the bytes of a key sequence may straggle, in seconds: ESCDELAY's
// milliseconds (as curses reads them) when `escdelay` is a whole number from
// 0 to 2000, else 100 ms, enough for ssh and a 9600-baud line.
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
  // Throws std::runtime_error("NIXO needs a terminal") when either is not a
  // terminal, and std::runtime_error with the reason when the terminal
  // cannot be used (its type unknown, without cursor addressing, or of a
  // size too small that it cannot change).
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

  // Gives the terminal back as a shell user expects it: default colours,
  // screen cleared, cursor shown, the status line off, cooked mode and the
  // terminal settings found at the start.
  void Finish();
  // Finish, then prints the screen's text (without trailing blanks and empty
  // rows) to standard output, so that a message left on the screen stays
  // readable in the shell.
  void FinishShowingText();

  // True when only 7-bit bytes go to this terminal.
  bool SevenBit() const { return sevenBit_; }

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
  // Acts on the signals the handler passed through the pipe.
  void TakeSignals();
  void ThrowIfTerminated() const;
  // Waits up to `seconds` for a signal; true when one came.
  bool SignalWithin(double seconds);
  // Waits until every byte written has left for the terminal.
  void DrainOutput();
  void Resize();
  // Whether row 25 goes on the status line, at the terminal's size now.
  void ChooseRows();
  bool TooSmall() const;
  // Hands the terminal back when the constructor cannot go on.
  void GiveUp();
  // Writes bytes of our own between ncurses' updates.
  void Send(const std::string& bytes);
  // Row 25 on the status line, when it changed or `whole`.
  void PresentStatusLine(bool whole);
  void StatusLineOff();
  void ShowTooSmall();
  void Draw();
  short PairOf(int fg, int bg) const;
  void DrawCell(int row, int column, const Cell& cell);
  void ShowCursor(const Cursor& cursor);
  void Restore();

  TextScreen& screen_;
  ::screen* term_ = nullptr;
  termios savedTermios_{};
  std::array<struct sigaction, 3> savedActions_{};
  int pipe_[2] = {-1, -1};  // the signal handler writes the signal number here
  bool finished_ = false;
  int terminated_ = 0;  // the signal that ends the program, or 0

  KeyDecoder decoder_;
  std::deque<Pending> keys_;
  double escapeWait_ = 0.1;    // how long held bytes of a sequence wait for the rest
  double escapeDeadline_ = 0;  // when held bytes of a sequence give up waiting
  PasteRule paste_;
  bool pasting_ = false;       // between the decoder's paste marks
  std::string pasteOff_;       // the terminal's sequence that ends bracketed paste
  bool sevenBit_ = false;

  StatusLineCodes statusCodes_;
  bool hasStatusLine_ = false;  // a status line that can take row 25
  bool onStatusLine_ = false;   // row 25 goes there at the size now
  bool statusLineOn_ = false;   // written to, and so switched on

  // What the terminal shows, to present only what changed.
  std::array<Cell, kRows * kColumns> shown_{};
  Cursor shownCursor_{};
  int cursorMode_ = -1;  // the last curs_set value
  bool redrawAll_ = true;
  bool showingTooSmall_ = false;

  bool colour_ = false;
  bool sixteenColours_ = false;
  // Pair 0 keeps the terminal's own colours when there are pairs enough for
  // every cell colour besides it; else it is made white on black.
  bool ownPairZero_ = false;
};

}  // namespace nixo
