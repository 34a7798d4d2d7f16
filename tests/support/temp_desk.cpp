/*
 * Builds a throwaway desk folder on disk and lets tests read and alter its data file. The file is
 * a row of records of kRecordSize bytes numbered from 1, the first being the header. Nothing is
 * cached: each read loads the whole file, and each record write loads it, changes it and writes it
 * all back, so changes made by the program under test are seen.
 */
#include "temp_desk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "nixo-setup/setup.h"
#include "store/text_scrambler.h"

namespace nixo::testing {
namespace fs = std::filesystem;

HeaderRecord FreshHeader(const std::string& owner, bool colour) {
  return FreshDataFileHeader(owner, colour);
}

std::vector<std::uint8_t> BlankPicture() {
  std::vector<std::uint8_t> p = {0xFD, 0x00, 0xB8, 0x00, 0x00, 0xA0, 0x0F};
  for (int i = 0; i < 2000; ++i) {
    p.push_back(' ');
    p.push_back(0x07);
  }
  return p;
}

namespace {

// Replaces the whole file. The mode is set by chmod afterwards because the umask would limit the
// one given at creation, and an existing file would keep its old one.
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes, mode_t mode) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
  out.close();
  ::chmod(path.c_str(), mode);
}

}  // namespace

TempDesk::TempDesk(DeskOptions options) {
  std::string tmpl = (fs::temp_directory_path() / "nixo-desk-XXXXXX").string();
  // mkdtemp fills in the X's in place, so tmpl holds the real folder name afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  top_ = tmpl;
  dir_ = options.folderName.empty() ? top_ : top_ + "/" + options.folderName;
  if (dir_ != top_ && ::mkdir(dir_.c_str(), 0700) != 0) throw std::runtime_error("mkdir failed");
  HeaderRecord h = FreshHeader(options.owner, options.colour);
  WriteFile(DataFilePath(), std::vector<std::uint8_t>(h.bytes.begin(), h.bytes.end()), 0600);
  const std::string built = NIXO_BUILD_PICTURE_DIR;
  for (int n = 0; n <= 4; ++n) {
    for (char kind : {'C', 'M'}) {
      const std::string name = std::string("NIXO-") + kind + std::to_string(n) + ".SCR";
      if (options.realPictures) {
        fs::copy_file(built + "/" + name, dir_ + "/" + name);
        // As the installer leaves them, whatever umask the build ran under:
        // a picture others may write to is refused.
        ::chmod((dir_ + "/" + name).c_str(), 0644);
      } else {
        std::vector<std::uint8_t> pic = BlankPicture();
        if (kind == 'M') pic[2] = 0xB0;
        WriteFile(dir_ + "/" + name, pic, 0644);
      }
    }
  }
}

// Removes top_ and not dir_, which may be a folder inside it. The error_code form keeps a failed
// removal from throwing out of a destructor.
TempDesk::~TempDesk() {
  std::error_code ec;
  fs::remove_all(top_, ec);
}

std::vector<std::uint8_t> TempDesk::FileBytes() const {
  std::ifstream in(DataFilePath(), std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Also puts the mode back to 0600, so a test that wants other permissions must set them after its
// last write.
void TempDesk::SetFileBytes(const std::vector<std::uint8_t>& bytes) const {
  WriteFile(DataFilePath(), bytes, 0600);
}

RecordBytes TempDesk::Record(int n) const {
  std::vector<std::uint8_t> all = FileBytes();
  // Record 1 starts at byte 0 and record 3 at twice kRecordSize. A file that ends before the
  // record does is an error here, whereas WriteRecord grows it.
  const std::size_t at = static_cast<std::size_t>(n - 1) * kRecordSize;
  if (all.size() < at + kRecordSize) throw std::runtime_error("no such record in the data file");
  RecordBytes r;
  std::copy(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + kRecordSize),
            r.begin());
  return r;
}

HeaderRecord TempDesk::Header() const { return HeaderRecord{Record(1)}; }

MessageRecord TempDesk::Message(int n) const { return MessageRecord{Record(n)}; }

void TempDesk::WriteHeader(const HeaderRecord& header) const { WriteRecord(1, header.bytes); }

void TempDesk::WriteRecord(int n, const RecordBytes& bytes) const {
  std::vector<std::uint8_t> all = FileBytes();
  const std::size_t at = static_cast<std::size_t>(n - 1) * kRecordSize;
  // Any gap is filled with zeros: writing record 4 to a file of two leaves record 3 all zero.
  if (all.size() < at + kRecordSize) all.resize(at + kRecordSize, 0);
  std::copy(bytes.begin(), bytes.end(), all.begin() + static_cast<long>(at));
  SetFileBytes(all);
}

// The place comes from the header's LastRecord and not from the file's size, so a record lying
// beyond LastRecord is overwritten. On a fresh desk LastRecord is 1, so the first message becomes
// record 2 and LastRecord 2. Items past those in kItemNumbers are ignored.
void TempDesk::AppendMessage(const std::vector<std::string>& items, char status,
                             DateSerial stamp) const {
  HeaderRecord h = Header();
  MessageRecord m;
  m.SetStamp(stamp);
  for (ItemNumber n : kItemNumbers) {
    m.SetItem(n, TextScrambler::Scramble(n.index() < items.size() ? items[n.index()] : ""));
  }
  m.SetStatus(status);
  const int n = h.LastRecord() + 1;
  // The message goes in before the header is raised, so LastRecord does not point at a record not
  // yet written.
  WriteRecord(n, m.bytes);
  h.SetLastRecord(static_cast<std::int16_t>(n));
  WriteHeader(h);
}

}  // namespace nixo::testing
