#include "nixo-setup/setup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "text/cp437.h"
#include "paths/dos_path.h"
#include "posix/unique_fd.h"
#include "posix/whole_io.h"
#include "screen/palette.h"
#include "screen/screen_image.h"
#include "store/desk_trust.h"
#include "store/instance_lock.h"
#include "store/message_file.h"
#include "store/text_scrambler.h"
#include "store/whole_file.h"
#include "text/shell_words.h"

namespace nixo {
namespace {

namespace fs = std::filesystem;

const char* const kDataFileName = "NIXO.DB";
const char* const kProgramLink = "NIXO.EXE";

std::string CodePoint(char32_t ch) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(ch));
  return text;
}

// A desk's folder or file that cannot be used as asked: `what` and the
// system's reason for `error`.
[[noreturn]] void FailErrno(const std::string& what, int error) {
  throw TextFault(FaultKind::kFile, what, error);
}

// A request that cannot be done as asked: a name that cannot be stored or
// used.
[[noreturn]] void Refuse(const std::string& why) { throw TextFault(FaultKind::kRequest, why); }

// Stops set-up with the words for a fault of writing `path` whole in the
// folder `dir`, if there was one.
void CheckWrittenWhole(const WholeFileResult& result, const std::string& dir,
                       const std::string& path) {
  switch (result.step) {
    case WholeFileStep::kDone: return;
    case WholeFileStep::kOpenFolder: FailErrno("cannot open the directory " + dir, result.error);
    case WholeFileStep::kRemoveStale:
      FailErrno("cannot remove the stale " + path + kUnfinishedSuffix, result.error);
    case WholeFileStep::kCreate:
      FailErrno("cannot create " + path + kUnfinishedSuffix, result.error);
    case WholeFileStep::kWrite: FailErrno("cannot write " + path, result.error);
    case WholeFileStep::kAppeared:
      throw TextFault(FaultKind::kFile,
                      path + " appeared while the desk was set up; it is left as it is");
    case WholeFileStep::kFolderSync: FailErrno("cannot sync the folder " + dir, result.error);
  }
}

// Writes `bytes` as `name` in the folder `dirFd` (shown as `dir`), whole or
// not at all (PutFileWhole), over the file of that name if there is one.
void WriteWhole(int dirFd, const std::string& dir, const std::string& name,
                const std::vector<std::uint8_t>& bytes, mode_t mode) {
  CheckWrittenWhole(
      PutFileWhole(dirFd, dir, name, bytes.data(), bytes.size(), mode, /*replace=*/true), dir,
      dir + "/" + name);
}

// The path of the desk's data file in `dir`, in whatever letter case NIXO
// finds it, or nothing.
std::optional<std::string> FindDataFile(const std::string& dir) {
  const std::optional<std::string> entry = FindEntry(dir, kDataFileName);
  if (!entry) return std::nullopt;
  return dir + "/" + *entry;
}

struct Picture {
  int n;
  bool colour;
  TextScreen screen;
};

// All ten pictures, each checked, before anything is written.
std::vector<Picture> LoadPictures(const std::string& pictureDir) {
  std::vector<Picture> pictures;
  for (int n = 0; n < kPictureCount; ++n) {
    for (bool colour : {true, false}) {
      const std::string path = pictureDir + "/" + PictureFileName(n, colour);
      std::vector<std::uint8_t> bytes;
      try {
        bytes = ReadPictureFile(path);
      } catch (const Fault& e) {
        throw e.Followed(" (build NIXO, or install it, to make the pictures)");
      }
      Picture p{n, colour, TextScreen{}};
      LoadScreenImage(p.screen, bytes, path);
      pictures.push_back(p);
    }
  }
  return pictures;
}

// Makes `dir` and every missing folder above it, each with mode 0700 from the
// moment it exists: the desk holds the owner's passwords, and only the owner
// may look in.
void MakeDirectories(const std::string& dir) {
  for (std::size_t end = dir.find('/', 1);; end = dir.find('/', end + 1)) {
    const std::string part = dir.substr(0, end);
    if (!part.empty() && part.back() != '/' && ::mkdir(part.c_str(), 0700) != 0) {
      if (errno != EEXIST) FailErrno("cannot make the directory " + part, errno);
      struct stat st{};
      if (::stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        throw TextFault(FaultKind::kFile, part + " is not a directory");
      }
    }
    if (end == std::string::npos) return;
  }
}

