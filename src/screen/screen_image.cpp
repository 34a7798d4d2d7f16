#include "screen/screen_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>

#include "dos/dos_path.h"
#include "store/desk_trust.h"

namespace nixo {

namespace {

constexpr std::size_t kHeaderBytes = 7;
constexpr std::size_t kScreenBytes = kRows * kColumns * 2;
// The largest file a picture can be: the header and 65,535 data bytes.
constexpr std::size_t kLargestPicture = kHeaderBytes + 0xFFFF;

std::uint16_t Word(const std::vector<std::uint8_t>& file, std::size_t at) {
  return static_cast<std::uint16_t>(file[at] | (file[at + 1] << 8));
}

void PutWord(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
  return text;
}

[[noreturn]] void Refuse(std::string_view name, const std::string& what) {
  throw PictureError(std::string(name) + ": " + what);
}

}  // namespace

std::string PictureFileName(int n, bool colorDisplay) {
  return std::string("NIXO-") + (colorDisplay ? "C" : "M") + std::to_string(n) + ".SCR";
}

std::string PictureName(int n, bool colorDisplay) { return "\\" + PictureFileName(n, colorDisplay); }

int OwnerNameColumn(const std::string& ownerName) {
  return (kColumns - static_cast<int>(ownerName.size())) / 2 + 1;
}

void LoadScreenImage(TextScreen& screen, const std::vector<std::uint8_t>& file,
                     std::string_view name) {
  if (file.size() < kHeaderBytes)
    Refuse(name, "the picture file is too short (" + std::to_string(file.size()) +
                     " bytes, less than its 7-byte header)");
  if (file[0] != kPictureSignature)
    Refuse(name, "not a picture file (its first byte is " + std::to_string(file[0]) +
                     ", not 253)");
  const std::uint16_t segment = Word(file, 1);
  const std::uint16_t offset = Word(file, 3);
  const std::uint16_t length = Word(file, 5);
  const std::size_t present = file.size() - kHeaderBytes;
  if (present < length)
    Refuse(name, "the picture file is cut short (its header gives " + std::to_string(length) +
                     " data bytes, it holds " + std::to_string(present) + ")");
  if (segment != kColourSegment && segment != kMonoSegment)
    Refuse(name, "the picture is addressed to segment " + Hex4(segment) +
                     ", not to the screen (B800 or B000)");
  if (std::size_t{offset} + length > kScreenBytes)
    Refuse(name, "the picture's data (offset " + std::to_string(offset) + ", " +
                     std::to_string(length) + " bytes) runs past the screen's 4000 bytes");

  // Display memory holds the cells row by row, the character at the even
  // address and the attribute at the odd one after it.
  auto& cells = screen.cells();
  for (std::size_t i = 0; i < length; ++i) {
    const std::size_t address = std::size_t{offset} + i;
    Cell& cell = cells[address / 2];
    const std::uint8_t byte = file[kHeaderBytes + i];
    if (address % 2 == 0) {
      cell.ch = byte;
    } else {
      cell.attr = byte;
    }
  }
}

void LoadScreenImage(TextScreen& screen, std::string_view dosName) {
  // Whatever entry the name finds is opened, without following a link, and
  // must pass the desk's checks: a picture is what a visitor is shown.
  const std::string path = HostPath(dosName);
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) Refuse(dosName, "the picture file is missing");
  const int fd = OpenDeskFile(path, std::string(dosName), O_RDONLY);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(fd < 0 ? nullptr : ::fdopen(fd, "rb"),
                                                     std::fclose);
  if (!in) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    Refuse(dosName, std::string("the picture file cannot be opened (") + std::strerror(error) + ")");
  }
  // Bytes past the largest picture could never be used: they are not read.
  std::vector<std::uint8_t> file(kLargestPicture);
  const std::size_t got = std::fread(file.data(), 1, file.size(), in.get());
  if (std::ferror(in.get()))
    Refuse(dosName, std::string("the picture file cannot be read (") + std::strerror(errno) + ")");
  file.resize(got);
  LoadScreenImage(screen, file, dosName);
}

std::vector<std::uint8_t> MakeScreenImage(const TextScreen& screen, std::uint16_t segment) {
  std::vector<std::uint8_t> out;
  out.reserve(kHeaderBytes + kScreenBytes);
  out.push_back(kPictureSignature);
  PutWord(out, segment);
  PutWord(out, 0);
  PutWord(out, static_cast<std::uint16_t>(kScreenBytes));
  for (const Cell& cell : screen.cells()) {
    out.push_back(cell.ch);
    out.push_back(cell.attr);
  }
  return out;
}

}  // namespace nixo
