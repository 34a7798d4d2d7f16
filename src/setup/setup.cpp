/*
 * Builds a desk on disk and prints pictures as terminal text. Setting up first turns the typed
 * name into code page 437 and loads the pictures into memory, and only then touches the desk: the
 * directory, the data file, the pictures and the link, in that order. A data file already there
 * decides the owner's name, which is then drawn into picture 1. What the user should merely know
 * goes to the notes stream. Showing a picture writes no file.
 */
#include "setup/setup.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/cp437.h"
#include "screen/screen_image.h"
#include "store/text_scrambler.h"

namespace nixo {
namespace {

namespace fs = std::filesystem;

constexpr int kOwnerNameWidth = 30;
constexpr int kPictures = 5;
const char* const kDataFileName = "NIXO.DB";
const char* const kProgramLink = "NIXO.EXE";

std::string CodePoint(char32_t ch) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(ch));
  return text;
}

// Takes the error as a value, so that a caller can save errno before its clean-up calls change it.
[[noreturn]] void FailErrno(const std::string& what, int error) {
  throw SetupError(what + ": " + std::strerror(error));
}

// The host file name of picture n as the build and NIXO spell it.
std::string PictureFile(int n, bool colour) {
  return std::string("NIXO-") + (colour ? "C" : "M") + std::to_string(n) + ".SCR";
}

// Nothing means the file could not be opened; an empty file gives an empty vector, which the
// callers' length checks refuse.
std::optional<std::vector<std::uint8_t>> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Writes the whole file beside its place and renames it there, so a failure
// leaves no half-written file; `exclusive` refuses to replace one.
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes, mode_t mode,
               bool exclusive) {
  // An exclusive file is written straight to its path, since a rename would replace a file already
  // there; O_EXCL makes the open fail instead. Otherwise O_TRUNC clears what an earlier run may
  // have left in the .part file.
  const std::string partial = exclusive ? path : path + ".part";
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
  const int fd = ::open(partial.c_str(), flags, mode);
  if (fd < 0) FailErrno("cannot create " + partial, errno);
  // The mode asked for, whatever the umask says.
  bool ok = ::fchmod(fd, mode) == 0;
  std::size_t done = 0;
  // write may take fewer bytes than asked: if 60 of 100 go, the next turn offers the other 40. An
  // interrupted call is tried again, and a result of 0 counts as a failure, so the loop cannot go
  // round for ever.
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  // The bytes must be on the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  ok = ok && ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  if (!ok) {
    ::unlink(partial.c_str());
    FailErrno("cannot write " + partial, error);
  }
  // Both names are in one directory, so the rename stays on one file system and swaps the old file
  // for the new in one step.
  if (!exclusive && ::rename(partial.c_str(), path.c_str()) != 0) {
    const int renameError = errno;
    ::unlink(partial.c_str());
    FailErrno("cannot write " + path, renameError);
  }
}

