// NIXO itself: start-up, the main menu loop and the exit; the main screen and
// the idle banner.
#pragma once

#include "nixo/start_up.h"

namespace nixo {

class Desk;
struct Ui;
class Host;
class TextScreen;

// How a run of NIXO ended, so that the caller gives the terminal back the
// right way: after a start-up failure message the text must stay readable.
enum class NixoEnd { kExit, kStartupFailure };

// Runs NIXO from its first step to its last. Returns the exit status. Throws
// a Fault when a picture or the data file cannot be used at start-up; the
// caller shows the message. The pictures are read then and
// kept; once the main screen is up, a fault of the data file is told on the
// screen and NIXO goes on.
int RunNixo(Host& host, TextScreen& screen, const StartUp& start);
int RunNixo(Host& host, TextScreen& screen, const StartUp& start, NixoEnd& end);

void ShowMainScreen(Ui& ui, Desk& desk);
// Runs until a key ends it; the key is thrown away and the main screen
// drawn again.
void RunIdleBanner(Ui& ui, Desk& desk);

// The sign-out notice box over rows 1 to 4. The main screen blanks 18
// columns of row 1 before the owner's name, the notice editor 17.
void DrawSignOutNotice(Ui& ui, Desk& desk, int leadingBlanks);

}  // namespace nixo
