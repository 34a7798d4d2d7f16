#include "nixo/start_up.h"

#include "dos/dos_path.h"
#include "nixo/start_up_places.h"
#include "screen/fault_notice.h"
#include "screen/styles.h"
#include "screen/text_screen.h"
#include "store/data_dir.h"
#include "store/desk_trust.h"

namespace nixo {

namespace {

void ShowVariableMissing(Desk& desk) {
  desk.plain.ClearScreen();
  desk.plain.MoveToColumn(kStartUpPlaces.variableMissing.column);
  desk.plain.Write("The environmental variable NIXO has not been set - terminating.", true);
}

void ShowDataFileMissing(Desk& desk) {
  desk.plain.ClearScreen();
  MoveCursor(desk.screen, kStartUpPlaces.notFoundLine.row, kStartUpPlaces.notFoundLine.column);
  desk.plain.MoveToColumn(kStartUpPlaces.notFoundText.column);
  desk.plain.Write(ShownAsCp437(desk.dataFileName()) + "  not found", true);
  MoveCursor(desk.screen, kStartUpPlaces.terminatedLine.row, kStartUpPlaces.terminatedLine.column);
  desk.plain.MoveToColumn(kStartUpPlaces.terminatedText.column);
  desk.plain.Write("Processing Terminated", true);
}

// NIXO_VISITOR_ONLY=1 in the environment (a unit's drop-in, say).
bool VisitorOnlyAsked(const std::vector<std::string>& environment) {
  for (const std::string& entry : environment) {
    if (entry.empty()) break;  // the end of the environment
    if (entry == "NIXO_VISITOR_ONLY=1") return true;
  }
  return false;
}

}  // namespace

OpenedDesk::OpenedDesk(Host& host, TextScreen& screen, const StartUp& start)
    : desk(host, screen, FindDataDir(start.environment), start.faults) {}

std::unique_ptr<OpenedDesk> OpenDesk(Host& host, TextScreen& screen, const StartUp& start) {
  auto opened = std::make_unique<OpenedDesk>(host, screen, start);
  Desk& desk = opened->desk;
  desk.UseAuthLog(start.authLog);
  if (desk.dataDir().empty()) {
    ShowVariableMissing(desk);
    return nullptr;
  }
  // A folder this user may not enter is not a desk without its data file.
  CheckDeskEnterable(HostFolder(desk.dataDir()), desk.dataDir());
  if (!desk.DataFileExists()) {
    ShowDataFileMissing(desk);
    return nullptr;
  }
  // A desk someone else could have changed is refused before anything in it
  // is made or changed: the folder, then the data file as opened.
  CheckDeskFolder(HostFolder(desk.dataDir()), desk.dataDir());
  desk.OpenDataFile();
  // Sessions share the desk; one held by a program alone (nixo-setup
  // resetting the passwords) refuses this one before it touches anything.
  opened->lock.emplace(desk.dataDir(), LockUse::kSession);
  desk.UseLock(&*opened->lock);
  desk.OfferVisitorsOnly(start.visitorOnly || VisitorOnlyAsked(start.environment));
  desk.SettleDataFile();
  opened->watch.emplace(HostFolder(desk.dataDir()), "NIXO.DB");
  desk.Watch(&*opened->watch);

  // Every picture of the desk's kind, read once before the title: one that
  // is missing or damaged ends NIXO now, never later in front of a visitor.
  desk.ReadPictures();

  desk.styles = BuildMainStyles(desk.ColourDisplay());
  desk.prompt = NotePromptColours(screen);
  return opened;
}

}  // namespace nixo
