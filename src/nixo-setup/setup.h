// The installer: sets up a desk (a data directory with a fresh data file, the
// ten pictures and NIXO.EXE), and shows a picture file on the terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "screen/text_screen.h"
#include "store/records.h"

namespace nixo {

// The owner's name as typed (UTF-8), in code page 437 with the blanks around
// it removed. Throws a Fault of kind kRequest when the name cannot be
// stored: empty, longer
// than the 30 characters of OwnerName, a character outside code page 437, a
// control character, or one the scrambler cannot store.
std::string StorableOwnerName(std::string_view typed);

// The header of a fresh data file: LastRecord 1, empty passwords, blank
// notice, signed in, no failures, times 0, the owner's name scrambled,
// ColorDisplay -1 (colour) or 0, every reserved byte 0.
HeaderRecord FreshDataFileHeader(const std::string& ownerName, bool colour);

// Writes the owner's name into picture 1's name plate on row 1 (from
// OwnerNameColumn), where NIXO writes it while the owner is signed out; the
// plate keeps its attributes.
void PutOwnerName(TextScreen& picture, const std::string& ownerName);

struct DeskRequest {
  std::string owner;        // as typed
  bool mono = false;        // ColorDisplay 0
  std::string dir;          // the data directory
  std::string pictureDir;   // where the ten built or installed pictures are
  std::string nixoProgram;  // what NIXO.EXE links to
  // The PrimaryPassword field of a fresh data file (20 characters, as
  // HashPassword makes it), asked for only when one is written, after every
  // check and before anything is written. None: the empty password.
  std::function<std::string()> primaryPassword;
};

enum class DeskResult {
  kCreated,  // a fresh data file was written
  kKept,     // the directory held a data file already: it was left as it was
};

// Refuses a desk folder name NIXO could not use: empty, or holding a
// backslash (NIXO's own separator of folder and file names). Throws a
// Fault of kind kRequest.
void CheckDeskName(const std::string& dir);

// Sets up the desk `request` describes. Makes the directory and any missing
// parents (mode 0700, as made) when it is missing, and tightens an existing
// one that group or others can write to 0700; writes NIXO.DB (0600) only when
// the directory holds no data file in any letter case; writes the ten
// pictures (0644), picture 1 with the owner's name (the one stored in a kept
// data file); links NIXO.EXE to the program. Every file is written whole
// under a temporary name first, so a crash leaves the old file or the new
// one. A kept data file must be a regular file, not a link. Remarks for the
// user (a kept data file, a tightened folder, a missing program) go to
// `notes`. A bad name or missing pictures are refused before anything is
// written. Throws a Fault whose text says why, ready to be shown.
DeskResult SetUpDesk(const DeskRequest& request, std::ostream& notes);

// For the owner who has forgotten the passwords: both password fields of the
// desk's data file become empty (20 blanks) and the failure log is cleared
// (AccessFailed 0, both failure times 0); every other byte of the file stays
// as it is. Refused while NIXO runs on the desk (a Fault of kind kInUse).
// Throws a Fault whose text says why.
void ResetPasswords(const std::string& dir);

// The bytes of a picture file: at most a header and 65,535 bytes of data, the
// largest picture there can be; a longer file is refused unread, and so is
// anything but a regular file (a FIFO is refused without waiting on it).
// Throws a Fault of kind kPicture.
std::vector<std::uint8_t> ReadPictureFile(const std::string& path);

// Where the pictures are: <exeDir>/../share/nixo/pictures when installed,
// else `buildDir`.
std::string FindPictureDir(const std::string& exeDir, const std::string& buildDir);

// A picture file as a terminal stream: 25 lines of UTF-8 glyphs with SGR
// colours, then the colours reset. Throws a Fault (kPicture) for a bad picture.
std::string ShowPicture(const std::vector<std::uint8_t>& file, std::string_view name);

}  // namespace nixo
