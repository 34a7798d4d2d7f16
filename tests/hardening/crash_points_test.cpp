// Crash points: every state a crash can leave in the middle of an update is
// built and opened, not a sample of them.
//
// Each update runs once on a desk with its file operations recorded
// (tests/support/file_recorder.h). From the recording, the states a crash
// could leave on the disk are made (tests/support/crash_states.h) by these
// rules:
//   - a crash may come between any two recorded operations, or after all;
//   - whatever a file's fsync or fdatasync covered is on the disk;
//   - writes to a file after its last sync (and cuts with ftruncate) may each
//     be lost or be on the disk, in any combination: every subset of up to
//     10 of them, every prefix of more;
//   - a write that crosses a 512-byte sector edge may be on the disk in part,
//     cut at one of its sector edges, its first part or its last (one torn
//     write per state); a sector is written whole or not at all;
//   - a new file, a rename, a link, an unlink and a symbolic link are done or
//     not, each whole, and are on the disk for certain only after an fsync of
//     the folder; those not yet synced reach the disk in the order they were
//     made (the folder's journal), so any first few of them are there.
// Not modelled: a disk that loses what it reported synced or writes what
// was never written (a lying cache, a torn sector, bit rot); a file's fsync
// that also makes its folder's earlier changes durable (ext4 does; not
// counting on it only adds states); a folder change reaching the disk before
// an earlier one; metadata other than names and bytes (modes, owners,
// times: each file keeps the mode it was made with).
//
// Each state is built in a folder of its own and opened as nixo-read reads
// (no lock, nothing written) and as NIXO starts (OpenDesk, which settles the
// file under the lock); then NIXO takes one more message and nixo-read reads
// again. A state holds when:
//   - both find record 1 and records 2 to LastRecord exactly as the file held
//     them at some moment of the update no earlier than its last
//     acknowledgement (so every acknowledged message is there once, with its
//     text; no message appears that was never accepted; no counted record is
//     torn; the passwords, the notice and the failure log are the old or the
//     new ones; a removal left the old file or the new one);
//   - LastRecord counts no more records than the file has (both refuse it);
//   - NIXO starts on it, or, where an update may leave a desk not yet whole
//     (nixo-setup making one), refuses it naming the file, and running the
//     update again mends it;
//   - the message NIXO takes next is added and nothing else changes.
// With two writers on the desk (two NIXO sessions, or nixo-notice beside
// one), the second runs whole once between two operations of the first, at
// each gap where the first holds no lock: at the gap's first system call,
// and again at the call that makes the first's next operation, after what
// it read in the gap; both are acknowledged when they return. Once one has
// returned, what it leaves must be in every state (its message once, no
// deleted record, its notice, its password; two wrong passwords both
// counted): once the other has written after it, the states since the
// last acknowledgement no longer show it. Not tried: a third
// writer, and the second cut into by the first (a case run the other way
// round tries that).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "password/password_hash.h"
#include "crash_states.h"
#include "desk/desk.h"
#include "file_recorder.h"
#include "nixo/start_up.h"
#include "nixo-notice/notice.h"
#include "nixo-read/reader.h"
#include "screen/text_screen.h"
#include "scripted_host.h"
#include "nixo-setup/setup.h"
#include "store/message_file.h"
#include "store/records.h"
#include "store/text_scrambler.h"
#include "temp_desk.h"

namespace nixo::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNoDataFile = "no data file";

