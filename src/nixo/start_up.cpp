#include "nixo/start_up.h"

#include "paths/dos_path.h"
#include "nixo/start_up_places.h"
#include "screen/fault_notice.h"
#include "screen/screen_image.h"
#include "screen/styles.h"
#include "screen/text_screen.h"
#include "screen/ui.h"
#include "store/data_dir.h"
#include "store/desk_trust.h"
#include "store/picture_file.h"
#include "store/text_scrambler.h"

namespace nixo {

namespace {

void ShowVariableMissing(Ui& ui) {
  ui.plain.ClearScreen();
  ui.plain.MoveToColumn(kStartUpPlaces.variableMissing.column);
  ui.plain.Write("The environmental variable NIXO has not been set - terminating.", true);
}

void ShowDataFileMissing(Ui& ui, Desk& desk) {
  ui.plain.ClearScreen();
  MoveCursor(ui.screen, kStartUpPlaces.notFoundLine.row, kStartUpPlaces.notFoundLine.column);
  ui.plain.MoveToColumn(kStartUpPlaces.notFoundText.column);
  ui.plain.Write(ShownAsCp437(desk.dataFileName()) + "  not found", true);
  MoveCursor(ui.screen, kStartUpPlaces.terminatedLine.row, kStartUpPlaces.terminatedLine.column);
  ui.plain.MoveToColumn(kStartUpPlaces.terminatedText.column);
  ui.plain.Write("Processing Terminated", true);
}

// NIXO_VISITOR_ONLY=1 in the environment (a unit's drop-in, say).
bool VisitorOnlyAsked(const std::vector<std::string>& environment) {
  for (const std::string& entry : environment) {
    if (entry.empty()) break;  // the end of the environment
    if (entry == "NIXO_VISITOR_ONLY=1") return true;
  }
  return false;
}

// Reads, checks and decodes the pictures of the desk's kind (colour or
// monochrome), once, at start-up: none can then fail in front of a visitor,
// and a picture changed on the disk shows at the next start. Throws a Fault
// of kind kPicture, or kUntrusted for a picture others could have changed.
DeskPictures ReadPictures(const std::string& dataDir, bool colourDisplay) {
  DeskPictures pictures;
  for (int n = 0; n < kPictureCount; ++n) {
    const PictureFile picture =
        ReadDeskPicture(DosName(dataDir, PictureName(n, colourDisplay)), kLargestPictureFile);
    pictures[static_cast<std::size_t>(n)] = DecodeScreenImage(picture.bytes, picture.path);
  }
  return pictures;
}

}  // namespace

OpenedDesk::OpenedDesk(Host& host, TextScreen& screen, const StartUp& start)
    : ui(host, screen), desk(host, FindDataDir(start.environment), start.faults) {
  // The fields keep what the data file can store scrambled.
  ui.storable = TextScrambler::CanStore;
}

std::unique_ptr<OpenedDesk> OpenDesk(Host& host, TextScreen& screen, const StartUp& start) {
  auto opened = std::make_unique<OpenedDesk>(host, screen, start);
  Ui& ui = opened->ui;
  Desk& desk = opened->desk;
  desk.UseAuthLog(start.authLog);
  if (desk.dataDir().empty()) {
    ShowVariableMissing(ui);
    return nullptr;
  }
  // A folder this user may not enter is not a desk without its data file.
  CheckDeskEnterable(HostFolder(desk.dataDir()), desk.dataDir());
  if (!desk.DataFileExists()) {
    ShowDataFileMissing(ui, desk);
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

  // The desk's kind as record 1 holds it, for the screen's tools.
  ui.colourDisplay = desk.ColourDisplay();
  // Every picture of the desk's kind, read once before the title: one that
  // is missing or damaged ends NIXO now, never later in front of a visitor.
  ui.pictures = ReadPictures(desk.dataDir(), ui.colourDisplay);

  ui.styles = BuildMainStyles(desk.ColourDisplay());
  ui.prompt = NotePromptColours(screen);
  return opened;
}

}  // namespace nixo