// False when `dir` does not exist yet. An existing desk folder that group or
// others can write is made the owner's alone; a shared folder with the
// sticky bit (such as /tmp) is refused rather than taken from the others.
bool TightenExistingFolder(const std::string& dir, std::ostream& notes) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return false;
  if (fd < 0 && errno == ENOTDIR) throw TextFault(FaultKind::kFile, dir + " is not a directory");
  if (fd < 0) FailErrno("cannot open the directory " + dir, errno);
  const UniqueFd folder(fd);
  struct stat st{};
  if (::fstat(fd, &st) != 0) FailErrno("cannot look at " + dir, errno);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
  if (st.st_mode & S_ISVTX) {
    throw TextFault(FaultKind::kUntrusted,
                    dir + " is a folder others share; make the desk in a folder of its own");
  }
  if (::fchmod(fd, 0700) != 0) FailErrno("cannot tighten the mode of " + dir, errno);
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  notes << "note: " << Visible(dir) << " had mode " << mode
        << ", so others could change the desk; it is now 0700\n";
  return true;
}

// The owner's name stored in the desk's data file, which is kept as it is,
// unscrambled. Only what set-up needs of the file is asked of it: a plain
// file, one record long at least.
std::string StoredOwnerName(MessageFile& file) {
  const KeptHeader kept = file.ReadKeptHeader();
  const std::string path = file.HostName();
  switch (kept.fault) {
    case PlainFileFault::kNone: break;
    case PlainFileFault::kLink:
      throw TextFault(FaultKind::kFile,
                      path + " is a symbolic link, not a data file; it is left as it is");
    case PlainFileFault::kNotPlainFile:
      throw TextFault(FaultKind::kFile,
                      path + " is not a regular file, so it is no data file; it is left as it is");
    case PlainFileFault::kCannotOpen: FailErrno("cannot open " + path, kept.error);
    case PlainFileFault::kCannotRead: FailErrno("cannot read " + path, kept.error);
    case PlainFileFault::kShorterThanARecord:
      throw TextFault(
          FaultKind::kFile,
          path + " is shorter than one record, so it is no data file; it is left as it is");
  }
  return TrimRight(TextScrambler::Unscramble(kept.header.OwnerName()));
}

// The link root makes in a user's desk is the user's, as every file there.
void GiveLinkToFolderOwner(const std::string& dir, const std::string& link) {
  struct stat st{};
  if (::geteuid() != 0 || ::stat(dir.c_str(), &st) != 0 || st.st_uid == 0) return;
  if (::lchown(link.c_str(), st.st_uid, st.st_gid) != 0) {
    FailErrno("cannot give " + link + " to the desk's owner", errno);
  }
}

// Refuses a desk whose path others could change (a folder on the way that
// others may write to), before anything is made or changed.
void CheckDeskPath(const std::string& dir) {
  const std::string problem = DeskPathProblem(dir);
  if (!problem.empty()) throw TextFault(FaultKind::kUntrusted, dir + ": " + problem);
}

void LinkProgram(const std::string& dir, const std::string& program, std::ostream& notes) {
  const std::string link = dir + "/" + kProgramLink;
  struct stat st{};
  if (::lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      notes << "note: " << Visible(link) << " is not a link; it is left as it is\n";
      return;
    }
    if (::unlink(link.c_str()) != 0) FailErrno("cannot replace " + link, errno);
  }
  if (::symlink(program.c_str(), link.c_str()) != 0) FailErrno("cannot make " + link, errno);
  GiveLinkToFolderOwner(dir, link);
  if (::access(program.c_str(), X_OK) != 0) {
    notes << "note: " << Visible(program) << " is not there yet; " << Visible(link)
          << " links to it all the same\n";
  }
}

}  // namespace