// In memory where the system has a file system there: the states' syncs
// then cost nothing.
std::string MakeFolder() {
  const fs::path base =
      fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string tmpl = (base / "nixo-crash-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

void Materialize(const FolderImage& image, const std::string& dir) {
  for (const auto& [name, id] : image.entries) {
    const FileContent& file = image.files.at(id);
    const std::string path = dir + "/" + name;
    if (file.symlink) {
      const std::string target(file.bytes.begin(), file.bytes.end());
      if (::symlink(target.c_str(), path.c_str()) != 0) throw std::runtime_error("symlink " + path);
      continue;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot make " + path);
    const bool ok = ::write(fd, file.bytes.data(), file.bytes.size()) ==
                        static_cast<ssize_t>(file.bytes.size()) &&
                    ::fchmod(fd, file.mode) == 0;
    ::close(fd);
    if (!ok) throw std::runtime_error("cannot write " + path);
  }
}

// What a desk's data file counts: record 1 and records 2 to LastRecord.
std::string CountedPart(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < kRecordSize) return "a data file shorter than a record";
  RecordBytes header;
  std::copy(bytes.begin(), bytes.begin() + kRecordSize, header.begin());
  const long long last = GetInteger(header, 8);
  if (last < 1 || last * kRecordSize > static_cast<long long>(bytes.size())) {
    return "LastRecord " + std::to_string(last) + " past the file";
  }
  return std::string(bytes.begin(), bytes.begin() + last * kRecordSize);
}

std::string CountedPart(const FolderImage& image) {
  const auto it = image.entries.find("NIXO.DB");
  if (it == image.entries.end()) return kNoDataFile;
  return CountedPart(image.files.at(it->second).bytes);
}

// The desk as nixo-read reads it, or why it refused.
std::string ReadAsReader(const std::string& dir, std::string& refusal) {
  refusal.clear();
  try {
    MessageFile file(dir);
    const HeaderRecord header = OpenDesk(dir, file);
    std::string view(header.bytes.begin(), header.bytes.end());
    MessageRecord message;
    for (int r = 2; r <= header.LastRecord(); ++r) {
      message = file.ReadMessage(r);
      view.append(message.bytes.begin(), message.bytes.end());
    }
    return view;
  } catch (const Fault& e) {
    refusal = e.what();
    return {};
  }
}

std::string Counted(Desk& desk) {
  std::string view(desk.header().bytes.begin(), desk.header().bytes.end());
  for (int r = 2; r <= desk.header().LastRecord(); ++r) {
    const ReadOutcome read = desk.ReadMessage(r);
    if (!read.read()) return std::string("a message NIXO cannot read: ") + read.fault->what();
    view.append(desk.message().bytes.begin(), desk.message().bytes.end());
  }
  return view;
}

// How a desk's counted part differs from every one that was in force.
std::string Unlike(const std::string& found, const std::set<std::string>& allowed) {
  if (found == kNoDataFile) return "no data file, where there was one";
  std::string said = "LastRecord " + std::to_string(found.size() / kRecordSize);
  bool header = false;
  for (const std::string& a : allowed) {
    header = header ||
             (a.size() >= kRecordSize && a.compare(0, kRecordSize, found, 0, kRecordSize) == 0);
  }
  said += header ? ", record 1 as once in force"
                 : ", a record 1 never in force since the last acknowledgement";
  return said + ", not a desk in force since the last acknowledgement";
}

// What may be done again on a desk an update left unfinished.
using Mend = std::function<void(const std::string& dir)>;

// Why the state in `dir` breaks an invariant, or empty when it holds.
std::string CheckState(const std::string& dir, const std::set<std::string>& allowed,
                       const Mend& mend) {
  std::string refusal;
  std::string read = ReadAsReader(dir, refusal);
  const bool hasDataFile = fs::exists(fs::symlink_status(dir + "/NIXO.DB"));
  if (!refusal.empty()) {
    if (hasDataFile) return "nixo-read refused it: " + refusal;
    read = kNoDataFile;
  }
  if (!allowed.contains(read)) return "nixo-read found " + Unlike(read, allowed);

  TextScreen screen;
  ScriptedHost host;
  const StartUp start{{"HOME=/tmp", "NIXO=" + dir}, nullptr, nullptr};
  std::unique_ptr<OpenedDesk> opened;
  try {
    opened = OpenDesk(host, screen, start);
  } catch (const Fault& e) {
    const std::string what = e.what();
    if (!mend || what.find(dir) == std::string::npos) return "NIXO refused it: " + what;
    mend(dir);
    TextScreen again;
    try {
      if (!OpenDesk(host, again, start)) return "the update done again left no data file";
    } catch (const Fault& e2) {
      return std::string("NIXO refused it even after the update again: ") + e2.what();
    }
    return {};
  }
  if (!opened) return hasDataFile ? "NIXO found no data file" : "";
  Desk& desk = opened->desk;
  const std::string started = Counted(desk);
  if (started != read) return "NIXO started on another desk than nixo-read read";

  MessageItems items;
  items[1] = "Next Visitor";
  items[4] = "After the crash";
  const StoreOutcome outcome = desk.AcceptMessage(host.CurrentDateSerial(), items);
  std::string expected = started;
  if (outcome.stored()) {
    std::copy(desk.header().bytes.begin(), desk.header().bytes.end(), expected.begin());
    expected.append(desk.message().bytes.begin(), desk.message().bytes.end());
    HeaderRecord before = desk.header();
    before.SetLastRecord(static_cast<std::int16_t>(before.LastRecord() - 1));
    if (std::memcmp(before.bytes.data(), started.data(), kRecordSize) != 0) {
      return "the next message changed record 1 beyond LastRecord";
    }
  }
  opened.reset();
  if (ReadAsReader(dir, refusal) != expected) {
    return "the next message lost something: " + (refusal.empty() ? "the desk differs" : refusal);
  }
  return {};
}

struct Recording {
  FolderImage before;
  std::vector<FileOp> ops;
};

// Runs `update` on the desk in `dir` with its file operations recorded; the
// update is acknowledged when it returns.
Recording Record(const std::string& dir, const std::function<void(FileRecorder&)>& update) {
  FileRecorder recorder(dir);
  update(recorder);
  recorder.Acknowledge("the update returned");
  return {recorder.before(), recorder.ops()};
}

struct Tally {
  int states = 0;
  int held = 0;
  std::vector<std::string> faults;
};

// A further invariant of one recording's states: why the state in `dir`
// breaks it, or empty; `acknowledged` names the updates that had returned
// by the crash.
using StateCheck =
    std::function<std::string(const std::string& dir, const std::set<std::string>& acknowledged)>;

// Every crash state of the recording, checked; prints "update: N states,
// M held".
Tally TryEveryCrash(const std::string& update, const Recording& rec, const Mend& mend = {},
                    const StateCheck& further = {}) {
  std::vector<std::string> live;
  for (std::size_t j = 0; j <= rec.ops.size(); ++j) {
    live.push_back(CountedPart(Replay(rec.before, rec.ops, j)));
  }
  Tally tally;
  ForEachCrashState(rec.before, rec.ops,
                    [&](std::size_t point, const FolderImage& image, const std::string& how) {
                      std::size_t from = 0;
                      std::set<std::string> acknowledged;
                      for (std::size_t i = 0; i < point; ++i) {
                        if (rec.ops[i].kind != FileOp::kAck) continue;
                        from = i + 1;
                        acknowledged.insert(rec.ops[i].name);
                      }
                      const std::set<std::string> allowed(
                          live.begin() + static_cast<long>(from),
                          live.begin() + static_cast<long>(point) + 1);
                      const std::string dir = MakeFolder();
                      Materialize(image, dir);
                      std::string why = CheckState(dir, allowed, mend);
                      if (why.empty() && further) why = further(dir, acknowledged);
                      fs::remove_all(dir);
                      ++tally.states;
                      if (why.empty()) {
                        ++tally.held;
                      } else if (tally.faults.size() < 5) {
                        tally.faults.push_back(how + " " + why);
                      }
                    });
  std::cout << update << ": " << tally.states << " states, " << tally.held << " held\n";
  if (tally.held != tally.states) {
    std::ostringstream ops;
    for (std::size_t i = 0; i < rec.ops.size(); ++i)
      ops << "  " << i + 1 << " " << Describe(rec.ops[i]) << "\n";
    std::cout << "the operations:\n" << ops.str();
  }
  return tally;
}

void ExpectEveryStateHeld(const Tally& tally) {
  EXPECT_GT(tally.states, 0);
  EXPECT_EQ(tally.held, tally.states);
  for (const std::string& fault : tally.faults) ADD_FAILURE() << fault;
}

MessageRecord Message(const std::string& name, char status) {
  MessageRecord m;
  m.SetStatus(status);
  m.SetStamp(MakeDateSerial(2026, 12, 20, 9, 13));
  m.SetItem(1, TextScrambler::Scramble(name));
  m.SetItem(4, TextScrambler::Scramble("Please call me back"));
  return m;
}

// A temporary desk opened as NIXO starts on it, the data file's steps put to
// `faults`.
struct OpenTestDesk {
  explicit OpenTestDesk(const std::vector<char>& statuses = {}, FileFaultPlan* faults = nullptr) {
    for (std::size_t i = 0; i < statuses.size(); ++i) {
      temp.AppendMessage({"", "Visitor " + std::to_string(i + 1), "Acme", "555", "Please call"},
                         statuses[i]);
    }
    opened = OpenDesk(host, screen, {temp.Environment(), nullptr, faults});
    if (!opened) throw std::runtime_error("the desk did not open");
  }
  Desk& desk() { return opened->desk; }

  TempDesk temp;
  TextScreen screen;
  ScriptedHost host;
  std::unique_ptr<OpenedDesk> opened;
};

MessageItems VisitorItems(const std::string& name = "John Smith") {
  MessageItems items;
  items[1] = name;
  items[2] = "Acme";
  items[3] = "555";
  items[4] = "Please call me back";
  items[7] = "1";
  return items;
}

void Accept(Desk& desk, ScriptedHost& host, const std::string& name = "John Smith") {
  ASSERT_TRUE(desk.AcceptMessage(host.CurrentDateSerial(), VisitorItems(name)).stored());
}

// The rules on a recording made by hand: a write across a sector edge
// unsynced, its sync, a write never synced, then a new file renamed and the
// folder synced.
TEST(CrashStatesTest, FollowTheRules) {
  FolderImage before;
  before.entries["NIXO.DB"] = 1;
  before.files[1].bytes.assign(600, 'a');
  const auto op = [](FileOp::Kind kind, std::uint64_t file, long long offset = 0,
                     std::vector<std::uint8_t> bytes = {}, std::string name = "",
                     std::string to = "") {
    FileOp o;
    o.kind = kind;
    o.file = file;
    o.offset = offset;
    o.bytes = std::move(bytes);
    o.name = std::move(name);
    o.to = std::move(to);
    return o;
  };
  const std::vector<FileOp> ops = {
      op(FileOp::kWrite, 1, 300, std::vector<std::uint8_t>(300, 'b')),
      op(FileOp::kSync, 1),
      op(FileOp::kWrite, 1, 0, std::vector<std::uint8_t>(10, 'c')),
      op(FileOp::kCreate, 2, 0, {}, "X"),
      op(FileOp::kRename, 0, 0, {}, "X", "Y"),
      op(FileOp::kFolderSync, 0),
  };
  std::map<std::size_t, std::set<std::string>> states;
  ForEachCrashState(before, ops,
                    [&](std::size_t point, const FolderImage& image, const std::string&) {
                      std::string shown;
                      for (const auto& [name, file] : image.entries) {
                        const std::vector<std::uint8_t>& b = image.files.at(file).bytes;
                        shown += name;
                        if (name == "NIXO.DB") {
                          shown += std::string(":") + char(b[0]) + char(b[300]) + char(b[511]) +
                                   char(b[512]) + char(b[599]);
                        }
                        shown += " ";
                      }
                      states[point].insert(shown);
                    });
  // Before the sync: lost, kept, or torn at 512, either part kept.
  EXPECT_EQ(states[1], (std::set<std::string>{"NIXO.DB:aaaaa ", "NIXO.DB:abbbb ", "NIXO.DB:abbaa ",
                                              "NIXO.DB:aaabb "}));
  // Synced, it stays; the later write may be lost.
  EXPECT_EQ(states[3], (std::set<std::string>{"NIXO.DB:abbbb ", "NIXO.DB:cbbbb "}));
  // The folder's changes in order: none, the new name, or the rename too.
  EXPECT_EQ(states[5],
            (std::set<std::string>{"NIXO.DB:abbbb ", "NIXO.DB:cbbbb ", "NIXO.DB:abbbb X ",
                                   "NIXO.DB:cbbbb X ", "NIXO.DB:abbbb Y ", "NIXO.DB:cbbbb Y "}));
  // After the folder's sync, the rename is certain.
  EXPECT_EQ(states[6], (std::set<std::string>{"NIXO.DB:abbbb Y ", "NIXO.DB:cbbbb Y "}));
}

// Where in a gap a second writer comes: at the gap's first call, before
// the update reads, or just before the update's next operation, after it
// has read (where a lost update would show).
TEST(FileRecorderTest, AWriterComesWhereItIsTold) {
  const auto addOne = [](const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const int other = ::open("/dev/null", O_RDONLY | O_CLOEXEC);  // a call off the folder
    ::close(other);
    char c = 0;
    ASSERT_EQ(::pread(fd, &c, 1, 0), 1);
    ++c;
    ASSERT_EQ(::pwrite(fd, &c, 1, 0), 1);
    ::close(fd);
  };
  for (const auto& [where, expected] : {std::pair{FileRecorder::Gap::kFirstCall, '2'},
                                        std::pair{FileRecorder::Gap::kBeforeNextOperation, '1'}}) {
    const std::string dir = MakeFolder();
    const std::string path = dir + "/COUNT";
    std::ofstream(path) << '0';
    {
      FileRecorder recorder(dir);
      recorder.InterleaveAt(
          1, [&] { addOne(path); }, where);
      addOne(path);
      EXPECT_TRUE(recorder.Interleaved());
    }
    std::ifstream in(path);
    EXPECT_EQ(in.get(), expected);
    fs::remove_all(dir);
  }
}

TEST(CrashPointsTest, AcceptingAMessage) {
  struct Case {
    const char* update;
    std::vector<char> statuses;
  };
  for (const Case& c : {Case{"accept, the first", {}},
                        Case{"accept, a middle one", {kStatusNew, kStatusRead, kStatusNew}}}) {
    OpenTestDesk open(c.statuses);
    const Recording rec =
        Record(open.temp.dir(), [&](FileRecorder&) { Accept(open.desk(), open.host); });
    SCOPED_TRACE(c.update);
    ExpectEveryStateHeld(TryEveryCrash(c.update, rec));
  }
}

TEST(CrashPointsTest, AcceptingTheLastMessageAllowed) {
  TempDesk temp;
  HeaderRecord header = temp.Header();
  const int last = MessageFile::kMaxLastRecord - 1;
  header.SetLastRecord(static_cast<std::int16_t>(last));
  std::vector<std::uint8_t> bytes(header.bytes.begin(), header.bytes.end());
  const MessageRecord m = Message("Visitor", kStatusRead);
  for (int r = 2; r <= last; ++r) bytes.insert(bytes.end(), m.bytes.begin(), m.bytes.end());
  temp.SetFileBytes(bytes);
  TextScreen screen;
  ScriptedHost host;
  auto opened = OpenDesk(host, screen, {temp.Environment(), nullptr, nullptr});
  ASSERT_TRUE(opened);
  const Recording rec = Record(temp.dir(), [&](FileRecorder&) { Accept(opened->desk, host); });
  ASSERT_EQ(opened->desk.header().LastRecord(), MessageFile::kMaxLastRecord);
  ExpectEveryStateHeld(TryEveryCrash("accept, the last allowed", rec));
}

// A record an earlier crash left past LastRecord, uncounted, is written over
// by the next message; the file is driven directly, as no start-up has cut
// it off.
TEST(CrashPointsTest, AcceptingOverAnUncountedRecord) {
  TempDesk temp;
  temp.AppendMessage({"", "Visitor 1", "Acme", "555", "Please call"});
  temp.WriteRecord(3, Message("Never Counted", kStatusNew).bytes);
  MessageFile file(temp.DataDir());
  file.Open();
  HeaderRecord header = file.ReadHeader();
  const Recording rec = Record(temp.dir(), [&](FileRecorder&) {
    file.AddMessage(header, Message("John Smith", kStatusNew));
  });
  ExpectEveryStateHeld(TryEveryCrash("accept, over an uncounted record", rec));
}

TEST(CrashPointsTest, MarkingAMessage) {
  OpenTestDesk open({kStatusNew, kStatusNew, kStatusNew});
  ASSERT_TRUE(open.desk().ReadMessage(3).read());
  const Recording rec = Record(open.temp.dir(), [&](FileRecorder&) {
    ASSERT_TRUE(open.desk().MarkMessage(3, kStatusDeleted).stored());
  });
  ExpectEveryStateHeld(TryEveryCrash("mark", rec));
}

TEST(CrashPointsTest, RemovingDeletedMessages) {
  struct Case {
    const char* update;
    std::vector<char> statuses;
  };
  for (const Case& c :
       {Case{"removal, none deleted", {kStatusRead, kStatusNew, kStatusRead}},
        Case{"removal, one deleted", {kStatusRead, kStatusDeleted, kStatusNew}},
        Case{"removal, all deleted", {kStatusDeleted, kStatusDeleted, kStatusDeleted}}}) {
    OpenTestDesk open(c.statuses);
    const Recording rec = Record(open.temp.dir(), [&](FileRecorder&) {
      ASSERT_TRUE(open.desk().FinishReading().stored());
    });
    SCOPED_TRACE(c.update);
    ExpectEveryStateHeld(TryEveryCrash(c.update, rec));
  }
}

TEST(CrashPointsTest, ChangingAPassword) {
  OpenTestDesk open({kStatusNew});
  const Recording rec = Record(open.temp.dir(), [&](FileRecorder&) {
    ASSERT_TRUE(
        open.desk().ChangePassword(PasswordTarget::kPrimary, HashPassword("SECRET")).stored());
  });
  ExpectEveryStateHeld(TryEveryCrash("password change", rec));
}

TEST(CrashPointsTest, RecordingAFailureAndALockout) {
  OpenTestDesk open({kStatusNew});
  const Recording failure = Record(open.temp.dir(), [&](FileRecorder&) {
    EXPECT_FALSE(open.desk().RecordFailure("Password").lockout);
  });
  ExpectEveryStateHeld(TryEveryCrash("failure", failure));
  open.host.Advance(5);
  EXPECT_FALSE(open.desk().RecordFailure("Password").unstored);
  open.host.Advance(5);
  const Recording lockout = Record(open.temp.dir(), [&](FileRecorder&) {
    EXPECT_TRUE(open.desk().RecordFailure("Password").lockout);
  });
  ExpectEveryStateHeld(TryEveryCrash("lockout", lockout));
}

TEST(CrashPointsTest, SavingANotice) {
  OpenTestDesk open({kStatusNew});
  const Recording rec = Record(open.temp.dir(), [&](FileRecorder&) {
    ASSERT_TRUE(open.desk().SaveNotice("At lunch", "2 pm").stored());
  });
  ExpectEveryStateHeld(TryEveryCrash("notice", rec));
}

DeskRequest NewDeskRequest(const std::string& dir) {
  DeskRequest request;
  request.owner = "Ann Example";
  request.dir = dir;
  request.pictureDir = NIXO_BUILD_PICTURE_DIR;
  request.nixoProgram = std::string(NIXO_BUILD_BIN_DIR) + "/nixo";
  return request;
}

TEST(CrashPointsTest, MakingADesk) {
  const std::string dir = MakeFolder();
  std::ostringstream notes;
  const Recording rec = Record(dir, [&](FileRecorder&) {
    EXPECT_EQ(SetUpDesk(NewDeskRequest(dir), notes), DeskResult::kCreated);
  });
  fs::remove_all(dir);
  const Mend setUpAgain = [](const std::string& d) {
    std::ostringstream again;
    SetUpDesk(NewDeskRequest(d), again);
  };
  ExpectEveryStateHeld(TryEveryCrash("nixo-setup, a new desk", rec, setUpAgain));
}

TEST(CrashPointsTest, ResettingThePasswords) {
  TempDesk temp;
  temp.AppendMessage({"", "Visitor 1", "Acme", "555", "Please call"});
  HeaderRecord header = temp.Header();
  header.SetPrimaryPassword(HashPassword("SECRET"));
  header.SetAlternatePassword(HashPassword("OTHER"));
  header.SetAccessFailed(true);
  header.SetLastFailureTime(MakeDateSerial(2026, 12, 20, 9, 13));
  temp.WriteHeader(header);
  const Recording rec = Record(temp.dir(), [&](FileRecorder&) { ResetPasswords(temp.dir()); });
  ExpectEveryStateHeld(TryEveryCrash("nixo-setup, resetting the passwords", rec));
}

// NIXO's start-up cuts off what a crash left past LastRecord, and drops the
// copy a removal cut short left beside the file.
TEST(CrashPointsTest, StartingUpOnACrashedDesk) {
  TempDesk temp;
  temp.AppendMessage({"", "Visitor 1", "Acme", "555", "Please call"});
  temp.WriteRecord(3, Message("Never Counted", kStatusNew).bytes);
  {
    std::ofstream copy(temp.DataFilePath() + ".NEW", std::ios::binary);
    copy << std::string(kRecordSize, 'x');
  }
  ::chmod((temp.DataFilePath() + ".NEW").c_str(), 0600);
  TextScreen screen;
  ScriptedHost host;
  std::unique_ptr<OpenedDesk> opened;
  const Recording rec = Record(temp.dir(), [&](FileRecorder&) {
    opened = OpenDesk(host, screen, {temp.Environment(), nullptr, nullptr});
  });
  ASSERT_TRUE(opened);
  opened.reset();
  EXPECT_EQ(fs::file_size(temp.DataFilePath()), 2u * kRecordSize);
  ExpectEveryStateHeld(TryEveryCrash("start-up, cutting uncounted records", rec));
}

// One more NIXO session on a desk: its own terminal, clock and open file.
struct Session {
  void Start(const TempDesk& temp) {
    opened = OpenDesk(host, screen, {temp.Environment(), nullptr, nullptr});
    if (!opened) throw std::runtime_error("the second session did not start");
  }
  Desk& desk() { return opened->desk; }

  TextScreen screen;
  ScriptedHost host;
  std::unique_ptr<OpenedDesk> opened;
};

// How a desk shared by two sessions begins.
struct SharedStart {
  std::vector<char> statuses;
  // The second session is running (else it is the one that starts).
  bool secondRunning = true;
  // The first session holds the reading of all messages.
  bool firstReads = false;
  // A record past LastRecord, as a crash in an accept leaves it, once the
  // first session has started.
  bool uncountedRecord = false;
};

// Two sessions on one desk: the first as OpenTestDesk opens it, the second
// beside it, its clock 5 s ahead so that what it stamps differs.
struct SharedDesk {
  explicit SharedDesk(const SharedStart& start) : first(start.statuses) {
    second.host.Advance(5);
    if (start.secondRunning) second.Start(first.temp);
    if (start.firstReads) {
      reading.emplace(first.desk().ClaimReading());
      if (!reading->held()) throw std::runtime_error("the reading was not had");
    }
    if (start.uncountedRecord) {
      const int next = first.desk().header().LastRecord() + 1;
      first.temp.WriteRecord(next, Message("Never Counted", kStatusNew).bytes);
    }
  }
  const std::string& dir() const { return first.temp.dir(); }

  OpenTestDesk first;
  Session second;
  std::optional<ReadingClaim> reading;
};

using SharedStep = std::function<void(SharedDesk&)>;

// The desk in a folder as nixo-read reads it: record 1 and the counted
// messages.
struct DeskView {
  HeaderRecord header;
  std::vector<MessageRecord> messages;
};

DeskView ViewOf(const std::string& dir) {
  MessageFile file(dir);
  DeskView view;
  view.header = OpenDesk(dir, file);
  MessageRecord message;
  for (int r = 2; r <= view.header.LastRecord(); ++r) {
    message = file.ReadMessage(r);
    view.messages.push_back(message);
  }
  return view;
}

// What an update leaves on the desk once it has returned: why `view` lacks
// it, or empty. The states since the last acknowledgement no longer show
// it once the other writer has written after it.
using Left = std::function<std::string(const DeskView& view)>;

// One of two writers: what it is called in the tally, what it does and
// what it leaves.
struct Writer {
  std::string name;
  SharedStep step;
  Left left;
};

Left MessageOf(const std::string& name) {
  return [name](const DeskView& view) -> std::string {
    const auto n = std::count_if(view.messages.begin(), view.messages.end(), [&](const auto& m) {
      return TextScrambler::Unscramble(TrimRight(m.Item(1))) == name;
    });
    if (n == 1) return {};
    return "the message of " + name + " is there " + std::to_string(n) + " times";
  };
}

// Two writers: `other` runs once between two operations of `update`, at
// each gap where `update` holds no lock (a writer waiting for a lock comes
// once it is let go), and is acknowledged when it returns; the states of
// every such run are checked, and counted together.
void TryInterleaved(const std::string& name, const SharedStart& start, const Writer& update,
                    const Writer& other, const StateCheck& also = {}) {
  const std::string updateDone = "the update returned", otherDone = other.name + " returned";
  const StateCheck further = [&](const std::string& dir,
                                 const std::set<std::string>& acknowledged) -> std::string {
    std::string why;
    try {
      const DeskView view = ViewOf(dir);
      if (update.left && acknowledged.contains(updateDone)) why = update.left(view);
      if (why.empty() && other.left && acknowledged.contains(otherDone)) why = other.left(view);
    } catch (const Fault& e) {
      return std::string("nixo-read refused it: ") + e.what();
    }
    if (why.empty() && also) why = also(dir, acknowledged);
    return why;
  };
  Tally all;
  // Each interleaving once: a writer that had to wait for a lock, or found
  // nothing read in the gap, makes a recording already tried.
  std::set<std::string> tried;
  for (std::size_t at = 0;; ++at) {
    bool anyInterleaved = false;
    for (const FileRecorder::Gap where :
         {FileRecorder::Gap::kFirstCall, FileRecorder::Gap::kBeforeNextOperation}) {
      SharedDesk shared(start);
      bool interleaved = false;
      std::size_t after = 0;
      const Recording rec = Record(shared.dir(), [&](FileRecorder& recorder) {
        recorder.InterleaveAt(
            at,
            [&] {
              other.step(shared);
              recorder.Acknowledge(otherDone);
            },
            where);
        update.step(shared);
        interleaved = recorder.Interleaved();
        after = recorder.InterleavedAfter();
      });
      if (!interleaved) continue;
      anyInterleaved = true;
      std::string key;
      for (const FileOp& op : rec.ops) {
        key += Describe(op) + std::string(op.bytes.begin(), op.bytes.end()) + "\n";
      }
      if (!tried.insert(key).second) continue;
      const std::string run =
          name + ", " + other.name + " after operation " + std::to_string(after) +
          (where == FileRecorder::Gap::kBeforeNextOperation ? ", just before the next" : "");
      SCOPED_TRACE(run);
      const Tally tally = TryEveryCrash(run, rec, {}, further);
      all.states += tally.states;
      all.held += tally.held;
      ExpectEveryStateHeld(tally);
    }
    if (!anyInterleaved) break;
  }
  std::cout << name << ": " << all.states << " states, " << all.held << " held\n";
  EXPECT_GT(all.states, 0);
}

const Writer kNotice{"the notice",
                     [](SharedDesk& shared) {
                       std::ostringstream out, err;
                       const int status =
                           RunNotice({"--is-at", "At lunch", "--return", "2 pm", shared.dir()},
                                     {"HOME=/tmp"}, "UTF-8", nullptr, out, err);
                       EXPECT_EQ(status, 0) << err.str();
                     },
                     [](const DeskView& view) -> std::string {
                       if (TrimRight(view.header.NoticeWhere()) == "At lunch") return {};
                       return "the notice saved is not in force";
                     }};

const Writer kAcceptInFirst{
    "the accept", [](SharedDesk& shared) { Accept(shared.first.desk(), shared.first.host); },
    MessageOf("John Smith")};

const Writer kAcceptInSecond{
    "the accept",
    [](SharedDesk& shared) { Accept(shared.second.desk(), shared.second.host, "Second Visitor"); },
    MessageOf("Second Visitor")};

const Writer kRemoveInFirst{"the removal",
                            [](SharedDesk& shared) { ASSERT_TRUE(shared.first.desk().FinishReading().stored()); },
                            [](const DeskView& view) -> std::string {
                              for (const MessageRecord& m : view.messages) {
                                if (m.Status() == kStatusDeleted) return "a deleted message stayed";
                              }
                              return {};
                            }};

// nixo-notice saving a notice between any two operations of NIXO's update.
TEST(CrashPointsTest, AcceptingBesideANotice) {
  TryInterleaved("accept beside nixo-notice", {{kStatusNew}}, kAcceptInFirst, kNotice);
}

// The fault this found: the removal let go of record 1's lock before the
// folder's sync, and a notice saved in that gap went into a new file that a
// power cut before the sync took back.
TEST(CrashPointsTest, RemovingBesideANotice) {
  TryInterleaved("removal beside nixo-notice", {{kStatusRead, kStatusDeleted, kStatusNew}},
                 kRemoveInFirst, kNotice);
}

// Two sessions taking a message each: never the same record, none lost.
TEST(CrashPointsTest, AcceptingInTwoSessions) {
  TryInterleaved("accept beside another session's accept", {{kStatusNew}}, kAcceptInFirst,
                 kAcceptInSecond);
}

// The reading session's removal, and a message taken at another terminal
// meanwhile: the removal keeps it, or it goes into the new file.
TEST(CrashPointsTest, AcceptingBesideARemoval) {
  const SharedStart reading{{kStatusRead, kStatusDeleted, kStatusNew}, true, true};
  TryInterleaved("removal beside another session's accept", reading, kRemoveInFirst,
                 kAcceptInSecond);
  TryInterleaved("accept beside the reading session's removal", reading, kAcceptInSecond,
                 kRemoveInFirst);
}

// Wrong passwords typed at two terminals at once: once both have been
// told, both count, so that a third within the minute, typed in a session
// started afresh on the state, starts a lockout.
TEST(CrashPointsTest, WrongPasswordsInTwoSessions) {
  const StateCheck bothCount = [](const std::string& dir,
                                  const std::set<std::string>& acknowledged) -> std::string {
    if (acknowledged.size() < 2) return {};
    TextScreen screen;
    ScriptedHost host;
    host.Advance(10);
    const auto opened = OpenDesk(host, screen, {{"HOME=/tmp", "NIXO=" + dir}, nullptr, nullptr});
    if (!opened) return "NIXO found no data file";
    if (!opened->desk.RecordFailure("Password").lockout) {
      return "a third wrong password started no lockout: the file counts one of the two";
    }
    return {};
  };
  const Writer first{"the wrong password",
                     [](SharedDesk& shared) {
                       EXPECT_FALSE(shared.first.desk().RecordFailure("Password").lockout);
                     },
                     {}};
  const Writer second{"the other wrong password",
                      [](SharedDesk& shared) {
                        EXPECT_FALSE(shared.second.desk().RecordFailure("Password").lockout);
                      },
                      {}};
  TryInterleaved("wrong passwords in two sessions", {{kStatusNew}}, first, second, bothCount);
}

// A session starting up beside an accept, on a desk where an earlier crash
// left a record past LastRecord: the start-up cuts that one off, and never
// the record the accept has written and is about to count.
TEST(CrashPointsTest, StartingUpBesideAnAccept) {
  const SharedStart start{{kStatusNew}, false, false, true};
  const Writer startUp{
      "the start-up", [](SharedDesk& shared) { shared.second.Start(shared.first.temp); }, {}};
  TryInterleaved("start-up beside another session's accept", start, startUp, kAcceptInFirst);
  TryInterleaved("accept beside a session starting up", start, kAcceptInFirst, startUp);
}

// A password changed in one session while another takes a message: the
// message stays, the new password holds.
TEST(CrashPointsTest, ChangingAPasswordBesideAnAccept) {
  // One field for every run, salt and all, so that runs alike record alike.
  const std::string field = HashPassword("SECRET");
  const Writer change{
      "the password change",
      [field](SharedDesk& shared) {
        ASSERT_TRUE(shared.first.desk().ChangePassword(PasswordTarget::kPrimary, field).stored());
      },
      [](const DeskView& view) -> std::string {
        if (PasswordMatches("SECRET", view.header.PrimaryPassword())) return {};
        return "the new password is not in force";
      }};
  TryInterleaved("password change beside another session's accept", {{kStatusNew}}, change,
                 kAcceptInSecond);
  TryInterleaved("accept beside another session's password change", {{kStatusNew}}, kAcceptInSecond,
                 change);
}

// The check itself: an accept whose record's sync is moved after the header
// that counts it (the fault the power-cut test once found, in another
// form) leaves states with a counted record that never reached the disk.
TEST(CrashPointsTest, AHeaderSyncedBeforeItsRecordIsCaught) {
  OpenTestDesk open({kStatusNew});
  Recording rec = Record(open.temp.dir(), [&](FileRecorder&) { Accept(open.desk(), open.host); });
  const auto isSync = [](const FileOp& op) { return op.kind == FileOp::kSync; };
  const auto recordSync = std::find_if(rec.ops.begin(), rec.ops.end(), isSync);
  ASSERT_NE(recordSync, rec.ops.end());
  const FileOp sync = *recordSync;
  rec.ops.erase(recordSync);
  rec.ops.insert(rec.ops.end() - 1, sync);
  const Tally tally =
      TryEveryCrash("accept, its record synced last (a fault made on purpose)", rec);
  EXPECT_LT(tally.held, tally.states);
}

// And a removal whose folder is never synced: a crash after it returned
// can take the rename back, and the removed messages with it.
TEST(CrashPointsTest, ARemovalWithoutItsFolderSyncIsCaught) {
  OpenTestDesk open({kStatusRead, kStatusDeleted});
  Recording rec = Record(open.temp.dir(), [&](FileRecorder&) {
    ASSERT_TRUE(open.desk().FinishReading().stored());
  });
  const auto folderSync = std::find_if(rec.ops.begin(), rec.ops.end(), [](const FileOp& op) {
    return op.kind == FileOp::kFolderSync;
  });
  ASSERT_NE(folderSync, rec.ops.end());
  rec.ops.erase(folderSync);
  const Tally tally =
      TryEveryCrash("removal, its folder never synced (a fault made on purpose)", rec);
  EXPECT_LT(tally.held, tally.states);
}

}  // namespace
}  // namespace nixo::testing
