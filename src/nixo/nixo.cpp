// NIXO from its first step to its last: the start-up (start_up.cpp), the
// title screen, the main menu loop with its ten-second wait and its
// dispatch, the sign-out notice and the exit.
#include "nixo/nixo.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "access/access.h"
#include "messages/messages.h"
#include "nixo/main_screen_places.h"
#include "desk/desk.h"
#include "screen/ui.h"
#include "text/cp437.h"
#include "screen/fault_notice.h"
#include "screen/field_editor.h"
#include "store/instance_lock.h"

namespace nixo {

namespace {

constexpr double kTitlePause = 3.0;
constexpr double kIdleWait = 10.0;
constexpr double kNoticePause = 1.0;

constexpr const char* kBeingReadElsewhere = "The messages are being read at another terminal";
constexpr const char* kNotOffered = "Not offered at this terminal";

constexpr const MainScreenPlaces& kPlaces = kMainScreenPlaces;
constexpr int kPromptRow = kPlaces.selection.row;
constexpr int kPromptColumn = kPlaces.selection.column;
constexpr int kEchoColumn = kPlaces.choiceEcho.column;

// Where the main menu loop goes on after a choice.
enum class Next { kRedraw, kWait, kEnd };

// The last act of NIXO: the console, then the whole screen, in the colours
// of the prompt it was started from.
void GiveBackPromptColours(Ui& ui, Desk& desk) {
  ui.console.Write(PromptColourSequence(ui.prompt), true);
  desk.CloseFile();
  ui.plain.SetColours(ui.prompt.foreground, ui.prompt.background);
  ui.plain.ClearScreen();
  MoveCursor(ui.screen, kScreenHome.row, kScreenHome.column, true);
}

void ShowTitle(Ui& ui) {
  MoveCursor(ui.screen, kScreenHome.row, kScreenHome.column);
  ui.LoadPicture(0);
  ui.host.Pause(kTitlePause);  // a key ends it and stays to be the first choice
}

// The desk as the file holds it now, which other sessions and programs
// (nixo-notice) may have changed: the main screen is drawn again when what
// it shows differs.
void TakeDeskFromFile(Ui& ui, Desk& desk, bool showChange) {
  if (desk.TakeDeskFromFile() && showChange) ShowMainScreen(ui, desk);
}

void Redraw(Ui& ui, Desk& desk) {
  // A data file that could not be reopened has been told already: the count
  // stays as it was until the file is back.
  if (desk.fileOpen()) TakeDeskFromFile(ui, desk, /*showChange=*/false);
  ShowMainScreen(ui, desk);
}

// A watch without inotify is asked this often instead.
constexpr double kPollInterval = 1.0;

// A key of the main screen's wait, of at most `seconds` (without end when
// infinite), or Key::kNone when none came. The desk's data file is watched
// meanwhile: a change made elsewhere (a message taken at another terminal,
// a notice set, a lockout) shows at once, or within a second where the
// watch polls.
Key MainScreenKey(Ui& ui, Desk& desk, double seconds) {
  WatchingDesk watching(ui.host, desk.watchFd());
  const bool polling = desk.watchPolls();
  const double start = ui.host.Monotonic();
  for (;;) {
    const double left = seconds - (ui.host.Monotonic() - start);
    const bool polled = polling && left > kPollInterval;
    const Key key = polled                 ? ui.host.WaitKey(kPollInterval)
                    : std::isinf(seconds) ? ui.host.ReadKey()
                                          : ui.host.WaitKey(std::max(left, 0.0));
    if (key != Key::kDeskChanged && !(polled && key.IsNone())) return key;
    if (desk.TakeWatchedChanges()) TakeDeskFromFile(ui, desk, /*showChange=*/true);
  }
}

// Ten seconds for a key, counted from the moment the main screen is ready:
// the key in hand, or nothing when none came and the idle banner ran (it
// swallows the key that ends it). The clock is the host's monotonic one, so
// midnight does not matter.
std::optional<Key> KeyInHand(Ui& ui, Desk& desk) {
  const double start = ui.host.Monotonic();
  Key key;
  double passed = 0;
  while (key.IsNone() && passed < kIdleWait) {
    key = MainScreenKey(ui, desk, kIdleWait - passed);
    passed = ui.host.Monotonic() - start;
  }
  if (!key.IsNone()) return key;
  RunIdleBanner(ui, desk);
  // What changed while the banner ran shows now.
  desk.TakeWatchedChanges();
  TakeDeskFromFile(ui, desk, /*showChange=*/true);
  return std::nullopt;
}

// The menu choice: the key in hand, or after the idle banner a key read
// afresh, waiting without end.
Key WaitForChoice(Ui& ui, Desk& desk) {
  const std::optional<Key> inHand = KeyInHand(ui, desk);
  const Key choice =
      inHand ? *inHand : MainScreenKey(ui, desk, std::numeric_limits<double>::infinity());
  return choice.Upper();
}

// The choice in the cell of the prompt's block. Control characters show as
// their code page 437 glyphs; a key without a character of its own shows as
// a blank (its scan code's glyph would look like some other key).
void EchoChoice(Ui& ui, Key choice) {
  MoveCursor(ui.screen, kPromptRow, kEchoColumn, false);
  ui.console.Write(ui.styles.reverse);
  ui.console.WriteGlyphs(std::string(1, choice.IsTyped() ? choice.Char() : ' '));
}

// A menu label, blinking in the choice style, left until the next drawing.
void WriteLabel(Ui& ui, int row, int column, const std::string& label) {
  ui.WriteAt(row, column, ui.styles.choice + ui.styles.blink + label, true);
}

void ShowInvalidChoice(Ui& ui) {
  const MainStyles& s = ui.styles;
  ui.WriteAt(kPromptRow, kPlaces.invalidChoice.column,
               s.plain + s.bold + "  Not a valid Selection  ");
  ui.host.Pause(kNoticePause);
  ui.WriteAt(kPromptRow, kPromptColumn,
               s.keyCue + s.bold + "   ◄── Selection"_cp + std::string(20, ' '));
}

// A fault of the data file, told as every one is once NIXO runs: on row
// 25; then the header copy, which may hold changes the file never got, is
// taken from the file again where it can be read, and the main screen is
// drawn afresh.
Next TellFault(Ui& ui, Desk& desk, const Fault& fault) {
  ShowFaultNotice(ui.Context(), fault.Shown());
  desk.TakeHeaderFromFile();
  return Next::kRedraw;
}

StoreOutcome EditSignOutNotice(Ui& ui, Desk& desk) {
  ui.plain.ClearScreen();
  ShowMainScreen(ui, desk);
  DrawSignOutNotice(ui, desk, kPlaces.editorNameLeftBlanks.width);

  const ScreenPlace& wherePlace = kPlaces.noticeWhere;
  const ScreenPlace& backPlace = kPlaces.noticeReturn;
  std::string where;
  FieldEditor(ui.Context(), FirstLetter::kCapital, wherePlace.row, wherePlace.column,
              wherePlace.width, where);
  std::string back = where;
  FieldEditor(ui.Context(), FirstLetter::kCapital, backPlace.row, backPlace.column,
              backPlace.width, back);
  return desk.SaveNotice(where, back);
}

Next ReadMessages(Ui& ui, Desk& desk) {
  WriteLabel(ui, kPlaces.readLabel.row, kPlaces.readLabel.column, "Read Messages");
  PasswordResult result = PasswordResult::kInvalid;
  if (AccessGate(ui, desk, result, "Read Messages") != GateVerdict::kGranted) return Next::kRedraw;
  // A fault that ended the reading is told once the claim is given up.
  std::optional<Fault> fault;
  if (ui.primaryGranted) {
    // One session at a time reads all messages, with its marks and its
    // removal; the others say so and go back to the main screen.
    const ReadingClaim reading = desk.ClaimReading();
    if (!reading.held()) {
      ShowFaultNotice(ui.Context(), kBeingReadElsewhere);
      return Next::kRedraw;
    }
    fault = ReadAllMessages(ui, desk);
  } else {
    fault = ReviewNewMessages(ui, desk);
  }
  if (fault) return TellFault(ui, desk, *fault);
  return Next::kRedraw;
}

Next SetSignOutNotice(Ui& ui, Desk& desk) {
  WriteLabel(ui, kPlaces.noticeLabel.row, kPlaces.noticeLabel.column,
             " Set Sign-out Notice       ");
  PasswordResult result = PasswordResult::kInvalid;
  if (AccessGate(ui, desk, result, "Set Sign-out Notice") == GateVerdict::kGranted) {
    const StoreOutcome saved = EditSignOutNotice(ui, desk);
    if (!saved.stored()) return TellFault(ui, desk, *saved.fault);
  } else {
    MoveCursor(ui.screen, kPromptRow, kPromptColumn, false);
    ui.host.Pause(kNoticePause);
  }
  MoveCursor(ui.screen, kPromptRow, kPromptColumn, false);
  ShowMainScreen(ui, desk);
  return Next::kWait;
}

// While a notice is set, leaving needs either password, through the same
// gate as the owner's choices: a wrong one is logged and counted, and a
// lockout lets nobody out. Whoever leaves hands over the terminal, so the
// system's log is told.
Next LeaveProgram(Ui& ui, Desk& desk) {
  if (desk.header().SignedOutForNixo()) {
    WriteLabel(ui, kPlaces.exitLabel.row, kPlaces.exitLabel.column,
               " Exit to DOS               ");
    PasswordResult result = PasswordResult::kInvalid;
    if (AccessGate(ui, desk, result, "Exit to DOS") != GateVerdict::kGranted) return Next::kRedraw;
    desk.RecordLeavingSignedOut(result == PasswordResult::kPrimary);
  }
  GiveBackPromptColours(ui, desk);
  return Next::kEnd;
}

// A session that offers only the visitor's side: the owner's choices are
// refused without a password box, so none can be guessed here, and the exit
// leaves at once (it is the caller's own connection that ends).
bool IsOwnersChoice(Key choice) {
  return choice == 'R' || choice == 'A' || choice == 'P' || choice == 'S';
}

Next ActOnVisitorChoice(Ui& ui, Desk& desk, Key choice) {
  if (IsOwnersChoice(choice)) {
    ShowFaultNotice(ui.Context(), kNotOffered);
    return Next::kRedraw;
  }
  if (choice == Key::kEnter || choice == Key::kEsc) {
    GiveBackPromptColours(ui, desk);
    return Next::kEnd;
  }
  if (choice == 'T') {
    TakeMessage(ui, desk);
    return Next::kRedraw;
  }
  ShowInvalidChoice(ui);
  return Next::kWait;
}

Next ActOnChoice(Ui& ui, Desk& desk, Key choice) {
  if (desk.visitorOnly()) return ActOnVisitorChoice(ui, desk, choice);
  if (choice == 'T') {
    TakeMessage(ui, desk);
    return Next::kRedraw;
  }
  if (choice == 'R') return ReadMessages(ui, desk);
  if (choice == 'A') {
    WriteLabel(ui, kPlaces.alternateLabel.row, kPlaces.alternateLabel.column,
               "Change Alternate Password");
    PasswordChange(ui, desk, PasswordTarget::kAlternate);
    return Next::kRedraw;
  }
  if (choice == 'P') {
    WriteLabel(ui, kPlaces.primaryLabel.row, kPlaces.primaryLabel.column,
               " Change Primary Password   ");
    PasswordChange(ui, desk, PasswordTarget::kPrimary);
    return Next::kRedraw;
  }
  if (choice == 'S') return SetSignOutNotice(ui, desk);
  if (choice == Key::kEnter || choice == Key::kEsc) {
    return LeaveProgram(ui, desk);
  }
  ShowInvalidChoice(ui);
  return Next::kWait;
}

void MainMenuLoop(Ui& ui, Desk& desk) {
  Next next = Next::kRedraw;
  for (;;) {
    bool redrawing = next == Next::kRedraw;
    try {
      if (redrawing) Redraw(ui, desk);
      redrawing = false;
      const Key choice = WaitForChoice(ui, desk);
      desk.ReopenFile();
      EchoChoice(ui, choice);
      next = ActOnChoice(ui, desk, choice);
    } catch (const Fault& e) {
      // The faults NIXO lives through once it runs (the file's upkeep
      // between the choices, the password check); anything else ends it.
      if (!e.Survivable()) throw;
      TellFault(ui, desk, e);
      // A main screen that cannot be drawn is not tried again at once: the
      // wait comes first, so that a key waiting cannot make a loop of it.
      next = redrawing ? Next::kWait : Next::kRedraw;
    }
    if (next == Next::kEnd) return;
  }
}

}  // namespace

int RunNixo(Host& host, TextScreen& screen, const StartUp& start) {
  NixoEnd end;
  return RunNixo(host, screen, start, end);
}

int RunNixo(Host& host, TextScreen& screen, const StartUp& start, NixoEnd& end) {
  end = NixoEnd::kStartupFailure;
  const std::unique_ptr<OpenedDesk> opened = OpenDesk(host, screen, start);
  if (!opened) return 0;
  end = NixoEnd::kExit;

  ShowTitle(opened->ui);
  MainMenuLoop(opened->ui, opened->desk);
  return 0;
}

}  // namespace nixo
