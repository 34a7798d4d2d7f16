// Any byte sequence as the data file: every operation of a visit either works
// or throws a Fault, and none crashes, hangs or writes outside the file's
// records. Each step that works leaves exactly the bytes the record rules give
// (closing up in place, adding after LastRecord); each step that is refused
// leaves the file as it was and no copy of it behind. The values read are put
// to the uses the screens make of them.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "datetime/date_serial.h"
#include "fuzz_support.h"
#include "store/message_file.h"
#include "store/text_scrambler.h"

namespace {

using nixo::fuzz::Finding;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kRecord = nixo::kRecordSize;
// Enough messages to walk more than one block of the store's reads.
constexpr int kMessagesShown = 40;

int LastRecordOf(const Bytes& file) {
  return static_cast<std::int16_t>(file[8] | (file[9] << 8));
}

void SetLastRecordOf(Bytes& file, int last) {
  file[8] = static_cast<std::uint8_t>(last & 0xFF);
  file[9] = static_cast<std::uint8_t>((last >> 8) & 0xFF);
}

// The file a removal leaves: kept records moved down from record 2,
// LastRecord lowered, and the file cut off after the last kept record.
Bytes ClosedUp(const Bytes& file) {
  Bytes out = file;
  const int last = LastRecordOf(file);
  int k = 1;
  for (int r = 2; r <= last; ++r) {
    const std::uint8_t* record = file.data() + (r - 1) * kRecord;
    if (record[kRecord - 1] == nixo::kStatusDeleted) continue;
    ++k;
    std::memcpy(out.data() + (k - 1) * kRecord, record, kRecord);
  }
  SetLastRecordOf(out, k);
  // Nothing is left after the last kept record.
  out.resize(static_cast<std::size_t>(k) * kRecord);
  return out;
}

// The file after adding `message` as record LastRecord + 1.
Bytes Added(const Bytes& file, const nixo::MessageRecord& message) {
  Bytes out = file;
  const int n = LastRecordOf(file) + 1;
  if (out.size() < n * kRecord) out.resize(n * kRecord);
  std::memcpy(out.data() + (n - 1) * kRecord, message.bytes.data(), kRecord);
  SetLastRecordOf(out, n);
  return out;
}

int NewMessagesIn(const Bytes& file) {
  int count = 0;
  for (int r = 2; r <= LastRecordOf(file); ++r) {
    if (file[r * kRecord - 1] == nixo::kStatusNew) ++count;
  }
  return count;
}

// The uses the screens make of the values: dates in the three patterns, the
// minutes a lockout has run, and the scrambled texts shown.
std::size_t UseHeader(const nixo::HeaderRecord& h) {
  std::size_t shown = 0;
  for (const nixo::DateSerial when : {h.AccessTime(), h.PrevFailureTime(), h.LastFailureTime()}) {
    for (const std::string_view p :
         {nixo::kPatternBottomLine, nixo::kPatternDate, nixo::kPatternTime}) {
      shown += nixo::FormatDateSerial(when, p).size();
    }
    shown += nixo::ElapsedMinutes(45000.5, when) < 4 ? 1 : 0;
  }
  shown += nixo::TextScrambler::Unscramble(h.OwnerName()).size();
  return shown;
}

std::size_t UseMessage(const nixo::MessageRecord& m) {
  std::size_t shown = nixo::FormatDateSerial(m.Stamp(), nixo::kPatternDate).size() +
                      nixo::FormatDateSerial(m.Stamp(), nixo::kPatternTime).size();
  for (nixo::ItemNumber n : nixo::kItemNumbers) shown += nixo::TextScrambler::Unscramble(m.Item(n)).size();
  return shown;
}

class Visit {
 public:
  explicit Visit(const std::string& dir) : dir_(dir), path_(dir + "/NIXO.DB"), file_(dir) {}