// The entry of `dir` named `name` in any letter case, or nothing.
std::optional<std::string> FindEntry(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.c_str());
  // A directory that cannot be read looks like one without the file; WriteFile's O_EXCL still
  // refuses to replace a NIXO.DB there.
  if (d == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      found = dir + "/" + e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

struct Picture {
  int n;
  bool colour;
  TextScreen screen;
};

// All ten pictures, each checked, before anything is written.
std::vector<Picture> LoadPictures(const std::string& pictureDir) {
  std::vector<Picture> pictures;
  for (int n = 0; n < kPictures; ++n) {
    for (bool colour : {true, false}) {
      const std::string path = pictureDir + "/" + PictureFile(n, colour);
      std::optional<std::vector<std::uint8_t>> bytes = ReadFile(path);
      if (!bytes) {
        throw SetupError("the picture " + path +
                         " is missing (build NIXO, or install it, to make the pictures)");
      }
      // Starts as blanks in attribute 07, which stay wherever the picture's data does not reach.
      Picture p{n, colour, TextScreen{}};
      try {
        LoadScreenImage(p.screen, *bytes, path);
      } catch (const PictureError& e) {
        throw SetupError(e.what());
      }
      pictures.push_back(p);
    }
  }
  return pictures;
}

void MakeDirectory(const std::string& dir) {
  std::error_code ec;
  if (fs::exists(dir, ec)) {
    if (!fs::is_directory(dir, ec)) throw SetupError(dir + " is not a directory");
    // A directory already there keeps its mode; 0700 is set only on one made here, and not on
    // parents made along with it.
    return;
  }
  fs::create_directories(dir, ec);
  if (ec) throw SetupError("cannot make the directory " + dir + ": " + ec.message());
  // The desk holds the owner's passwords: only the owner may look in.
  if (::chmod(dir.c_str(), 0700) != 0) FailErrno("cannot set the mode of " + dir, errno);
}

// The owner's name stored in an existing data file, unscrambled.
std::string StoredOwnerName(const std::string& path) {
  std::optional<std::vector<std::uint8_t>> bytes = ReadFile(path);
  if (!bytes) FailErrno("cannot read " + path, errno);
  if (bytes->size() < static_cast<std::size_t>(kRecordSize)) {
    throw SetupError(path + " is shorter than one record, so it is no data file; it is left as it is");
  }
  HeaderRecord header;
  std::copy(bytes->begin(), bytes->begin() + kRecordSize, header.bytes.begin());
  return TrimRight(TextScrambler::Unscramble(header.OwnerName()));
}

void LinkProgram(const std::string& dir, const std::string& program, std::ostream& notes) {
  const std::string link = dir + "/" + kProgramLink;
  struct stat st{};
  // lstat looks at the link itself, so one whose program is gone is still found and replaced.
  if (::lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      notes << "note: " << link << " is not a link; it is left as it is\n";
      return;
    }
    // symlink fails when the name exists, so the old link has to go first.
    if (::unlink(link.c_str()) != 0) FailErrno("cannot replace " + link, errno);
  }
  if (::symlink(program.c_str(), link.c_str()) != 0) FailErrno("cannot make " + link, errno);
  if (::access(program.c_str(), X_OK) != 0) {
    notes << "note: " << program << " is not there yet; " << link << " links to it all the same\n";
  }
}

}  // namespace

std::string StorableOwnerName(std::string_view typed) {
  std::string name;
  std::string_view rest = typed;
  while (!rest.empty()) {
    char32_t ch = 0;
    const int used = DecodeUtf8(rest, ch);
    if (used <= 0) throw SetupError("the owner's name is not valid UTF-8");
    if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) {
      throw SetupError("the owner's name holds a control character (" + CodePoint(ch) + ")");
    }
    const int byte = UnicodeToCp437(ch);
    const std::string shown(rest.substr(0, static_cast<std::size_t>(used)));
    if (byte < 0) {
      throw SetupError("the owner's name holds \"" + shown + "\" (" + CodePoint(ch) +
                       "), which code page 437 has no character for");
    }
    if (!TextScrambler::CanStore(static_cast<unsigned char>(byte))) {
      throw SetupError("the owner's name holds \"" + shown + "\" (" + CodePoint(ch) +
                       "), which the data file cannot store");
    }
    // One byte is one character from here on: "José" is 5 bytes typed and 4 kept, so the size
    // below counts characters.
    name += static_cast<char>(byte);
    rest.remove_prefix(static_cast<std::size_t>(used));
  }
  const std::size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) throw SetupError("the owner's name is empty");
  // Trimmed before the length is checked, so blanks around 30 characters do not count. "  Ann "
  // has its first letter at 2 and its last at 4, which gives 3 characters.
  name = name.substr(first, name.find_last_not_of(' ') - first + 1);
  if (name.size() > static_cast<std::size_t>(kOwnerNameWidth)) {
    throw SetupError("the owner's name is " + std::to_string(name.size()) +
                     " characters long; at most 30 fit");
  }
  return name;
}

HeaderRecord FreshDataFileHeader(const std::string& ownerName, bool colour) {
  HeaderRecord h;
  // Must come before the setters, as it would wipe what they wrote.
  h.bytes.fill(0);
  h.SetLastRecord(1);
  h.SetPrimaryPassword("");
  h.SetAlternatePassword("");
  h.SetAccessFailed(0);
  h.SetAccessTime(0);
  h.SetNoticeWhere("");
  h.SetNoticeReturn("");
  h.SetSignedOut(0);
  h.SetOwnerName(TextScrambler::Scramble(ownerName));
  h.SetPrevFailureTime(0);
  h.SetLastFailureTime(0);
  h.SetColorDisplay(colour ? -1 : 0);
  return h;
}

