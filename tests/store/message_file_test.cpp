#include "store/message_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "failing_steps.h"
#include "store/text_scrambler.h"
#include "temp_desk.h"

namespace nixo {
namespace {

using testing::FreshHeader;
using testing::TempDesk;
using Bytes = std::vector<std::uint8_t>;

// A message record whose every byte tells which record it was made for, so
// that a record written to a wrong place, or mixed with another, shows.
RecordBytes Numbered(int r, char status) {
  MessageRecord m;
  for (int i = 0; i < kRecordSize; ++i) {
    m.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(r * 31 + i * 7);
  }
  m.SetItem(1, TextScrambler::Scramble("Message " + std::to_string(r)));
  m.SetStatus(status);
  return m.bytes;
}

// A header whose reserved bytes are all different and nonzero.
HeaderRecord PatternedHeader(int lastRecord) {
  HeaderRecord h = FreshHeader("Demo Owner", true);
  for (int i = 0; i < kRecordSize; ++i) h.bytes[static_cast<std::size_t>(i)] = 0x80 | (i & 0x7F);
  const HeaderRecord fresh = FreshHeader("Demo Owner", true);
  std::copy(fresh.bytes.begin() + 8, fresh.bytes.begin() + 117, h.bytes.begin() + 8);
  std::copy(fresh.bytes.begin() + 160, fresh.bytes.begin() + 190, h.bytes.begin() + 160);
  std::copy(fresh.bytes.begin() + 192, fresh.bytes.begin() + 210, h.bytes.begin() + 192);
  h.SetLastRecord(static_cast<std::int16_t>(lastRecord));
  return h;
}

void Append(Bytes& file, const RecordBytes& r) { file.insert(file.end(), r.begin(), r.end()); }

Bytes RecordsOf(const Bytes& file, int first, int last) {
  return Bytes(file.begin() + (first - 1) * kRecordSize, file.begin() + last * kRecordSize);
}

// The data file: the header, records 2.. with `statuses` (LastRecord counts
// them all), then `stale` records past LastRecord, then `tail` loose bytes.
Bytes MakeFile(const std::string& statuses, int stale = 0, int tail = 0) {
  const int last = 1 + static_cast<int>(statuses.size());
  Bytes file;
  Append(file, PatternedHeader(last).bytes);
  for (int r = 2; r <= last; ++r) Append(file, Numbered(r, statuses[static_cast<std::size_t>(r - 2)]));
  for (int r = last + 1; r <= last + stale; ++r) Append(file, Numbered(r, 'N'));
  for (int i = 0; i < tail; ++i) file.push_back(static_cast<std::uint8_t>(0xE0 + i));
  return file;
}

std::vector<std::string> DirEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n.rfind("NIXO-", 0) != 0) names.push_back(n);
  }
  return names;
}

// Makes writes past `bytes` in any file fail (EFBIG), as a full disk would.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

struct Opened {
  explicit Opened(const TempDesk& desk) : file(desk.DataDir(), "\\NIXO.DB", &faults) {
    file.Open();
    header = file.ReadHeader();
  }
  // None until a test gives it rules.
  testing::FailingSteps faults;
  MessageFile file;
  HeaderRecord header;
  MessageRecord message;
};

TEST(MessageFileTest, NamesTheFileAsTheSystemDoesAndFindsItWhateverItsCase) {
  TempDesk desk;
  std::filesystem::rename(desk.DataFilePath(), desk.dir() + "/nixo.db");
  MessageFile file(desk.DataDir());
  EXPECT_EQ(file.name(), desk.DataDir() + "\\NIXO.DB");
  ASSERT_TRUE(file.Exists());
  file.Open();
  HeaderRecord h = file.ReadHeader();
  EXPECT_EQ(h.LastRecord(), 1);

  std::filesystem::remove(desk.dir() + "/nixo.db");
  EXPECT_FALSE(file.Exists());
}

TEST(MessageFileTest, MessagesAreReadWrittenAndAddedAtTheirRecords) {
  TempDesk desk;
  desk.SetFileBytes(MakeFile("RN", /*stale=*/1));
  Opened o(desk);
  o.message = o.file.ReadMessage(3);
  EXPECT_EQ(o.message.bytes, Numbered(3, 'N'));

  // A mark rewrites only its own record.
  Bytes before = desk.FileBytes();
  o.file.MarkMessage(3, o.message, kStatusRead);
  EXPECT_EQ(o.message.Status(), kStatusRead);
  before[3 * kRecordSize - 1] = kStatusRead;
  EXPECT_EQ(desk.FileBytes(), before);

  // A new message overwrites the stale record after LastRecord, then the
  // next one makes the file longer.
  o.message.bytes = Numbered(40, 'N');
  o.file.AddMessage(o.header, o.message);
  o.message.bytes = Numbered(41, 'N');
  o.file.AddMessage(o.header, o.message);
  EXPECT_EQ(o.header.LastRecord(), 5);
  EXPECT_EQ(desk.Header().bytes, o.header.bytes);
  EXPECT_EQ(desk.Record(4), Numbered(40, 'N'));
  EXPECT_EQ(desk.Record(5), Numbered(41, 'N'));
  EXPECT_EQ(desk.FileBytes().size(), 5u * kRecordSize);
}