std::string StorableOwnerName(std::string_view typed) {
  std::string name;
  std::string_view rest = typed;
  while (!rest.empty()) {
    char32_t ch = 0;
    const int used = DecodeUtf8(rest, ch);
    if (used <= 0) Refuse("the owner's name is not valid UTF-8");
    if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) {
      Refuse("the owner's name holds a control character (" + CodePoint(ch) + ")");
    }
    const int byte = UnicodeToCp437(ch);
    const std::string shown(rest.substr(0, static_cast<std::size_t>(used)));
    if (byte < 0) {
      Refuse("the owner's name holds \"" + shown + "\" (" + CodePoint(ch) +
             "), which code page 437 has no character for");
    }
    if (!TextScrambler::CanStore(static_cast<unsigned char>(byte))) {
      Refuse("the owner's name holds \"" + shown + "\" (" + CodePoint(ch) +
             "), which the data file cannot store");
    }
    name += static_cast<char>(byte);
    rest.remove_prefix(static_cast<std::size_t>(used));
  }
  const std::size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) Refuse("the owner's name is empty");
  name = name.substr(first, name.find_last_not_of(' ') - first + 1);
  if (name.size() > static_cast<std::size_t>(HeaderRecord::kOwnerNameWidth)) {
    Refuse("the owner's name is " + std::to_string(name.size()) + " characters long; at most " +
           std::to_string(HeaderRecord::kOwnerNameWidth) + " fit");
  }
  return name;
}

HeaderRecord FreshDataFileHeader(const std::string& ownerName, bool colour) {
  HeaderRecord h;
  h.bytes.fill(0);
  h.SetLastRecord(1);
  h.SetPrimaryPassword("");
  h.SetAlternatePassword("");
  h.SetAccessFailed(false);
  h.SetAccessTime(0);
  h.SetNoticeWhere("");
  h.SetNoticeReturn("");
  h.SetSignedOut(false);
  h.SetOwnerName(TextScrambler::Scramble(ownerName));
  h.SetPrevFailureTime(0);
  h.SetLastFailureTime(0);
  h.SetColorDisplay(colour ? -1 : 0);
  return h;
}

void PutOwnerName(TextScreen& picture, const std::string& ownerName) {
  const int column = OwnerNameColumn(ownerName);
  for (std::size_t i = 0; i < ownerName.size(); ++i) {
    picture.At(1, column + static_cast<int>(i)).ch = static_cast<std::uint8_t>(ownerName[i]);
  }
}

void CheckDeskName(const std::string& dir) {
  if (dir.empty()) Refuse("the desk's directory name is empty");
  if (dir.find('\\') != std::string::npos) {
    Refuse("the directory name \"" + dir +
           "\" holds a backslash, which NIXO takes for a separator of folder names; "
           "choose a name without one");
  }
}

