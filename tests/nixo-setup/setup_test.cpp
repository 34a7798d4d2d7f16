// The installer: the fresh data file, modes, keeping an existing data file,
// refused names, the owner's name on the main screen's picture, and the
// program's command line.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deep_folder.h"
#include "text/cp437.h"
#include "screen/screen_image.h"
#include "nixo-setup/setup.h"
#include "shell_word.h"
#include "store/instance_lock.h"
#include "store/text_scrambler.h"
#include "text/shell_words.h"
#include "fault/fault.h"

namespace nixo {
namespace {

namespace fs = std::filesystem;
using testing::BashEcho;

// A file that is missing or cannot be read gives an empty vector and no error, so callers compare
// sizes or contents to notice it.
std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Opening the stream empties a file that is already there and follows a symbolic link, so tests
// use it for files of their own making.
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TextScreen LoadPicture(const std::string& path) {
  TextScreen screen;
  LoadScreenImage(screen, ReadBytes(path), path);
  return screen;
}

// lstat looks at the entry itself and not at what a link points to. The mask keeps the sticky and
// set-id bits along with the permissions, which the check for 01777 depends on.
mode_t ModeOf(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A scratch folder; the desk is made at dir()/desk, which does not exist yet.
class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder's real name over the X characters, so it needs a string that can
    // be changed; root_ takes the name only once the folder exists.
    std::string tmpl = (fs::temp_directory_path() / "nixo-setup-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    // With an error code remove_all does not throw on a file it cannot remove, so clearing up does
    // not hide the result of the test.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  std::string Desk() const { return root_ + "/desk"; }

  // A request that succeeds as it stands, with pictures and program taken from the build; tests
  // change the one field they are about.
  DeskRequest Request(const std::string& owner, bool mono = false) const {
    DeskRequest r;
    r.owner = owner;
    r.mono = mono;
    r.dir = Desk();
    r.pictureDir = NIXO_BUILD_PICTURE_DIR;
    r.nixoProgram = std::string(NIXO_BUILD_BIN_DIR) + "/nixo";
    return r;
  }

  std::string root_;
};

// The header bytes a fresh desk must have, written out field by field.
std::vector<std::uint8_t> ExpectedFreshFile(const std::string& scrambledName, bool colour) {
  // One record is 303 bytes, and a fresh file is the header record alone. Bytes not set below must
  // be zero, so the comparison covers reserved space as well.
  std::vector<std::uint8_t> b(303, 0);
  b[8] = 1;  // LastRecord 1
  for (int i = 10; i < 50; ++i) b[i] = ' ';    // both passwords empty
  for (int i = 60; i < 115; ++i) b[i] = ' ';   // NoticeWhere, NoticeReturn
  for (int i = 0; i < 30; ++i) {
    // The name is padded with plain blanks to its 30 bytes; the padding is not shifted as the
    // name's characters are.
    b[160 + i] = i < static_cast<int>(scrambledName.size()) ? scrambledName[i] : ' ';
  }
  // Two bytes of FF are -1 as a 16-bit number; a monochrome desk keeps the zeros.
  if (colour) b[208] = b[209] = 0xFF;  // ColorDisplay -1
  return b;
}

TEST_F(SetupTest, FreshDataFileByteByByte) {
  for (bool mono : {false, true}) {
    SCOPED_TRACE(mono ? "monochrome" : "colour");
    std::ostringstream notes;
    EXPECT_EQ(SetUpDesk(Request("Ann Smith", mono), notes), DeskResult::kCreated);
    // "Ann Smith" shifted up by one, character by character.
    EXPECT_EQ(ReadBytes(Desk() + "/NIXO.DB"), ExpectedFreshFile("Boo!Tnjui", !mono));
    // Without this the second round would find a data file and answer kKept instead of making a
    // new one.
    fs::remove_all(Desk());
  }
}

TEST_F(SetupTest, ModesHoldWhateverTheUmask) {
  // Mask 0 takes no permission away and 077 takes all from group and others, so the modes below
  // come out right in both rounds only if set-up fixes them itself.
  for (mode_t mask : {mode_t{0}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    // The mask belongs to the whole process, so it is put back right after the call, before any
    // check or later test creates a file.
    const mode_t old = ::umask(mask);
    std::ostringstream notes;
    SetUpDesk(Request("Ann"), notes);
    ::umask(old);
    EXPECT_EQ(ModeOf(Desk()), 0700u);
    EXPECT_EQ(ModeOf(Desk() + "/NIXO.DB"), 0600u);
    for (const char* pic : {"NIXO-C0.SCR", "NIXO-M1.SCR", "NIXO-C4.SCR"}) {
      EXPECT_EQ(ModeOf(Desk() + "/" + pic), 0644u) << pic;
    }
    fs::remove_all(Desk());
  }
}

TEST_F(SetupTest, LinksTheProgramAndWritesAllTenPictures) {
  std::ostringstream notes;
  SetUpDesk(Request("Ann"), notes);
  EXPECT_TRUE(fs::is_symlink(Desk() + "/NIXO.EXE"));
  // The link must hold the path just as the request gave it; read_symlink returns that text
  // without following it.
  EXPECT_EQ(fs::read_symlink(Desk() + "/NIXO.EXE").string(), std::string(NIXO_BUILD_BIN_DIR) + "/nixo");
  for (int n = 0; n <= 4; ++n) {
    for (bool colour : {true, false}) {
      // Dropping the first character of PictureName leaves the bare file name, such as
      // NIXO-C0.SCR.
      const std::string name = PictureName(n, colour).substr(1);
      const std::vector<std::uint8_t> built = ReadBytes(std::string(NIXO_BUILD_PICTURE_DIR) + "/" + name);
      const std::vector<std::uint8_t> written = ReadBytes(Desk() + "/" + name);
      ASSERT_EQ(written.size(), 4007u) << name;
      // Only picture 1 carries the name; the others are the built ones.
      if (n != 1) EXPECT_EQ(written, built) << name;
      else EXPECT_EQ(std::vector<std::uint8_t>(written.begin(), written.begin() + 7),
                     std::vector<std::uint8_t>(built.begin(), built.begin() + 7));
    }
  }
  // Setting up again replaces the link rather than failing on it.
  EXPECT_EQ(SetUpDesk(Request("Ann"), notes), DeskResult::kKept);
  EXPECT_TRUE(fs::is_symlink(Desk() + "/NIXO.EXE"));
}

TEST_F(SetupTest, OwnersNameCentredOnTheMainScreensNamePlate) {
  struct Case {
    // typed is UTF-8 as it comes from the command line; stored is the same name with blanks
    // trimmed and one code page 437 byte for each character.
    std::string typed, stored;
    int column;
  };
  // The column is (80 - length) / 2 + 1 with the length of the stored form. The third name has 12
  // characters, so 34 + 1 = 35; counting its 15 bytes of UTF-8 would give 33. The longest name
  // allowed, 30 characters, starts at 32 - 7 + 1 = 26.
  const std::vector<Case> cases = {
      {"Ann Smith", "Ann Smith", 36},  // (80 - 9) / 2 + 1
      {"Bo", "Bo", 40},
      {"Zoë Ångström", "Zo\x89 \x8Fngstr\x94m", 35},
      {"  Padded  ", "Padded", 38},  // blanks around a name are not part of it
      {std::string(30, 'W'), std::string(30, 'W'), 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::ostringstream notes;
    SetUpDesk(Request(c.typed), notes);
    EXPECT_EQ(OwnerNameColumn(c.stored), c.column);
    for (bool colour : {true, false}) {
      const std::string name = PictureName(1, colour).substr(1);
      const TextScreen built = LoadPicture(std::string(NIXO_BUILD_PICTURE_DIR) + "/" + name);
      const TextScreen desk = LoadPicture(Desk() + "/" + name);
      // The wanted row is the built one with the name laid over it, so anything else that changed
      // in the row shows up as well.
      std::string expectedRow = built.RowText(1);
      expectedRow.replace(static_cast<std::size_t>(c.column - 1), c.stored.size(), c.stored);
      EXPECT_EQ(desk.RowText(1), expectedRow) << name;
      // Only characters are written: the name takes the colours the plate already has, in its own
      // cells and around them.
      for (int col = 1; col <= kColumns; ++col) {
        EXPECT_EQ(desk.Attribute(1, col), built.Attribute(1, col)) << name << " column " << col;
      }
      for (int row = 2; row <= kRows; ++row) EXPECT_EQ(desk.RowText(row), built.RowText(row));
    }
    // The data file stores the same name NIXO will show.
    HeaderRecord h;
    const std::vector<std::uint8_t> file = ReadBytes(Desk() + "/NIXO.DB");
    std::copy(file.begin(), file.begin() + 303, h.bytes.begin());
    // The stored name is shifted back first and trimmed afterwards; it must equal the bytes drawn
    // on the picture, or the two would show different owners.
    EXPECT_EQ(TrimRight(TextScrambler::Unscramble(h.OwnerName())), c.stored);
    fs::remove_all(Desk());
  }
}

TEST_F(SetupTest, RefusedNamesWriteNothing) {
  // Each name comes with a piece of the message it must cause. The limit is tested from just
  // above, 31 characters against the 30 bytes of the field, and characters that code page 437 has
  // but the data file cannot hold get a message of their own.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "empty"},
      {"    ", "empty"},
      {std::string(31, 'A'), "31 characters"},
      {"Ann\tSmith", "control character"},
      {"Ann\x7F", "control character"},
      {"Ann\xC2\x85", "control character"},  // U+0085, a C1 control
      {"\xE4\xB8\xAD Li", "code page 437"},    // U+4E2D
      {"\xE2\x98\xBA Ann", "cannot store"},    // the glyph of byte 1
      {"Ann\xC2\xA0", "cannot store"},         // no-break space, byte 255
      {"Ann\xC3", "UTF-8"},
  };
  for (const auto& [name, why] : cases) {
    SCOPED_TRACE(name);
    std::ostringstream notes;
    try {
      SetUpDesk(Request(name), notes);
      ADD_FAILURE() << "accepted";
    } catch (const Fault& e) {
      EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
      EXPECT_EQ(e.kind, FaultKind::kRequest);
    }
    // The name is checked before the folder is made, so a refused request leaves no empty desk
    // behind.
    EXPECT_FALSE(fs::exists(Desk()));
  }
}

TEST_F(SetupTest, NeverOverwritesADataFileInAnyLetterCase) {
  // Linux tells these names apart, so looking for NIXO.DB alone would miss the other two and put a
  // second data file beside the old one.
  for (const char* existing : {"NIXO.DB", "NIXO.db", "nixo.db"}) {
    SCOPED_TRACE(existing);
    fs::create_directory(Desk());
    // A desk in use: another owner, a message, a byte of reserved space set.
    std::vector<std::uint8_t> data = ExpectedFreshFile(TextScrambler::Scramble("Old Owner"), true);
    // LastRecord is 2 to fit the two records of 303 bytes the file is given below.
    data[8] = 2;
    data[300] = 0x5A;
    data.resize(2 * 303, 'x');
    WriteBytes(Desk() + "/" + existing, data);

    std::ostringstream notes;
    EXPECT_EQ(SetUpDesk(Request("New Owner"), notes), DeskResult::kKept);
    EXPECT_EQ(ReadBytes(Desk() + "/" + existing), data);
    // Names are folded to upper case before counting, so a new NIXO.DB beside an old nixo.db would
    // make 2.
    int dataFiles = 0;
    for (const auto& e : fs::directory_iterator(Desk())) {
      std::string n = e.path().filename().string();
      for (char& ch : n) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      dataFiles += n == "NIXO.DB";
    }
    EXPECT_EQ(dataFiles, 1);
    EXPECT_NE(notes.str().find("kept"), std::string::npos) << notes.str();
    // The main screen's picture shows the owner the data file has.
    EXPECT_EQ(LoadPicture(Desk() + "/NIXO-C1.SCR").RowText(1).substr(35, 9), "Old Owner");
    fs::remove_all(Desk());
  }
}

// The data file is its owner's affair: set-up reads the owner's name from
// it and keeps it as it is, even where NIXO would refuse it at start-up.
TEST_F(SetupTest, KeepsADataFileNixoWouldRefuseAsItIs) {
  struct Case {
    const char* what;
    int lastRecord;
    mode_t mode;
  };
  // The file made below holds two records, so 0 is under the lowest count a fresh file has and 9
  // points past the end. The first case has a fitting count but a mode open to others.
  const std::vector<Case> cases = {
      {"group and others may write it", 2, 0666},
      {"LastRecord 0", 0, 0600},
      {"LastRecord past the end", 9, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directory(Desk());
    ::chmod(Desk().c_str(), 0700);
    std::vector<std::uint8_t> data = ExpectedFreshFile(TextScrambler::Scramble("Old Owner"), true);
    data[8] = static_cast<std::uint8_t>(c.lastRecord);
    data.resize(2 * 303, 'x');
    WriteBytes(Desk() + "/NIXO.DB", data);
    ::chmod((Desk() + "/NIXO.DB").c_str(), c.mode);

    std::ostringstream notes;
    EXPECT_EQ(SetUpDesk(Request("New Owner"), notes), DeskResult::kKept);
    EXPECT_EQ(ReadBytes(Desk() + "/NIXO.DB"), data);
    // Not even the mode is tightened: 0666 stays 0666, unlike the mode of a desk folder, which
    // set-up does change.
    EXPECT_EQ(ModeOf(Desk() + "/NIXO.DB"), c.mode);
    EXPECT_NE(notes.str().find(Desk() + "/NIXO.DB already exists; it is kept as it is"),
              std::string::npos)
        << notes.str();
    EXPECT_EQ(LoadPicture(Desk() + "/NIXO-C1.SCR").RowText(1).substr(35, 9), "Old Owner");
    fs::remove_all(Desk());
  }
}

TEST_F(SetupTest, MissingPicturesAreRefusedBeforeAnythingIsWritten) {
  // The pictures are read before the desk is made. The message names NIXO-C0.SCR, one of the ten
  // files the folder lacks, and the desk folder must not exist afterwards.
  DeskRequest r = Request("Ann");
  r.pictureDir = root_ + "/no-pictures";
  std::ostringstream notes;
  try {
    SetUpDesk(r, notes);
    ADD_FAILURE() << "accepted";
  } catch (const Fault& e) {
    EXPECT_NE(std::string(e.what()).find("NIXO-C0.SCR"), std::string::npos) << e.what();
    EXPECT_EQ(e.kind, FaultKind::kPicture);
  }
  EXPECT_FALSE(fs::exists(Desk()));
}

// --- files and folders that others could have planted or opened ------------

TEST_F(SetupTest, ALinkPlantedAtATemporaryNameIsRemovedNotFollowed) {
  // Files are written under a name ending in .part first. A link already at such a name would lead
  // the writing elsewhere if it were opened as it is, so the data file, a colour picture and a
  // monochrome one are each tried.
  for (const char* part : {"NIXO.DB.part", "NIXO-C1.SCR.part", "NIXO-M4.SCR.part"}) {
    SCOPED_TRACE(part);
    const std::string victim = root_ + "/victim";
    // Known bytes and a known mode, so both writing through the link and changing the mode through
    // it would be noticed.
    WriteBytes(victim, {'k', 'e', 'e', 'p'});
    ::chmod(victim.c_str(), 0600);
    fs::create_directory(Desk());
    ::chmod(Desk().c_str(), 0700);
    fs::create_symlink(victim, Desk() + "/" + part);

    std::ostringstream notes;
    EXPECT_EQ(SetUpDesk(Request("Ann"), notes), DeskResult::kCreated);
    EXPECT_EQ(ReadBytes(victim), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(ModeOf(victim), 0600u);
    // The finished files have their full sizes, 303 and 4007 bytes, so the leftover link was
    // replaced and not merely skipped.
    EXPECT_EQ(ReadBytes(Desk() + "/NIXO.DB").size(), 303u);
    EXPECT_EQ(ReadBytes(Desk() + "/NIXO-C1.SCR").size(), 4007u);
    for (const auto& e : fs::directory_iterator(Desk())) {
      EXPECT_NE(e.path().extension(), ".part") << e.path() << " is left behind";
    }
    fs::remove_all(Desk());
  }
}

// A data file that is no data file: refused at once by set-up and by the
// password reset, without reading it (a FIFO would hang, /dev/zero never
// ends) and without changing it.
TEST_F(SetupTest, HostileDataFilesAreRefusedUntouched) {
  struct Case {
    const char* what;
    // A std::function and not a plain pointer, because the link to a data file needs the path of
    // the other file, which its lambda captures.
    std::function<void(const std::string&)> plant;
    const char* why;
    const char* resetWhy = nullptr;  // the store's word, where the reset says it otherwise
  };
  const std::string other = root_ + "/other";
  const std::vector<Case> cases = {
      {"link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }, "symbolic link"},
      {"link to a data file", [&](const std::string& p) { fs::create_symlink(other, p); }, "symbolic link"},
      {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file", "the file is a FIFO"},
      {"directory", [](const std::string& p) { fs::create_directory(p); }, "not a regular file",
       "Is a directory"},
      {"short file", [](const std::string& p) { WriteBytes(p, std::vector<std::uint8_t>(302, ' ')); }, "shorter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // "Puifs" is "Other" shifted up by one. The file is a valid data file, so the link to it is
    // refused for being a link and not for what it leads to.
    const std::vector<std::uint8_t> otherBytes = ExpectedFreshFile("Puifs", true);
    WriteBytes(other, otherBytes);
    fs::create_directory(Desk());
    ::chmod(Desk().c_str(), 0700);
    c.plant(Desk() + "/NIXO.DB");
    // symlink_status neither follows a link nor opens a FIFO, so looking at the entry cannot hang
    // and tells a link from its target.
    const auto before = fs::symlink_status(Desk() + "/NIXO.DB").type();

    // Run 0 is the set-up, run 1 the password reset, both on the same entry; that the second finds
    // it still there also shows that the first left it alone.
    for (int run = 0; run < 2; ++run) {
      std::ostringstream notes;
      try {
        if (run == 0) SetUpDesk(Request("Ann"), notes);
        else ResetPasswords(Desk());
        ADD_FAILURE() << "accepted";
      } catch (const Fault& e) {
        const char* why = run == 1 && c.resetWhy != nullptr ? c.resetWhy : c.why;
        EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
      }
    }
    EXPECT_EQ(fs::symlink_status(Desk() + "/NIXO.DB").type(), before);
    EXPECT_EQ(ReadBytes(other), otherBytes);
    // The data file is judged before any picture is written, so a refusal does not leave a desk
    // half brought up to date.
    EXPECT_FALSE(fs::exists(Desk() + "/NIXO-C0.SCR"));
    fs::remove_all(Desk());
  }
}

TEST_F(SetupTest, FoldersAreTheOwnersAlone) {
  struct Case {
    const char* what;
    std::string dir;
    mode_t existing;  // 0: not there yet
    std::string note;
  };
  const std::vector<Case> cases = {
      {"made with its parents", Desk() + "/a/b", 0, ""},
      {"open folder tightened", Desk(), 0777, "had mode 0777"},
      {"group-writable folder tightened", Desk(), 0770, "had mode 0770"},
      {"private folder kept", Desk(), 0700, ""},
  };
  // With no mask, the mode 0700 checked below can come only from set-up itself, also for the
  // parent folders it makes on the way.
  const mode_t old = ::umask(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.existing != 0) {
      fs::create_directory(c.dir);
      ::chmod(c.dir.c_str(), c.existing);
    }
    DeskRequest r = Request("Ann");
    r.dir = c.dir;
    std::ostringstream notes;
    EXPECT_EQ(SetUpDesk(r, notes), DeskResult::kCreated);
    // Walks up from the desk to Desk() and stops when the path gets shorter than that. For the
    // first case it checks /desk/a/b, /desk/a and /desk, and for the others the one folder.
    for (std::string d = c.dir; d.size() >= Desk().size(); d = fs::path(d).parent_path().string()) {
      EXPECT_EQ(ModeOf(d), 0700u) << d;
    }
    // A folder that was private or newly made must cause no note about modes; one that was
    // tightened must be reported with the mode it had.
    if (c.note.empty()) EXPECT_EQ(notes.str().find("mode"), std::string::npos) << notes.str();
    else EXPECT_NE(notes.str().find(c.note), std::string::npos) << notes.str();
    fs::remove_all(Desk());
  }
  ::umask(old);

  // A folder others share is not taken from them.
  fs::create_directory(Desk());
  ::chmod(Desk().c_str(), 01777);
  std::ostringstream notes;
  // The sticky bit with writing open to all marks a folder shared on purpose, as /tmp is. It is
  // refused with its mode unchanged, where 0777 without that bit is tightened.
  EXPECT_THROW(SetUpDesk(Request("Ann"), notes), Fault);
  EXPECT_EQ(ModeOf(Desk()), 01777u);
  EXPECT_FALSE(fs::exists(Desk() + "/NIXO.DB"));
}

TEST_F(SetupTest, ResetPasswordsClearsThemAndTheFailureLogOnly) {
  fs::create_directory(Desk());
  ::chmod(Desk().c_str(), 0700);
  // A desk in use: passwords, a lockout, a notice, messages, reserved bytes.
  std::vector<std::uint8_t> file(4 * 303);
  // A pattern that differs from byte to byte, so that a changed, moved or cleared byte anywhere in
  // the four records is noticed.
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 7 + 3);
  HeaderRecord h;
  std::copy(file.begin(), file.begin() + 303, h.bytes.begin());
  // The count must fit the file: four records of 303 bytes. The setters then put valid values over
  // the pattern in the fields that the reset deals with.
  h.SetLastRecord(4);
  h.SetPrimaryPassword("AbcdefgHIJKLMNOPQRST");
  h.SetAlternatePassword("AzyxwvuABCDEFGHIJKLM");
  h.SetAccessFailed(true);
  h.SetPrevFailureTime(45000.5);
  h.SetLastFailureTime(45000.6);
  std::copy(h.bytes.begin(), h.bytes.end(), file.begin());
  // The name is in small letters, so the reset has to find the data file in whatever letter case
  // it has.
  WriteBytes(Desk() + "/nixo.db", file);

  std::vector<std::uint8_t> expected = file;
  // The wanted header is built from the old one with the same setters: two empty passwords, no
  // lockout and two failure times of 0. The notice, the count and the messages stay as they were.
  HeaderRecord e = h;
  e.SetPrimaryPassword("");
  e.SetAlternatePassword("");
  e.SetAccessFailed(false);
  e.SetPrevFailureTime(0);
  e.SetLastFailureTime(0);
  std::copy(e.bytes.begin(), e.bytes.end(), expected.begin());

  {
    // Refused while NIXO holds the desk.
    InstanceLock nixoRunning(Desk());
    try {
      ResetPasswords(Desk());
      ADD_FAILURE() << "reset while NIXO runs";
    } catch (const Fault& err) {
      EXPECT_NE(std::string(err.what()).find(" is in use by another process"), std::string::npos)
          << err.what();
      EXPECT_NE(std::string(err.what()).find("; end it, then reset the passwords"), std::string::npos)
          << err.what();
      EXPECT_EQ(err.kind, FaultKind::kInUse);
    }
    // The lock is asked for before anything is written, so a refused reset leaves every byte in
    // place.
    EXPECT_EQ(ReadBytes(Desk() + "/nixo.db"), file);
  }
  // The lock above ended with its block, so the same call now goes through.
  ResetPasswords(Desk());
  EXPECT_EQ(ReadBytes(Desk() + "/nixo.db"), expected);
}

// Anyone who may write to a folder on the desk's path could move the desk
// away and put another in its place: such a desk is neither made nor reset.
TEST_F(SetupTest, ADeskInAFolderOthersMayWriteIsRefusedUntouched) {
  const std::string open = root_ + "/open";
  fs::create_directory(open);
  ::chmod(open.c_str(), 0777);
  // The message names the folder at fault, not the desk, together with the command that cures it;
  // what() puts the desk's path in front.
  const std::string problem = "group or others may write to the folder " + open +
                              "; make it yours alone: chmod go-w " + open;
  DeskRequest r = Request("Ann");
  // Two levels below the open folder, neither of them there yet, so the check has to climb past
  // folders that do not exist to the one that does.
  r.dir = open + "/desk/inner";
  std::ostringstream notes;
  try {
    SetUpDesk(r, notes);
    ADD_FAILURE() << "set up";
  } catch (const Fault& e) {
    EXPECT_EQ(std::string(e.what()), r.dir + ": " + problem);
    EXPECT_EQ(e.kind, FaultKind::kUntrusted);
  }
  // The upper of the two levels is tested: had set-up begun making folders before its check, this
  // one would be there.
  EXPECT_FALSE(fs::exists(open + "/desk"));

  // Made before the folder was opened, it is not reset either.
  ::chmod(open.c_str(), 0755);
  // The folder is closed to others at this point, so the desk can be made; opening it again
  // afterwards leaves a complete desk in a place that is refused.
  r.dir = open + "/desk";
  SetUpDesk(r, notes);
  const std::vector<std::uint8_t> before = ReadBytes(r.dir + "/NIXO.DB");
  ::chmod(open.c_str(), 0777);
  try {
    ResetPasswords(r.dir);
    ADD_FAILURE() << "reset";
  } catch (const Fault& e) {
    EXPECT_EQ(std::string(e.what()), r.dir + ": " + problem);
  }
  // No lock file either: the path is checked before the lock is taken, since taking it would
  // already write to the desk.
  EXPECT_FALSE(fs::exists(r.dir + "/NIXO.LCK"));
  EXPECT_EQ(ReadBytes(r.dir + "/NIXO.DB"), before);
}

// Root working on a user's desk leaves every file there the user's: the
// lock file, the pictures written anew, the program's link.
TEST_F(SetupTest, RootOnAUsersDeskLeavesEveryFileTheUsers) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root and a second user";
  constexpr uid_t kNobody = 65534;
  std::ostringstream notes;
  SetUpDesk(Request("Ann"), notes);
  // The folder and everything in it change hands, which makes the desk look as if that user had
  // set it up.
  ASSERT_EQ(::chown(Desk().c_str(), kNobody, kNobody), 0);
  for (const auto& e : fs::directory_iterator(Desk())) {
    // lchown changes the link NIXO.EXE itself; chown would follow it and give away the built
    // program.
    ASSERT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0);
  }

  // The reset makes the lock file, and the second set-up writes the pictures and the link anew.
  // Files made by root belong to root unless they are handed over, so both calls are needed to
  // cover all of them.
  ResetPasswords(Desk());
  EXPECT_EQ(SetUpDesk(Request("Ann"), notes), DeskResult::kKept);

  std::vector<std::string> seen;
  for (const auto& e : fs::directory_iterator(Desk())) {
    // lstat again for the link's sake: its own owner counts, not that of the program it points to.
    struct stat st{};
    ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
    seen.push_back(e.path().filename().string());
    EXPECT_EQ(st.st_uid, kNobody) << seen.back();
    EXPECT_EQ(st.st_gid, kNobody) << seen.back();
  }
  EXPECT_EQ(seen.size(), 13u);  // the data file, ten pictures, the link and the lock file
}

// --- the program itself -----------------------------------------------------

struct RunResult {
  // The exit status, or -1 when the shell did not end normally, which matches none of the statuses
  // the tests expect.
  int status;
  std::string out, err;
};

// Inside single quotes the shell takes everything as it is except the quote itself, which is
// written by closing, adding an escaped quote and opening again: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs nixo-setup in `scratch` with no terminal: standard input from
// /dev/null, the outputs into files.
RunResult RunSetup(const std::vector<std::string>& args, const std::string& scratch) {
  // A run that would hang (a FIFO waited on) ends as a failure, not a stuck test.
  std::string cmd = "cd " + Quote(scratch) + " && timeout 60 " + Quote(NIXO_SETUP_PROGRAM);
  for (const std::string& a : args) cmd += " " + Quote(a);
  // Each run overwrites the same two files, so their texts are read into the result before the
  // next run can start.
  cmd += " </dev/null >" + Quote(scratch + "/out") + " 2>" + Quote(scratch + "/err");
  // std::system returns a wait status that has to be taken apart. The shell passes on the status
  // of its last command, and timeout passes on the program's own unless the time ran out.
  const int raw = std::system(cmd.c_str());
  auto text = [](const std::string& p) {
    std::vector<std::uint8_t> b = ReadBytes(p);
    return std::string(b.begin(), b.end());
  };
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text(scratch + "/out"), text(scratch + "/err")};
}

TEST_F(SetupTest, ProgramSetsUpADeskAndLinksTheNixoBesideIt) {
  const RunResult r = RunSetup({"--owner", "Ann Smith", Desk()}, root_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(Desk() + "/NIXO.DB"), ExpectedFreshFile("Boo!Tnjui", true));
  // No terminal to ask on: the password stays empty, and it says so.
  EXPECT_NE(r.err.find("no terminal"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("anyone at the desk can read the messages"), std::string::npos) << r.err;
  // No option names the program to link: nixo-setup takes the nixo from the folder it lies in
  // itself.
  const fs::path program = fs::path(NIXO_SETUP_PROGRAM).parent_path() / "nixo";
  EXPECT_EQ(fs::read_symlink(Desk() + "/NIXO.EXE"), program);

  // The second run asks for monochrome, yet the data file must still be the colour one: a kept
  // file is not changed. With no new file there is no password to set, so no word about one may
  // appear.
  const RunResult again = RunSetup({"--owner", "Ann Smith", "--mono", Desk()}, root_);
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.err.find("kept"), std::string::npos) << again.err;
  EXPECT_EQ(again.err.find("password"), std::string::npos) << again.err;
  EXPECT_EQ(ReadBytes(Desk() + "/NIXO.DB"), ExpectedFreshFile("Boo!Tnjui", true));
}

TEST_F(SetupTest, ProgramRefusesWithAMessageAndNonZeroStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string why;
  };
  // Status 2 is for a command line that cannot be understood, 1 for one that is clear but whose
  // request is refused. The backslash case spells a name that would be one odd file on Linux, and
  // the last check in the loop makes sure it was not created.
  const std::vector<Case> cases = {
      {{"--owner", std::string(31, 'A'), Desk()}, 1, "31 characters"},
      {{"--owner", "Ann"}, 2, "directory is missing"},
      {{Desk()}, 2, "owner's name is missing"},
      {{"--owner", "Ann", "--colour", Desk()}, 2, "unknown option --colour\nusage: nixo-setup"},
      {{"--owner", "Ann", "-d"}, 2, "unknown option -d"},
      {{"--owner", "Ann", Desk() + "\\sub"}, 1, "backslash"},
      {{"--reset-passwords", "--owner", "Ann", Desk()}, 2, "nothing else"},
      {{"--reset-passwords", Desk()}, 1, "not a desk"},
      {{"--show", root_ + "/missing.SCR"}, 1, "missing.SCR"},
  };
  for (const Case& c : cases) {
    // args is never empty in these cases, so front and back are there to be read.
    SCOPED_TRACE(c.args.front() + " ... " + c.args.back());
    const RunResult r = RunSetup(c.args, root_);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.rfind("nixo-setup: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(Desk()));
    EXPECT_FALSE(fs::exists(Desk() + "\\sub"));
  }
}

// Started in a folder too deep for its path to be had, below a folder
// others may write to: the relative desk is refused before anything is
// made, as the same desk is from a short path.
TEST_F(SetupTest, ProgramRefusesARelativeDeskFromAFolderTooDeepToName) {
  // The folder cannot be reached by a path, so RunSetup with its "cd" is of no use here. The test
  // holds an open descriptor of it and lets a child process change to it with fchdir.
  const testing::DeepFolder deep(root_, 0777);
  ASSERT_TRUE(deep.ok());
  const std::string out = root_ + "/out", err = root_ + "/err";
  const pid_t child = ::fork();
  if (child == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The three standard streams are replaced as RunSetup does it, and the change of folder comes
    // last; out and err are full paths and do not depend on it.
    if (in < 0 || o < 0 || e < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 ||
        ::fchdir(deep.fd()) != 0) {
      ::_exit(126);
    }
    ::execl(NIXO_SETUP_PROGRAM, "nixo-setup", "--owner", "Ann", "desk", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // _exit ends the child without running the test program's own clean-up. Its statuses 126 and 127
  // mark a failed preparation or a failed start and cannot be taken for the status 1 expected
  // below.
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const std::vector<std::uint8_t> said = ReadBytes(err);
  const std::string text(said.begin(), said.end());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << " " << text;
  EXPECT_NE(text.find("nixo-setup: desk: cannot tell the current folder's path (it is longer than 4096 "
                      "bytes), so the relative path desk cannot be checked; give its full path"),
            std::string::npos)
      << text;
  EXPECT_TRUE(ReadBytes(out).empty());
  struct stat st{};
  // The lookup goes through the descriptor, for want of a path, and must fail. Not following links
  // means that even a dangling link named "desk" would count as something made.
  EXPECT_NE(::fstatat(deep.fd(), "desk", &st, AT_SYMLINK_NOFOLLOW), 0);
}

TEST_F(SetupTest, ProgramAnswersHelpVersionAndEndOfOptions) {
  const RunResult help = RunSetup({"--help"}, root_);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // Help that was asked for goes to standard output with status 0, while the usage shown after a
  // mistake goes to the error output.
  for (const char* form : {"--owner NAME [--mono] [--] DIR", "--reset-passwords", "--show", "--version"}) {
    EXPECT_NE(help.out.find(form), std::string::npos) << form;
  }
  const RunResult version = RunSetup({"--version"}, root_);
  EXPECT_EQ(version.status, 0);
  // NIXO_VERSION is a string literal, which the compiler joins to its neighbours.
  EXPECT_EQ(version.out, "nixo-setup " NIXO_VERSION "\n");

  // After "--" a name that begins with "-" is the directory.
  const RunResult dashed = RunSetup({"--owner", "Ann", "--", "-d"}, root_);
  // The directory is relative, and RunSetup changes to root_ first, so the desk is found at
  // root_/-d.
  EXPECT_EQ(dashed.status, 0) << dashed.err;
  EXPECT_TRUE(fs::is_regular_file(root_ + "/-d/NIXO.DB"));
}

TEST_F(SetupTest, ProgramTellsTheNameItStoredAndAHintThatPastes) {
  // A blank, a single quote, double quotes and a dollar sign together: written without quoting,
  // the hint would be split into words or have $HOME replaced.
  const std::string dir = root_ + "/it's a \"desk\" $HOME";
  const RunResult r = RunSetup({"--owner", "  Zoë  ", dir}, root_);
  ASSERT_EQ(r.status, 0) << r.err;
  // The name is shown as it was stored, without the blanks typed around it, but turned back from
  // code page 437 to UTF-8 for the terminal.
  EXPECT_NE(r.out.find("the desk of \"Zoë\" is set up"), std::string::npos) << r.out;
  const std::string program = (fs::path(NIXO_SETUP_PROGRAM).parent_path() / "nixo").string();
  EXPECT_NE(r.out.find("\nStart it with: NIXO=" + ShellQuoted(dir) + " " + ShellQuoted(program) + "\n"),
            std::string::npos) << r.out;
}

TEST_F(SetupTest, ShellQuotedTextsComeBackFromTheShellUnchanged) {
  for (const char* text : {"/plain/desk-1.2", "two words", "it's", "\"$HOME\" `x` \\ *", "", "~", "a\nb"}) {
    SCOPED_TRACE(text);
    // printf %s adds no newline, so the file holds exactly what the shell made of the word, down
    // to a text that is empty or holds a newline itself.
    const std::string cmd = "printf %s " + ShellQuoted(text) + " >" + Quote(root_ + "/echo");
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::vector<std::uint8_t> back = ReadBytes(root_ + "/echo");
    EXPECT_EQ(std::string(back.begin(), back.end()), std::string(text));
  }
  // A word with nothing special in it stays bare, which keeps ordinary hints easy to read.
  EXPECT_EQ(ShellQuoted("/plain/desk-1.2"), "/plain/desk-1.2");
}

// No byte that drives a terminal: printable ASCII and UTF-8 letters alone.
bool Shows(const std::string& text) { return Visible(text) == text; }

TEST_F(SetupTest, PasteableWordsHoldNoControlAndComeBackFromBashUnchanged) {
  // Without control characters the word takes plain single quotes or none; with them it takes
  // bash's $'...' form. Octal escapes there have three digits, so byte 1 followed by "7" gives
  // \0017, which bash reads as \001 and then 7. The split literals in the input keep C++ from
  // reading that digit into its own hex escape.
  const struct {
    std::string text, word;  // word "" when it is not checked byte for byte
  } cases[] = {
      {"/plain/desk-1.2", "/plain/desk-1.2"},
      {"it's \"$HOME\" `x`", "'it'\\''s \"$HOME\" `x`'"},
      {"n\nl\033[31m", "$'n\\nl\\033[31m'"},
      {"it's a\\b\tc\r", "$'it\\'s a\\\\b\\tc\\r'"},
      {"Zo\xc3\xab\x7f", "$'Zo\xc3\xab\\177'"},
      {"c1 \xc2\x9b" "2J, no UTF-8 \xff\xfe", ""},
      {"\x01" "7\x02" "00", "$'\\0017\\00200'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Visible(c.text));
    // Three things are wanted of every word: it shows no control, it has the expected spelling
    // where one is given, and bash turns it back into the very bytes.
    const std::string word = PasteableWord(c.text);
    EXPECT_TRUE(Shows(word)) << Visible(word);
    if (!c.word.empty()) {
      EXPECT_EQ(word, c.word);
    }
    EXPECT_EQ(BashEcho(word), c.text) << word;
  }
}

// A desk whose name would drive the terminal: every line that shows it
// escapes it, and the hint still pastes into bash as the very path.
TEST_F(SetupTest, ProgramLinesEscapeTheControlsOfAPath) {
  // The name holds a newline and the start of a colour sequence, the two things that could break a
  // line or change the terminal.
  const std::string dir = root_ + "/n\nl\033[31m";
  const RunResult made = RunSetup({"--owner", "Ann", dir}, root_);
  ASSERT_EQ(made.status, 0) << made.err;
  const RunResult kept = RunSetup({"--owner", "Ann", dir}, root_);
  ASSERT_EQ(kept.status, 0) << kept.err;
  const RunResult reset = RunSetup({"--reset-passwords", dir}, root_);
  ASSERT_EQ(reset.status, 0) << reset.err;
  // The path of the data file is given as if it were a desk, which forces an error message that
  // has to show the awkward path too.
  const RunResult refused = RunSetup({"--reset-passwords", dir + "/NIXO.DB"}, root_);
  ASSERT_EQ(refused.status, 1);
  for (const RunResult* r : {&made, &kept, &reset, &refused}) {
    for (const std::string& text : {r->out, r->err}) {
      EXPECT_EQ(text.find('\033'), std::string::npos) << Visible(text);
      // An unescaped path would carry the newline between the two letters; ordinary line ends in
      // the output do not match this.
      EXPECT_EQ(text.find("n\nl"), std::string::npos) << Visible(text);
    }
  }
  // The doubled backslashes are C++ spelling: the text holds a backslash and an n, and a backslash
  // with the octal digits 033.
  const std::string shown = root_ + "/n\\nl\\033[31m";
  EXPECT_NE(made.out.find("is set up in " + shown + "\n"), std::string::npos) << Visible(made.out);
  EXPECT_NE(kept.out.find("the desk in " + shown + " is brought up to date\n"), std::string::npos);
  EXPECT_NE(kept.err.find("note: " + shown + "/NIXO.DB already exists"), std::string::npos);
  EXPECT_NE(reset.out.find("the desk in " + shown + " are empty now"), std::string::npos);
  EXPECT_NE(refused.err.find(shown + "/NIXO.DB"), std::string::npos) << Visible(refused.err);

  const std::string hint = "\nStart it with: NIXO=";
  const std::size_t at = made.out.find(hint);
  ASSERT_NE(at, std::string::npos) << Visible(made.out);
  // Cuts from the end of the hint to the end of the output, less the final newline, so the hint
  // has to be the last line printed.
  const std::string line = made.out.substr(at + hint.size(), made.out.size() - at - hint.size() - 1);
  const std::string program = (fs::path(NIXO_SETUP_PROGRAM).parent_path() / "nixo").string();
  // The path holds no quote and no backslash of its own, so its escaped form for reading is the
  // same as the one inside $'...'.
  EXPECT_EQ(line, "$'" + shown + "' " + ShellQuoted(program));
  // The first word ends at the first blank, as the escaped path has none; bash must turn it back
  // into the directory with its real control characters.
  EXPECT_EQ(BashEcho(line.substr(0, line.find(' '))), dir);
}

TEST_F(SetupTest, ShowRefusesABadPicture) {
  std::vector<std::uint8_t> bad = ReadBytes(std::string(NIXO_BUILD_PICTURE_DIR) + "/NIXO-C1.SCR");
  // A picture begins with FD, so one changed byte at the front is enough to make a complete
  // picture file unacceptable.
  bad[0] = 0xFC;
  WriteBytes(root_ + "/bad.SCR", bad);
  // Longer than any picture: refused without reading it all.
  WriteBytes(root_ + "/long.SCR", std::vector<std::uint8_t>(7 + 65536, 0));
  // A FIFO nobody writes to: refused at once, not waited on.
  ASSERT_EQ(::mkfifo((root_ + "/fifo.SCR").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string why;
  };
  // Each path fails at a different point: its first byte, its length, or the kind of file it is.
  // The length of long.SCR is one byte more than the header plus the 65535 bytes a 16-bit length
  // can name.
  const std::vector<Case> cases = {
      {root_ + "/bad.SCR", "not a picture file"},
      {root_ + "/long.SCR", "longer than any picture"},
      {root_ + "/fifo.SCR", "is a FIFO, not a picture file"},
      {"/dev/zero", "is a character device, not a picture file"},
      {root_, "is a folder, not a picture file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const RunResult r = RunSetup({"--show", c.path}, root_);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.path), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(ShowPicture, StreamsGlyphsAndColoursRowByRow) {
  TextScreen s;
  // The low four bits are the character's colour, the next three the background, and the top bit
  // blinks. 1E is colour 14 on 1; ANSI swaps the places of red and blue, so it becomes 93 on 44.
  s.At(1, 1) = Cell{0xC9, 0x1E};   // "╔" yellow on blue
  s.At(1, 2) = Cell{0xFE, 0xF0};   // "■" blinking black on white
  s.At(25, 80) = Cell{'x', 0x0C};  // bright red on black
  const std::string out = ShowPicture(MakeScreenImage(s, kColourSegment), "t.SCR");
  // Every change of colour starts with 0, which clears the blinking of the second cell before the
  // third. That cell was not set, and comes out as a blank in 37 on 40.
  EXPECT_EQ(out.rfind("\x1b[0;93;44m╔\x1b[0;30;47;5m■\x1b[0;37;40m ", 0), 0u) << out.substr(0, 40);
  // The colours are reset before the newline so that a background does not run on into the rest of
  // the terminal's line, and once more after the last row.
  EXPECT_NE(out.find("\x1b[0;91;40mx\x1b[0m\n\x1b[0m"), std::string::npos);
  std::size_t lines = 0;
  for (char c : out) lines += c == '\n';
  // One newline for each row, with none lost or added for a character that takes several bytes.
  EXPECT_EQ(lines, 25u);
}

}  // namespace
}  // namespace nixo