  // Runs `step`; false when it was refused. `expected` gives the file it
  // must leave when it works (null: the file as it was).
  bool Step(const std::function<void()>& step, const std::function<Bytes(const Bytes&)>& expected) {
    const Bytes before = nixo::fuzz::ReadWholeFile(path_);
    try {
      step();
    } catch (const nixo::Fault& e) {
      if (std::strlen(e.what()) == 0) Finding("a refusal without a message");
      if (nixo::fuzz::ReadWholeFile(path_) != before) Finding("a refused step changed the file");
      CheckNoCopyLeft();
      return false;
    }
    const Bytes after = nixo::fuzz::ReadWholeFile(path_);
    if (after != (expected ? expected(before) : before)) Finding("a step left other bytes");
    CheckNoCopyLeft();
    return true;
  }

  void CheckNoCopyLeft() const {
    const std::vector<std::string> names = nixo::fuzz::Entries(dir_);
    if (names.size() != 1 || names[0] != "NIXO.DB") Finding("a copy of the file was left behind");
  }

  void Run() {
    std::size_t shown = 0;
    if (!Step([&] { file_.Open(); }, nullptr)) return;
    if (!Step([&] { header_ = file_.ReadHeader(); }, nullptr)) return;
    shown += UseHeader(header_);
    const int last = header_.LastRecord();

    int counted = -1;
    if (!Step([&] { counted = file_.CountNewMessages(header_); }, nullptr)) return;
    if (counted != NewMessagesIn(nixo::fuzz::ReadWholeFile(path_))) Finding("a wrong count");
    for (int n = 2; n <= last && n < 2 + kMessagesShown; ++n) {
      if (!Step([&] { message_ = file_.ReadMessage(n); }, nullptr)) return;
      shown += UseMessage(message_);
    }
    // One past the last message is no message.
    if (last < nixo::MessageFile::kMaxLastRecord &&
        Step([&] { message_ = file_.ReadMessage(last + 1); }, nullptr)) {
      Finding("a record after LastRecord was read as a message");
    }

    if (last >= 2) {
      if (!Step([&] { message_ = file_.ReadMessage(last); }, nullptr)) return;
      const auto marked = [last](const Bytes& b) {
        Bytes out = b;
        out[(last - 1) * kRecord + kRecord - 1] = nixo::kStatusDeleted;
        return out;
      };
      if (!Step([&] { file_.MarkMessage(last, message_, nixo::kStatusDeleted); }, marked)) return;
    }
    if (!Step([&] { file_.RemoveDeletedMessages(header_); }, ClosedUp)) return;

    nixo::MessageRecord fresh;
    fresh.SetStamp(45000.5);
    for (nixo::ItemNumber n : nixo::kItemNumbers) fresh.SetItem(n, nixo::TextScrambler::Scramble("Fuzz"));
    fresh.SetStatus(nixo::kStatusNew);
    const bool full = header_.LastRecord() >= nixo::MessageFile::kMaxLastRecord;
    const bool added = Step([&] { file_.AddMessage(header_, fresh); },
                            [&](const Bytes& b) { return Added(b, fresh); });
    if (added == full) Finding("adding to a full file, or refusing room that is there");

    // Whatever the steps left, the next start reads it.
    if (!Step([&] { file_.Reopen(); }, nullptr)) Finding("the file left cannot be opened");
    if (!Step([&] { header_ = file_.ReadHeader(); }, nullptr)) Finding("the file left is refused");
    shown += UseHeader(header_);
    if (shown == 0) Finding("nothing shown");  // keeps the uses from being optimised away
  }

 private:
  std::string dir_;
  std::string path_;
  nixo::MessageFile file_;
  nixo::HeaderRecord header_;
  nixo::MessageRecord message_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = nixo::fuzz::ScratchDir();
  nixo::fuzz::WriteWholeFile(dir + "/NIXO.DB", data, size);
  Visit(dir).Run();
  return 0;
}