DeskResult SetUpDesk(const DeskRequest& request, std::ostream& notes) {
  CheckDeskName(request.dir);
  std::string owner = StorableOwnerName(request.owner);
  std::vector<Picture> pictures = LoadPictures(request.pictureDir);
  CheckDeskPath(request.dir);

  const bool existed = TightenExistingFolder(request.dir, notes);
  MessageFile dataFile(request.dir);
  std::optional<HeaderRecord> fresh;
  if (existed && dataFile.Exists()) {
    const std::string stored = StoredOwnerName(dataFile);
    notes << "note: " << Visible(dataFile.HostName()) << " already exists; it is kept as it is\n";
    if (stored != owner) {
      notes << "note: the owner's name stays \"" << Cp437ToUtf8(stored)
            << "\", as the data file has it\n";
    }
    owner = stored;
  } else {
    fresh = FreshDataFileHeader(owner, !request.mono);
    if (request.primaryPassword) fresh->SetPrimaryPassword(request.primaryPassword());
    if (!existed) MakeDirectories(request.dir);
  }

  const UniqueFd dir(::open(request.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) FailErrno("cannot open the directory " + request.dir, errno);
  if (fresh) CheckWrittenWhole(dataFile.CreateWithHeader(*fresh), request.dir, dataFile.HostName());
  for (Picture& p : pictures) {
    if (p.n == 1) PutOwnerName(p.screen, owner);
    WriteWhole(dir.get(), request.dir, PictureFileName(p.n, p.colour),
               MakeScreenImage(p.screen, p.colour ? kColourSegment : kMonoSegment), 0644);
  }
  LinkProgram(request.dir, request.nixoProgram, notes);
  return fresh ? DeskResult::kCreated : DeskResult::kKept;
}

// The header is written in place, one 303-byte write at the start of the
// file, then synced: it lies within the file's first disk sector, which the
// disk writes whole, so a crash leaves the old header or the new one. A copy
// renamed over the file would need room for all the messages again and would
// be a new file, with whatever owner and mode the one running this has.
void ResetPasswords(const std::string& dir) {
  CheckDeskName(dir);
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw TextFault(FaultKind::kFile, dir + " is not a desk's directory");
  }
  CheckDeskPath(dir);
  const std::optional<std::string> path = FindDataFile(dir);
  if (!path) throw TextFault(FaultKind::kFile, dir + " holds no data file " + kDataFileName);
  std::optional<InstanceLock> lock;
  try {
    lock.emplace(dir);
  } catch (const Fault& e) {
    if (e.kind == FaultKind::kInUse) throw e.Followed("; end it, then reset the passwords");
    throw;
  }
  // Through the store, under its lock of record 1, so that a notice set
  // meanwhile from elsewhere (nixo-notice) is kept.
  MessageFile file(dir);
  file.Open();
  HeaderRecord header = file.ReadHeader();
  header.SetPrimaryPassword("");
  header.SetAlternatePassword("");
  header.SetAccessFailed(false);
  header.SetPrevFailureTime(0);
  header.SetLastFailureTime(0);
  file.WriteHeader(header);
}

std::vector<std::uint8_t> ReadPictureFile(const std::string& path) {
  // O_NONBLOCK: a FIFO or a device named here must not hang the open; it is
  // refused below, since only a regular file can be a picture. A link to one
  // is followed: whoever designs a picture names the file they mean.
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) throw TextFault(FaultKind::kPicture, path + " cannot be read", errno);
  struct stat st{};
  if (::fstat(file.get(), &st) != 0) {
    throw TextFault(FaultKind::kPicture, path + " cannot be read", errno);
  }
  if (!S_ISREG(st.st_mode)) {
    throw TextFault(FaultKind::kPicture, path + " is " + KindOf(st) + ", not a picture file");
  }
  static_assert(kLargestPictureFile == 65542, "the refusal below names the size");
  std::vector<std::uint8_t> bytes(kLargestPictureFile + 1);
  const ssize_t n = ReadAll(file.get(), bytes.data(), bytes.size());
  if (n < 0) throw TextFault(FaultKind::kPicture, path + " cannot be read", errno);
  if (static_cast<std::size_t>(n) > kLargestPictureFile) {
    throw TextFault(FaultKind::kPicture,
                    path + " is longer than any picture can be (65,542 bytes)");
  }
  bytes.resize(static_cast<std::size_t>(n));
  return bytes;
}

std::string FindPictureDir(const std::string& exeDir, const std::string& buildDir) {
  const std::string installed = exeDir + "/../share/nixo/pictures";
  std::error_code ec;
  if (fs::exists(installed + "/" + PictureFileName(0, true), ec)) return installed;
  return buildDir;
}

std::string ShowPicture(const std::vector<std::uint8_t>& file, std::string_view name) {
  TextScreen screen;
  LoadScreenImage(screen, file, name);
  std::string out;
  for (int row = 1; row <= kRows; ++row) {
    int shown = -1;
    for (int column = 1; column <= kColumns; ++column) {
      const Cell& cell = screen.At(row, column);
      if (cell.attr != shown) {
        const SgrColours colours{cell.attr & 0x0F, (cell.attr >> 4) & 0x07,
                                 (cell.attr & 0x80) != 0};
        out += ColourSgr(colours, LightForeground::kBright);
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
