// Everything NIXO keeps for a run, handed to every routine by reference: the
// screen and its writers, the host, the data file with its one header copy
// and one message copy, and the program-wide values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "dos/dos_path.h"
#include "screen/host.h"
#include "screen/console.h"
#include "screen/screen_context.h"
#include "screen/screen_image.h"
#include "screen/styles.h"
#include "screen/text_screen.h"
#include "store/desk_trust.h"
#include "store/message_file.h"
#include "store/picture_file.h"
#include "store/records.h"
#include "store/text_scrambler.h"

namespace nixo {

class AuthLog;
class DeskWatch;

// The idle banner's sequences, kept from one run of the banner to the next.
struct BannerState {
  bool leftToRight = false;  // flipped before every traversal: the first runs left to right
  int colourIndex = 0;       // advanced before every traversal: the first uses 1
};

// Wrong passwords as this run of NIXO saw them, kept besides the failure log
// in the file's header, so that a file that takes no writes cannot keep a
// lockout from starting: the gate counts whichever log has more.
struct FailureMemory {
  DateSerial prevFailure = 0;
  DateSerial lastFailure = 0;
  // When the last lockout of this run began.
  std::optional<DateSerial> lockoutBegan;
};

struct Desk {
  Desk(Host& h, TextScreen& s, std::string dataDir)
      : host(h), screen(s), console(s), plain(s), DataDir(dataDir), file(dataDir) {}

  Host& host;
  TextScreen& screen;
  ConsoleChannel console;
  PlainOutput plain;

  std::string DataDir;
  MessageFile file;
  HeaderRecord header;
  MessageRecord message;

  std::int16_t NewMessageCount = 0;
  // Set by the access gate: granted by the primary password, not the alternate.
  bool PrimaryGranted = false;
  MainStyles styles;
  PromptColours prompt;
  BannerState banner;
  FailureMemory failures;
  // The pictures of the desk's kind, as ReadPictures found them.
  std::array<ScreenPicture, kPictureCount> pictures;
  // Where password failures and the like are reported; none when null.
  AuthLog* authLog = nullptr;
  // Word of the data file written by another program; none when null.
  DeskWatch* watch = nullptr;

  bool ColourDisplay() const { return header.ColorDisplay() != 0; }
  // The keys, the screen and the console for the field editors and notices.
  // The fields keep what the data file can store scrambled.
  ScreenContext Context() {
    return {host, screen, console, ColourDisplay(), TextScrambler::CanStore};
  }
  // The owner's name as the header holds it, unscrambled.
  std::string OwnerName() const {
    return TextScrambler::Unscramble(TrimRight(header.OwnerName()));
  }
  // Reads, checks and decodes the pictures of the desk's kind (colour or
  // monochrome by ColorDisplay), once, at start-up: none can then fail in
  // front of a visitor, and a picture changed on the disk shows at the next
  // start. Throws PictureError, or UntrustedDesk for a picture others could
  // have changed.
  void ReadPictures() {
    for (int n = 0; n < kPictureCount; ++n) {
      try {
        const PictureFile file =
            ReadDeskPicture(DosName(DataDir, PictureName(n, ColourDisplay())), kLargestPictureFile);
        pictures[static_cast<std::size_t>(n)] = DecodeScreenImage(file.bytes, file.path);
      } catch (const UntrustedDesk&) {
        throw;
      } catch (const StoreError& e) {
        throw PictureError(e.what());
      }
    }
  }
  // Draws picture n (0 to 4) as read at start-up.
  void LoadPicture(int n) { DrawScreenPicture(screen, pictures[static_cast<std::size_t>(n)]); }
  // Writes through the console channel at (row, column).
  void WriteAt(int row, int column, const std::string& text, bool lineEnd = false) {
    MoveCursor(screen, row, column);
    console.Write(text, lineEnd);
  }
};

}  // namespace nixo