TEST(MessageFileTest, RecordsOutsideTheMessagesAreRefusedAndNothingIsWritten) {
  TempDesk desk;
  desk.SetFileBytes(MakeFile("RN", /*stale=*/1));
  Opened o(desk);
  const Bytes before = desk.FileBytes();
  for (int n : {-1, 0, 1, 4, 5}) {
    SCOPED_TRACE(n);
    EXPECT_THROW(o.file.ReadMessage(n), Fault);
    EXPECT_THROW(o.file.MarkMessage(n, o.message, kStatusDeleted), Fault);
  }
  // Writing may reach one past the file's end, but never the header and
  // never leave a gap.
  for (int n : {0, 1, 6, 40000}) {
    SCOPED_TRACE(n);
    EXPECT_THROW(o.file.WriteMessage(n, o.message), Fault);
  }
  EXPECT_EQ(desk.FileBytes(), before);
  try {
    o.message = o.file.ReadMessage(4);
  } catch (const Fault& e) {
    EXPECT_STREQ(e.what(), (desk.DataDir() +
                            "/NIXO.DB: record 4 is not a message (messages are records 2 to 3)")
                               .c_str());
  }
}

TEST(MessageFileTest, DamagedFilesAreRefusedWithTheirFaultAndLeftAsTheyAre) {
  auto withLastRecord = [](int last, int records) {
    Bytes file = MakeFile(std::string(static_cast<std::size_t>(records - 1), 'N'));
    HeaderRecord h = PatternedHeader(last);
    std::copy(h.bytes.begin(), h.bytes.end(), file.begin());
    return file;
  };
  Bytes shortByHalf = MakeFile("NN");
  shortByHalf.resize(shortByHalf.size() - 150);
  struct Case {
    std::string name;
    Bytes bytes;
    std::string error;
  } cases[] = {
      {"empty", {}, "the file is shorter than one record (0 bytes)"},
      {"1 byte", Bytes(1, 0x01), "the file is shorter than one record (1 bytes)"},
      {"302 bytes", Bytes(302, 0x01), "the file is shorter than one record (302 bytes)"},
      {"LastRecord 0", withLastRecord(0, 1), "LastRecord is 0, below 1"},
      {"LastRecord -5", withLastRecord(-5, 3), "LastRecord is -5, below 1"},
      {"LastRecord 32767, 3 records", withLastRecord(32767, 3),
       "LastRecord is 32767, past the end of the file (3 records)"},
      {"last record cut short", shortByHalf, "LastRecord is 3, past the end of the file (2 records)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDesk desk;
    desk.SetFileBytes(c.bytes);
    MessageFile file(desk.DataDir());
    file.Open();
    HeaderRecord h = PatternedHeader(7);
    const HeaderRecord untouched = h;
    try {
      h = file.ReadHeader();
      ADD_FAILURE() << "no error";
    } catch (const Fault& e) {
      EXPECT_EQ(std::string(e.what()), desk.DataDir() + "/NIXO.DB: " + c.error);
    }
    EXPECT_EQ(h.bytes, untouched.bytes);
    EXPECT_EQ(desk.FileBytes(), c.bytes);
  }
}

// The installer keeps a data file it finds as its owner left it, and needs
// no more of it than record 1: what the store would refuse it reads, what
// is no data file at all it is told of, unread and untouched.
TEST(MessageFileKept, ReadKeptHeaderAsksOnlyForAPlainFileOfOneRecord) {
  auto withLastRecord = [](int last) {
    Bytes file = MakeFile("N");
    const HeaderRecord h = PatternedHeader(last);
    std::copy(h.bytes.begin(), h.bytes.end(), file.begin());
    return file;
  };
  struct Case {
    const char* what;
    const char* name;  // where the data file is planted
    std::function<void(const std::string& path, const Bytes& bytes)> plant;
    Bytes bytes;
    PlainFileFault fault;
  };
  auto file = [](mode_t mode) {
    return [mode](const std::string& p, const Bytes& b) {
      std::FILE* f = std::fopen(p.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(b.data(), 1, b.size(), f);
      std::fclose(f);
      ::chmod(p.c_str(), mode);
    };
  };
  const std::vector<Case> cases = {
      {"group and others may write it", "NIXO.DB", file(0666), MakeFile("NR"),
       PlainFileFault::kNone},
      {"LastRecord 0", "NIXO.DB", file(0600), withLastRecord(0), PlainFileFault::kNone},
      {"LastRecord past the end", "NIXO.DB", file(0600), withLastRecord(9), PlainFileFault::kNone},
      {"found in another case", "nixo.db", file(0600), MakeFile(""), PlainFileFault::kNone},
      {"302 bytes", "NIXO.DB", file(0600), Bytes(302, 0x01), PlainFileFault::kShorterThanARecord},
      {"a link to a data file", "NIXO.DB",
       [](const std::string& p, const Bytes&) {
         std::filesystem::create_symlink("elsewhere.db", p);
       },
       {}, PlainFileFault::kLink},
      {"a FIFO", "NIXO.DB",
       [](const std::string& p, const Bytes&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, {},
       PlainFileFault::kNotPlainFile},
      {"a folder", "NIXO.DB",
       [](const std::string& p, const Bytes&) { std::filesystem::create_directory(p); }, {},
       PlainFileFault::kNotPlainFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDesk desk;
    // Where a link leads, a data file that is never read.
    std::filesystem::rename(desk.DataFilePath(), desk.dir() + "/elsewhere.db");
    const std::string path = desk.dir() + "/" + c.name;
    c.plant(path, c.bytes);
    const auto before = std::filesystem::symlink_status(path).type();

    MessageFile kept(desk.DataDir());
    const KeptHeader got = kept.ReadKeptHeader();
    EXPECT_EQ(got.fault, c.fault);
    EXPECT_EQ(got.error, 0);
    EXPECT_EQ(kept.HostName(), path);
    EXPECT_FALSE(kept.IsOpen());
    if (c.fault == PlainFileFault::kNone) {
      EXPECT_EQ(Bytes(got.header.bytes.begin(), got.header.bytes.end()), RecordsOf(c.bytes, 1, 1));
    }
    EXPECT_EQ(std::filesystem::symlink_status(path).type(), before);
    if (before == std::filesystem::file_type::regular) {
      std::ifstream in(path, std::ios::binary);
      EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), c.bytes);
    }
  }
}

TEST(MessageFileKept, AFileThatCannotBeOpenedIsToldWithTheReason) {
  TempDesk desk;
  std::filesystem::remove(desk.DataFilePath());
  MessageFile kept(desk.DataDir());
  const KeptHeader got = kept.ReadKeptHeader();
  EXPECT_EQ(got.fault, PlainFileFault::kCannotOpen);
  EXPECT_EQ(got.error, ENOENT);
}

// A fresh desk's data file: its one record, the owner's alone, put in place
// whole and never over a file that is there.
TEST(MessageFileKept, CreateWithHeaderWritesTheOneRecordWholeAndNeverOverAFile) {
  TempDesk desk;
  std::filesystem::remove(desk.DataFilePath());
  const HeaderRecord fresh = PatternedHeader(1);
  MessageFile file(desk.DataDir());
  const mode_t umask = ::umask(0);
  const WholeFileResult made = file.CreateWithHeader(fresh);
  ::umask(umask);
  EXPECT_EQ(made.step, WholeFileStep::kDone);
  EXPECT_EQ(desk.FileBytes(), Bytes(fresh.bytes.begin(), fresh.bytes.end()));
  struct stat st{};
  ASSERT_EQ(::stat(desk.DataFilePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_FALSE(file.IsOpen());

  const WholeFileResult again = file.CreateWithHeader(PatternedHeader(2));
  EXPECT_EQ(again.step, WholeFileStep::kAppeared);
  EXPECT_EQ(again.error, EEXIST);
  EXPECT_EQ(desk.FileBytes(), Bytes(fresh.bytes.begin(), fresh.bytes.end()));
  EXPECT_EQ(DirEntries(desk.dir()), std::vector<std::string>{"NIXO.DB"});

  MessageFile nowhere(desk.dir() + "/missing");
  const WholeFileResult none = nowhere.CreateWithHeader(fresh);
  EXPECT_EQ(none.step, WholeFileStep::kOpenFolder);
  EXPECT_EQ(none.error, ENOENT);
}

TEST(MessageFileTest, ReservedBytesSurviveEveryHeaderWrite) {
  struct Case {
    std::string name;
    std::function<void(Opened&)> write;
  } cases[] = {
      {"WriteHeader",
       [](Opened& o) {
         o.header.SetPrimaryPassword("p");
         o.header.SetAlternatePassword("a");
         o.header.SetAccessFailed(true);
         o.header.SetAccessTime(45000.5);
         o.header.SetNoticeWhere("Lunch");
         o.header.SetNoticeReturn("2 pm");
         o.header.SetSignedOut(true);
         o.header.SetPrevFailureTime(1);
         o.header.SetLastFailureTime(2);
         o.file.WriteHeader(o.header);
       }},
      {"AddMessage",
       [](Opened& o) {
         o.message.bytes = Numbered(9, 'N');
         o.file.AddMessage(o.header, o.message);
       }},
      {"RemoveDeletedMessages", [](Opened& o) { o.file.RemoveDeletedMessages(o.header); }},
  };
  const std::pair<int, int> reserved[] = {{0, 8}, {117, 160}, {190, 192}, {210, 303}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDesk desk;
    desk.SetFileBytes(MakeFile("RDN"));
    const RecordBytes before = desk.Record(1);
    Opened o(desk);
    c.write(o);
    const RecordBytes after = desk.Record(1);
    ASSERT_NE(after, before);
    for (auto [from, to] : reserved) {
      for (int i = from; i < to; ++i) {
        ASSERT_EQ(after[static_cast<std::size_t>(i)], before[static_cast<std::size_t>(i)]) << i;
      }
    }
  }
}

TEST(MessageFileTest, CountingSeesOnlyNewStatusesUpToLastRecord) {
  struct Case {
    std::string statuses;
    int stale;
    int count;
  } cases[] = {
      {"", 2, 0},
      {"NRNDXN", 1, 3},
      {"RRRR", 0, 0},
      // More records than one read of the file takes.
      {std::string(300, 'R') + std::string(150, 'N'), 5, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statuses.size());
    TempDesk desk;
    desk.SetFileBytes(MakeFile(c.statuses, c.stale));
    Opened o(desk);
    EXPECT_EQ(o.file.CountNewMessages(o.header), c.count);
  }
}

TEST(MessageFileTest, CountingAFileCutShortSinceItsHeaderWasReadIsAnError) {
  TempDesk desk;
  desk.SetFileBytes(MakeFile("NNN"));
  Opened o(desk);
  ASSERT_EQ(::truncate(desk.DataFilePath().c_str(), 3 * kRecordSize), 0);
  EXPECT_THROW(o.file.CountNewMessages(o.header), Fault);
}

// A file cut below its header after it was read: each change of record 1
// says so as a read of the header would, and leaves the file as it is.
TEST(MessageFileTest, AHeaderCutShortSinceItWasReadIsNeverWrittenOver) {
  const struct {
    const char* name;
    std::function<void(Opened&)> write;
  } cases[] = {
      {"WriteHeader", [](Opened& o) { o.file.WriteHeader(o.header); }},
      {"SaveNotice", [](Opened& o) { o.file.SaveNotice(o.header); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDesk desk;
    desk.SetFileBytes(MakeFile("N"));
    Opened o(desk);
    ASSERT_EQ(::truncate(desk.DataFilePath().c_str(), 100), 0);
    const Bytes cut = desk.FileBytes();
    try {
      c.write(o);
      ADD_FAILURE() << "no error";
    } catch (const Fault& e) {
      EXPECT_EQ(std::string(e.what()),
                desk.DataDir() + "/NIXO.DB: the file is shorter than one record (100 bytes)");
    }
    EXPECT_EQ(desk.FileBytes(), cut);
  }
}

// What a removal leaves: the header with the new LastRecord and the kept
// records from record 2 on, and nothing after them.
Bytes ClosedUp(const Bytes& old, const std::vector<int>& kept) {
  HeaderRecord h;
  std::copy(old.begin(), old.begin() + kRecordSize, h.bytes.begin());
  const int last = 1 + static_cast<int>(kept.size());
  h.SetLastRecord(static_cast<std::int16_t>(last));
  Bytes file;
  Append(file, h.bytes);
  for (int r : kept) {
    const Bytes rec = RecordsOf(old, r, r);
    file.insert(file.end(), rec.begin(), rec.end());
  }
  return file;
}

TEST(MessageFileTest, RemovalClosesUpTheKeptRecordsAndLeavesNothingAfterThem) {
  std::vector<int> everyThirdKept;
  std::string manyStatuses;
  for (int r = 2; r <= 501; ++r) {
    manyStatuses += r % 3 == 0 ? 'R' : 'D';
    if (r % 3 == 0) everyThirdKept.push_back(r);
  }
  struct Case {
    std::string statuses;
    int stale, tail;
    std::vector<int> kept;
  } cases[] = {
      {"RDRDN", 0, 0, {2, 4, 6}},
      {"RDRDN", 2, 100, {2, 4, 6}},
      {"DDD", 1, 0, {}},
      {"DXN", 0, 0, {3, 4}},
      // Nothing deleted: only the bytes past LastRecord go.
      {"RNX", 1, 0, {2, 3, 4}},
      {"RN", 0, 40, {2, 3}},
      {"", 1, 0, {}},
      {manyStatuses, 3, 0, everyThirdKept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statuses.substr(0, 10));
    TempDesk desk;
    const Bytes old = MakeFile(c.statuses, c.stale, c.tail);
    desk.SetFileBytes(old);
    Opened o(desk);
    const int last = 1 + static_cast<int>(c.kept.size());
    o.file.RemoveDeletedMessages(o.header);
    EXPECT_EQ(o.header.LastRecord(), last);
    EXPECT_EQ(desk.FileBytes(), ClosedUp(old, c.kept));
    EXPECT_EQ(DirEntries(desk.dir()), std::vector<std::string>{"NIXO.DB"});

    // The open file is the new one: the next message goes just after the
    // kept ones.
    o.message.bytes = Numbered(77, 'N');
    o.file.AddMessage(o.header, o.message);
    EXPECT_EQ(desk.Record(last + 1), Numbered(77, 'N'));
    EXPECT_EQ(desk.Header().LastRecord(), last + 1);
  }
}

TEST(MessageFileTest, RemovalWritesTheHeaderAsHeldInMemory) {
  TempDesk desk;
  desk.SetFileBytes(MakeFile("DN"));
  Opened o(desk);
  o.header.SetNoticeWhere("Changed in memory");
  o.file.RemoveDeletedMessages(o.header);
  EXPECT_EQ(desk.Header().bytes, o.header.bytes);
  EXPECT_EQ(desk.Header().LastRecord(), 2);
}

// The new file is the owner's alone, whatever the old one's mode and the
// umask.
TEST(MessageFileTest, RemovalMakesTheFile0600KeepsTheNameAndReopenFollowsTheNewFile) {
  TempDesk desk;
  desk.SetFileBytes(MakeFile("RDRDN"));
  const std::string path = desk.dir() + "/Nixo.Db";
  std::filesystem::rename(desk.DataFilePath(), path);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  Opened o(desk);
  const mode_t umask = ::umask(0277);
  o.file.RemoveDeletedMessages(o.header);
  ::umask(umask);

  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(DirEntries(desk.dir()), std::vector<std::string>{"Nixo.Db"});

  o.file.Reopen();
  HeaderRecord h = o.file.ReadHeader();
  EXPECT_EQ(h.LastRecord(), 4);
  o.message = o.file.ReadMessage(3);
  EXPECT_EQ(o.message.bytes, Numbered(4, 'R'));
}

// What the folder's sync after a removal's rename finds: the new file
// under the name, and record 1 of the old one as another open file sees it.
class FolderSyncWatch : public FileFaultPlan {
 public:
  FolderSyncWatch(const std::string& path, int error) : path_(path), error_(error) {
    old_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (::fstat(old_, &st) == 0) oldInode_ = st.st_ino;
  }
  ~FolderSyncWatch() override { ::close(old_); }

  int ErrorFor(FileStep step) override {
    if (step != FileStep::kFolderSync) return 0;
    ++syncs;
    struct stat st {};
    renamed = ::stat(path_.c_str(), &st) == 0 && st.st_ino != oldInode_;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_len = kRecordSize;
    headerLocked = ::fcntl(old_, F_OFD_GETLK, &lock) == 0 && lock.l_type == F_WRLCK;
    return error_;
  }

  int syncs = 0;
  bool renamed = false;
  bool headerLocked = false;

 private:
  std::string path_;
  int error_;
  int old_ = -1;
  ino_t oldInode_ = 0;
};

// A notice that took record 1 between the rename and the folder's sync
// would go into a file a power cut could still take back: the lock is held
// until the sync is done, also when the sync fails.
TEST(MessageFileTest, RemovalKeepsRecord1LockedUntilTheFolderIsSynced) {
  for (const int error : {0, EIO}) {
    SCOPED_TRACE(error);
    TempDesk desk;
    desk.SetFileBytes(MakeFile("NDN"));
    FolderSyncWatch watch(desk.DataFilePath(), error);
    MessageFile file(desk.DataDir(), "\\NIXO.DB", &watch);
    file.Open();
    HeaderRecord header = file.ReadHeader();
    if (error == 0) {
      file.RemoveDeletedMessages(header);
    } else {
      EXPECT_THROW(file.RemoveDeletedMessages(header), Fault);
    }
    EXPECT_EQ(watch.syncs, 1);
    EXPECT_TRUE(watch.renamed);
    EXPECT_TRUE(watch.headerLocked);
    // The new file is the open one either way, its lock let go.
    EXPECT_EQ(header.LastRecord(), 3);
    HeaderRecord notice = header;
    notice.SetNoticeWhere("Out");
    EXPECT_EQ(file.SaveNotice(notice).LastRecord(), 3);
    EXPECT_EQ(desk.Header().NoticeWhere(), notice.NoticeWhere());
  }
}

TEST(MessageFileTest, FailedRemovalLeavesTheOldFileAndNoCopyBehind) {
  TempDesk desk;
  const Bytes old = MakeFile("RDRDN", 1);
  desk.SetFileBytes(old);
  Opened o(desk);
  const HeaderRecord header = o.header;
  {
    FileSizeLimit limit(2 * kRecordSize);
    EXPECT_THROW(o.file.RemoveDeletedMessages(o.header), Fault);
  }
  EXPECT_EQ(desk.FileBytes(), old);
  EXPECT_EQ(o.header.bytes, header.bytes);
  EXPECT_EQ(DirEntries(desk.dir()), std::vector<std::string>{"NIXO.DB"});

  // And the open file still works on the old one.
  o.file.RemoveDeletedMessages(o.header);
  EXPECT_EQ(o.header.LastRecord(), 4);
}

// A file that reaches far past LastRecord (here a 2 GiB hole): the removal
// reads and writes only the records it keeps, so it succeeds where no more
// than those may be written.
TEST(MessageFileTest, RemovalOnAHugeSparseFileWritesOnlyTheKeptRecords) {
  TempDesk desk;
  desk.SetFileBytes(MakeFile("RDN"));
  ASSERT_EQ(::truncate(desk.DataFilePath().c_str(), 2LL << 30), 0);
  Opened o(desk);
  {
    FileSizeLimit limit(3 * kRecordSize);
    o.file.RemoveDeletedMessages(o.header);
  }
  EXPECT_EQ(o.header.LastRecord(), 3);
  struct stat st{};
  ASSERT_EQ(::stat(desk.DataFilePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 3 * kRecordSize);
  EXPECT_EQ(desk.Record(3), Numbered(4, 'N'));
}

TEST(MessageFileTest, AFailedAddLeavesTheFileAndTheHeaderAsTheyWere) {
  TempDesk desk;
  desk.SetFileBytes(MakeFile("RN"));
  Opened o(desk);
  const Bytes before = desk.FileBytes();
  const HeaderRecord header = o.header;
  o.message.bytes = Numbered(4, 'N');
  {
    // Room for part of the record only: the write is cut short.
    FileSizeLimit limit(before.size() + 100);
    try {
      o.file.AddMessage(o.header, o.message);
      ADD_FAILURE() << "no error";
    } catch (const Fault& e) {
      EXPECT_EQ(std::string(e.what()).rfind(desk.DataDir() + "/NIXO.DB: cannot write record 4: ", 0),
                0u)
          << e.what();
    }
  }
  EXPECT_EQ(desk.FileBytes(), before);
  EXPECT_EQ(o.header.bytes, header.bytes);

  o.file.AddMessage(o.header, o.message);
  EXPECT_EQ(desk.Record(4), Numbered(4, 'N'));
}

// --- writes that fail and are undone -------------------------------------------

// What a fault leaves in the file: nothing changed, the new record left past
// LastRecord (its header could not be put back, so it may be counted), or
// the new header in place.
enum class Left { kAsBefore, kRecordPastTheEnd, kNewHeader };

struct RollbackCase {
  const char* name;
  bool adding;  // AddMessage; else a header write (a password change)
  std::vector<testing::FailingStep> faults;
  Left left;
  bool restored;       // a Fault of kind kFile, not kUnrestored
  const char* reason;  // what the error tells, after the file's name
};
void PrintTo(const RollbackCase& c, std::ostream* os) { *os << c.name; }

class RollbackTest : public ::testing::TestWithParam<RollbackCase> {};

constexpr const char* kWriteFails = "cannot write record ";
constexpr const char* kSyncFails = "not written through to the disk: ";

TEST_P(RollbackTest, TheFileIsAsItWasOrTheErrorSaysItMayNotBe) {
  const RollbackCase& c = GetParam();
  TempDesk desk;
  desk.SetFileBytes(MakeFile("RN"));
  Opened o(desk);
  const Bytes before = desk.FileBytes();
  const HeaderRecord held = o.header;
  HeaderRecord changed = o.header;
  changed.SetPrimaryPassword("NEW PASSWORD FIELD  ");
  o.message.bytes = Numbered(4, 'N');
  o.faults.Fail(c.faults);

  try {
    if (c.adding) {
      o.file.AddMessage(o.header, o.message);
    } else {
      o.file.WriteHeader(changed);
    }
    ADD_FAILURE() << "no error";
  } catch (const Fault& e) {
    EXPECT_EQ(e.kind, c.restored ? FaultKind::kFile : FaultKind::kUnrestored) << e.what();
    EXPECT_EQ(std::string(e.what()), desk.DataDir() + "/NIXO.DB: " + c.reason);
    EXPECT_EQ(e.error, c.faults.front().error);
    EXPECT_EQ(std::string(FileAndReason(o.file, e).what()),
              desk.DataDir() + "\\NIXO.DB: " + std::strerror(c.faults.front().error));
  }
  EXPECT_EQ(o.header.bytes, held.bytes) << "the header in memory is the one in force";

  Bytes expected = before;
  if (c.left == Left::kRecordPastTheEnd) Append(expected, Numbered(4, 'N'));
  if (c.left == Left::kNewHeader) {
    std::copy(changed.bytes.begin(), changed.bytes.end(), expected.begin());
  }
  EXPECT_EQ(desk.FileBytes(), expected);
}

using S = FileStep;
INSTANTIATE_TEST_SUITE_P(
    Faults, RollbackTest,
    ::testing::Values(
        RollbackCase{"AddRecordWrite", true, {{S::kWrite, 1, 1, ENOSPC}}, Left::kAsBefore, true,
                     "cannot write record 4: No space left on device"},
        RollbackCase{"AddRecordSync", true, {{S::kSync, 1, 1, EIO}}, Left::kAsBefore, true,
                     "not written through to the disk: Input/output error"},
        RollbackCase{"AddHeaderWrite", true, {{S::kHeaderWrite, 1, 1, ENOSPC}}, Left::kAsBefore,
                     true, "cannot write record 1: No space left on device"},
        RollbackCase{"AddHeaderSync", true, {{S::kSync, 2, 2, EIO}}, Left::kAsBefore, true,
                     "not written through to the disk: Input/output error"},
        RollbackCase{"AddHeaderSyncAndItsUndo", true, {{S::kSync, 2, 3, EIO}},
                     Left::kRecordPastTheEnd, false,
                     "not written through to the disk: Input/output error"},
        RollbackCase{"AddHeaderWriteAndItsUndo", true, {{S::kHeaderWrite, 1, 2, EIO}},
                     Left::kRecordPastTheEnd, false, "cannot write record 1: Input/output error"},
        RollbackCase{"HeaderWrite", false, {{S::kHeaderWrite, 1, 1, ENOSPC}}, Left::kAsBefore,
                     true, "cannot write record 1: No space left on device"},
        RollbackCase{"HeaderSync", false, {{S::kSync, 1, 1, EIO}}, Left::kAsBefore, true,
                     "not written through to the disk: Input/output error"},
        RollbackCase{"HeaderSyncAndItsUndo", false, {{S::kSync, 1, 2, EIO}}, Left::kAsBefore,
                     false, "not written through to the disk: Input/output error"},
        RollbackCase{"HeaderSyncThenTheUndoWrite", false,
                     {{S::kSync, 1, 1, EIO}, {S::kHeaderWrite, 2, 2, EROFS}}, Left::kNewHeader,
                     false, "not written through to the disk: Input/output error"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MessageFileTest, AfterAnUndoneAddTheNextMessageTakesTheSameRecord) {
  TempDesk desk;
  desk.SetFileBytes(MakeFile("RN"));
  Opened o(desk);
  o.faults.Fail({{FileStep::kSync, 2, 2, EIO}});
  o.message.bytes = Numbered(4, 'N');
  EXPECT_THROW(o.file.AddMessage(o.header, o.message), Fault);
  o.message.bytes = Numbered(40, 'N');
  o.file.AddMessage(o.header, o.message);
  EXPECT_EQ(o.header.LastRecord(), 4);
  EXPECT_EQ(desk.Header().bytes, o.header.bytes);
  EXPECT_EQ(desk.Record(4), Numbered(40, 'N'));
  EXPECT_EQ(desk.FileBytes().size(), 4u * kRecordSize);
}

// A power cut between an added record and the header that counts it leaves
// the record (or part of it) past LastRecord. The next holder of the lock
// cuts it off, so the file is LastRecord records long again, and an add
// goes on from there.
TEST(MessageFileTest, RecordsPastLastRecordAreCutOffByTheNextHolder) {
  struct Case {
    const char* left;
    int stale;
    int tail;
  };
  for (const Case c : {Case{"nothing", 0, 0}, Case{"a whole record", 1, 0},
                       Case{"part of a record", 0, 100}, Case{"records and a part", 2, 50}}) {
    SCOPED_TRACE(c.left);
    TempDesk desk;
    desk.SetFileBytes(MakeFile("RN", c.stale, c.tail));
    Opened o(desk);
    o.file.DiscardUncountedRecords();
    EXPECT_EQ(desk.FileBytes(), MakeFile("RN"));

    o.message.bytes = Numbered(4, 'N');
    o.file.AddMessage(o.header, o.message);
    EXPECT_EQ(desk.FileBytes().size(), 4u * kRecordSize);
    EXPECT_EQ(desk.Record(4), Numbered(4, 'N'));
  }
}

TEST(MessageFileTest, AFullFileRefusesAnotherMessage) {
  TempDesk desk;
  HeaderRecord h = PatternedHeader(MessageFile::kMaxLastRecord);
  desk.SetFileBytes(Bytes(h.bytes.begin(), h.bytes.end()));
  // The messages themselves do not matter: leave them as a hole.
  ASSERT_EQ(::truncate(desk.DataFilePath().c_str(), MessageFile::kMaxLastRecord * kRecordSize), 0);
  const Bytes before = desk.FileBytes();
  Opened o(desk);
  o.message.bytes = Numbered(5, 'N');
  try {
    o.file.AddMessage(o.header, o.message);
    ADD_FAILURE() << "no error";
  } catch (const Fault& e) {
    EXPECT_EQ(std::string(e.what()),
              desk.DataDir() +
                  "/NIXO.DB: the file is full: 32766 messages, the most it holds");
  }
  EXPECT_EQ(o.header.LastRecord(), MessageFile::kMaxLastRecord);
  EXPECT_EQ(desk.FileBytes(), before);
}

TEST(MessageFileTest, AFileOpenForReadingRefusesWrites) {
  TempDesk desk;
  desk.SetFileBytes(MakeFile("DN"));
  const Bytes before = desk.FileBytes();
  MessageFile file(desk.DataDir());
  file.Open(/*readOnly=*/true);
  HeaderRecord h = file.ReadHeader();
  MessageRecord m;
  EXPECT_EQ(file.CountNewMessages(h), 1);
  EXPECT_THROW(file.WriteHeader(h), Fault);
  EXPECT_THROW(file.AddMessage(h, m), Fault);
  EXPECT_THROW(file.RemoveDeletedMessages(h), Fault);
  EXPECT_EQ(desk.FileBytes(), before);
}

TEST(MessageFileTest, AWriteProtectedFileCannotBeOpenedForWriting) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  TempDesk desk;
  ::chmod(desk.DataFilePath().c_str(), 0400);
  MessageFile file(desk.DataDir());
  try {
    file.Open();
    ADD_FAILURE() << "no error";
  } catch (const Fault& e) {
    EXPECT_EQ(std::string(e.what()),
              desk.DataDir() + "/NIXO.DB: cannot open the file: Permission denied");
  }
  EXPECT_NO_THROW(file.Open(/*readOnly=*/true));
}

}  // namespace
}  // namespace nixo

namespace nixo {
namespace {

// A removal cut short by a crash leaves its copy beside the file; the next
// NIXO on the desk deletes it, and a later removal writes over it anyway.
TEST(MessageFileCopy, AnUnfinishedCopyIsDiscardedOrWrittenOver) {
  testing::TempDesk desk;
  desk.AppendMessage({"Ann"}, kStatusDeleted);
  desk.AppendMessage({"Bob"}, kStatusRead);
  const std::string copy = desk.DataFilePath() + ".NEW";
  {
    std::FILE* f = std::fopen(copy.c_str(), "w");
    std::fputs("left by a crash", f);
    std::fclose(f);
  }
  MessageFile file(desk.DataDir());
  file.DiscardUnfinishedRemoval();
  EXPECT_FALSE(std::filesystem::exists(copy));

  {
    std::FILE* f = std::fopen(copy.c_str(), "w");
    std::fputs("left by a crash", f);
    std::fclose(f);
  }
  file.Open();
  HeaderRecord header = file.ReadHeader();
  MessageRecord message;
  file.RemoveDeletedMessages(header);
  EXPECT_EQ(header.LastRecord(), 2);
  EXPECT_FALSE(std::filesystem::exists(copy));
  // The file in place is the open one: a mark reaches it.
  message = file.ReadMessage(2);
  file.MarkMessage(2, message, kStatusDeleted);
  EXPECT_EQ(desk.Message(2).Status(), kStatusDeleted);
  EXPECT_EQ(TextScrambler::Unscramble(desk.Message(2).Item(1)), "Bob");
}

}  // namespace
}  // namespace nixo

namespace nixo {
namespace {

// Two programs with the file open at once: NIXO, and nixo-notice from
// elsewhere. Neither loses the other's write.
TEST(HeaderSharing, TheNoticeAndEveryOtherWriteKeepEachOther) {
  TempDesk desk;
  desk.SetFileBytes(MakeFile("NDN"));
  Opened nixo(desk), notice(desk);

  // The notice, from a header copy that is older than NIXO's.
  HeaderRecord set = notice.header;
  set.SetNoticeWhere("Lunch");
  set.SetNoticeReturn("2 pm");
  set.SetSignedOut(true);
  nixo.message.bytes = Numbered(9, 'N');
  nixo.file.AddMessage(nixo.header, nixo.message);
  notice.file.SaveNotice(set);
  EXPECT_EQ(desk.Header().LastRecord(), 5);
  EXPECT_EQ(desk.Header().NoticeWhere(), set.NoticeWhere());

  // NIXO's next header write, from a copy without the notice, keeps it.
  nixo.header.SetAccessFailed(true);
  nixo.file.WriteHeader(nixo.header);
  EXPECT_EQ(desk.Header().AccessFailedWord(), -1);
  EXPECT_EQ(desk.Header().SignedOutWord(), -1);
  EXPECT_EQ(desk.Header().NoticeReturn(), set.NoticeReturn());

  // A removal puts a new file in place: the notice goes with it, and a
  // notice saved afterwards through the old file's descriptor reaches the
  // new one.
  nixo.file.RemoveDeletedMessages(nixo.header);
  EXPECT_EQ(desk.Header().NoticeWhere(), set.NoticeWhere());
  set.SetNoticeWhere("Meeting");
  notice.file.SaveNotice(set);
  EXPECT_EQ(desk.Header().NoticeWhere(), set.NoticeWhere());
  EXPECT_EQ(desk.Header().LastRecord(), 4);
  EXPECT_EQ(desk.FileBytes().size(), 4u * kRecordSize);
}

TEST(HeaderSharing, NoWriteIsLostWhenBothWriteAtOnce) {
  TempDesk desk;
  constexpr int kNotices = 300, kMessages = 100;
  const pid_t child = ::fork();
  if (child == 0) {
    // nixo-notice, again and again.
    int status = 0;
    try {
      MessageFile file(desk.DataDir());
      file.Open();
      HeaderRecord h = file.ReadHeader();
      for (int i = 1; i <= kNotices; ++i) {
        h.SetNoticeWhere("Notice " + std::to_string(i));
        h.SetSignedOut(true);
        file.SaveNotice(h);
      }
    } catch (const std::exception&) {
      status = 1;
    }
    ::_exit(status);
  }
  Opened nixo(desk);
  for (int i = 0; i < kMessages; ++i) {
    nixo.message.bytes = Numbered(i + 2, i % 3 == 0 ? 'D' : 'N');
    nixo.file.AddMessage(nixo.header, nixo.message);
    nixo.header.SetAccessTime(i);
    nixo.file.WriteHeader(nixo.header);
    if (i % 25 == 24) nixo.file.RemoveDeletedMessages(nixo.header);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const HeaderRecord h = desk.Header();
  HeaderRecord last;
  last.SetNoticeWhere("Notice " + std::to_string(kNotices));
  EXPECT_EQ(h.NoticeWhere(), last.NoticeWhere());
  EXPECT_EQ(h.SignedOutWord(), -1);
  EXPECT_EQ(h.AccessTime(), kMessages - 1);
  EXPECT_EQ(h.LastRecord(), nixo.header.LastRecord());
  EXPECT_EQ(desk.FileBytes().size(), static_cast<std::size_t>(h.LastRecord()) * kRecordSize);
}

}  // namespace
}  // namespace nixo

namespace nixo {
namespace {

// Runs `work` in `count` processes at once, each given its number; true
// when every one ended well.
bool InProcesses(int count, const std::function<void(int)>& work) {
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t child = ::fork();
    if (child == 0) {
      int status = 0;
      try {
        work(i);
      } catch (const std::exception&) {
        status = 1;
      }
      ::_exit(status);
    }
    children.push_back(child);
  }
  bool ok = true;
  for (const pid_t child : children) {
    int status = -1;
    ok = ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
  }
  return ok;
}

// Sessions accepting at the same moment: every message gets a record of its
// own, none is lost, and the file ends where LastRecord says, also with a
// removal replacing the file meanwhile.
TEST(SessionSharing, MessagesAddedAtOnceEachTakeTheirOwnRecord) {
  TempDesk desk;
  constexpr int kSessions = 6, kEach = 40;
  {
    // One deleted message for the removal to close up.
    Opened o(desk);
    o.message.bytes = Numbered(9999, 'D');
    o.file.AddMessage(o.header, o.message);
  }
  ASSERT_TRUE(InProcesses(kSessions + 1, [&](int session) {
    Opened o(desk);
    if (session == kSessions) {
      o.file.RemoveDeletedMessages(o.header);
      return;
    }
    for (int i = 0; i < kEach; ++i) {
      o.message.bytes = Numbered(1000 * (session + 1) + i, 'N');
      o.file.AddMessage(o.header, o.message);
    }
  }));
  const HeaderRecord h = desk.Header();
  ASSERT_EQ(h.LastRecord(), 1 + kSessions * kEach);
  EXPECT_EQ(desk.FileBytes().size(), static_cast<std::size_t>(h.LastRecord()) * kRecordSize);
  std::vector<RecordBytes> seen;
  for (int r = 2; r <= h.LastRecord(); ++r) seen.push_back(desk.Record(r));
  for (int session = 0; session < kSessions; ++session) {
    for (int i = 0; i < kEach; ++i) {
      EXPECT_EQ(std::count(seen.begin(), seen.end(), Numbered(1000 * (session + 1) + i, 'N')), 1)
          << session << " " << i;
    }
  }
}

// Record 1 read, changed and written under one hold of its lock: changes
// made at once in several processes all count.
TEST(SessionSharing, UpdatesOfRecordOneMadeAtOnceAllCount) {
  TempDesk desk;
  constexpr int kProcesses = 4, kEach = 50;
  ASSERT_TRUE(InProcesses(kProcesses, [&](int) {
    Opened o(desk);
    for (int i = 0; i < kEach; ++i) {
      o.file.UpdateHeader([](HeaderRecord& h) { h.SetLastFailureTime(h.LastFailureTime() + 1); });
    }
  }));
  EXPECT_EQ(desk.Header().LastFailureTime(), kProcesses * kEach);
}

}  // namespace
}  // namespace nixo