int OwnerNameColumn(const std::string& ownerName) {
  return (kColumns - static_cast<int>(ownerName.size())) / 2 + 1;
}

// Changes only the characters; the picture's own colours stay. The name must fit the row, as At
// would put each character past column 80 into column 80.
void PutOwnerName(TextScreen& picture, const std::string& ownerName) {
  const int column = OwnerNameColumn(ownerName);
  for (std::size_t i = 0; i < ownerName.size(); ++i) {
    picture.At(1, column + static_cast<int>(i)).ch = static_cast<std::uint8_t>(ownerName[i]);
  }
}

DeskResult SetUpDesk(const DeskRequest& request, std::ostream& notes) {
  std::string owner = StorableOwnerName(request.owner);
  std::vector<Picture> pictures = LoadPictures(request.pictureDir);

  MakeDirectory(request.dir);
  DeskResult result;
  if (std::optional<std::string> existing = FindEntry(request.dir, kDataFileName)) {
    const std::string stored = StoredOwnerName(*existing);
    notes << "note: " << *existing << " already exists; it is kept as it is\n";
    if (stored != owner) {
      notes << "note: the owner's name stays \"" << Cp437ToUtf8(stored)
            << "\", as the data file has it\n";
    }
    // The name plate must show the name the data file holds, not the one typed.
    owner = stored;
    result = DeskResult::kKept;
  } else {
    const HeaderRecord header = FreshDataFileHeader(owner, !request.mono);
    // If a later step fails, this file stays, and the next run takes the branch above and finishes
    // the pictures and the link.
    WriteFile(request.dir + "/" + kDataFileName,
              std::vector<std::uint8_t>(header.bytes.begin(), header.bytes.end()), 0600, true);
    result = DeskResult::kCreated;
  }

  for (Picture& p : pictures) {
    if (p.n == 1) PutOwnerName(p.screen, owner);
    WriteFile(request.dir + "/" + PictureFile(p.n, p.colour),
              MakeScreenImage(p.screen, p.colour ? kColourSegment : kMonoSegment), 0644, false);
  }
  LinkProgram(request.dir, request.nixoProgram, notes);
  return result;
}

std::string FindPictureDir(const std::string& exeDir, const std::string& buildDir) {
  const std::string installed = exeDir + "/../share/nixo/pictures";
  std::error_code ec;
  // One picture stands for the whole set here; LoadPictures finds out if another is missing. The
  // build directory is returned untested.
  if (fs::exists(installed + "/" + PictureFile(0, true), ec)) return installed;
  return buildDir;
}

std::string ShowPicture(const std::vector<std::uint8_t>& file, std::string_view name) {
  TextScreen screen;
  LoadScreenImage(screen, file, name);
  // Palette order (black, blue, green, cyan, red, magenta, brown, white) to
  // the ANSI order of the SGR colours.
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  std::string out;
  for (int row = 1; row <= kRows; ++row) {
    // No attribute byte equals -1, so the first cell of each row sets its colours again after the
    // reset that ended the row before.
    int shown = -1;
    for (int column = 1; column <= kColumns; ++column) {
      const Cell& cell = screen.At(row, column);
      if (cell.attr != shown) {
        const int fg = cell.attr & 0x0F;
        const int bg = (cell.attr >> 4) & 0x07;
        // The leading 0 clears the colours in force, blinking too. Attribute 9E has foreground 14,
        // background 1 and bit 7 set: 90 + 3, 40 + 4 and 5 make "\x1b[0;93;44;5m".
        out += "\x1b[0;";
        out += std::to_string(fg < 8 ? 30 + kAnsi[fg] : 90 + kAnsi[fg - 8]);
        out += ";" + std::to_string(40 + kAnsi[bg]);
        if (cell.attr & 0x80) out += ";5";
        out += "m";
        shown = cell.attr;
      }
      AppendUtf8(out, Cp437ToUnicode(cell.ch));
    }
    // Reset before the line end, so no background runs on past column 80.
    out += "\x1b[0m\n";
  }
  out += "\x1b[0m";
  return out;
}

}  // namespace nixo
