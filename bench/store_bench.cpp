// The data file at its largest: 32,766 messages. Counting new messages,
// removing deleted ones (every other message marked "D") and opening the
// file with its header, with the peak resident memory of the whole run.
//
// The desk lives in a fresh folder under $NIXO_BENCH_DIR (default: the
// system's temporary folder), since the removal's cost is mostly the disk's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/message_file.h"
#include "store/text_scrambler.h"

namespace nixo {
namespace {

namespace fs = std::filesystem;

constexpr int kLastRecord = MessageFile::kMaxLastRecord;

class BenchDesk {
 public:
  BenchDesk() {
    const char* base = std::getenv("NIXO_BENCH_DIR");
    std::string tmpl =
        (fs::path(base != nullptr ? base : fs::temp_directory_path().string()) / "nixo-bench-XXXXXX")
            .string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    WriteMaster();
  }
  ~BenchDesk() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  const std::string& dir() const { return dir_; }

  // Puts the full file back as NIXO.DB, copied inside the kernel so the
  // benchmark's own memory stays small.
  void Restore() const {
    fs::copy_file(dir_ + "/master", dir_ + "/NIXO.DB", fs::copy_options::overwrite_existing);
    ::chmod((dir_ + "/NIXO.DB").c_str(), 0600);
  }

 private:
  // The file is written a block at a time rather than built in memory.
  void WriteMaster() const {
    const int fd = ::open((dir_ + "/master").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create the master file");
    HeaderRecord h;
    h.bytes.fill(0);
    h.SetLastRecord(static_cast<std::int16_t>(kLastRecord));
    h.SetPrimaryPassword("");
    h.SetAlternatePassword("");
    h.SetNoticeWhere("");
    h.SetNoticeReturn("");
    h.SetOwnerName(TextScrambler::Scramble("Bench Owner"));
    h.SetColorDisplay(-1);
    std::vector<std::uint8_t> block(h.bytes.begin(), h.bytes.end());
    for (int r = 2; r <= kLastRecord; ++r) {
      MessageRecord m;
      m.SetStamp(45000.0 + r);
      for (ItemNumber i : kItemNumbers) {
        m.SetItem(i, TextScrambler::Scramble("Item " + std::to_string(r)));
      }
      m.SetStatus(r % 2 == 0 ? kStatusDeleted : (r % 3 == 0 ? kStatusNew : kStatusRead));
      block.insert(block.end(), m.bytes.begin(), m.bytes.end());
      if (block.size() >= 64 * 1024 || r == kLastRecord) {
        if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
          throw std::runtime_error("cannot write the master file");
        }
        block.clear();
      }
    }
    ::close(fd);
  }

  std::string dir_;
};

void ReportPeakMemory(benchmark::State& state) {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_CountNewMessages(benchmark::State& state) {
  BenchDesk desk;
  desk.Restore();
  MessageFile file(desk.dir());
  HeaderRecord header;
  file.Open();
  header = file.ReadHeader();
  int count = 0;
  for (auto _ : state) {
    count = file.CountNewMessages(header);
    benchmark::DoNotOptimize(count);
  }
  state.counters["new_messages"] = count;
  ReportPeakMemory(state);
}
BENCHMARK(BM_CountNewMessages)->Unit(benchmark::kMillisecond);

void BM_RemoveDeletedMessages(benchmark::State& state) {
  BenchDesk desk;
  MessageFile file(desk.dir());
  HeaderRecord header;
  for (auto _ : state) {
    state.PauseTiming();
    file.Close();
    desk.Restore();
    file.Open();
    header = file.ReadHeader();
    state.ResumeTiming();
    file.RemoveDeletedMessages(header);
  }
  state.counters["last_record"] = header.LastRecord();
  ReportPeakMemory(state);
}
BENCHMARK(BM_RemoveDeletedMessages)->Unit(benchmark::kMillisecond);

void BM_OpenAndReadHeader(benchmark::State& state) {
  BenchDesk desk;
  desk.Restore();
  HeaderRecord header;
  for (auto _ : state) {
    MessageFile file(desk.dir());
    file.Open();
    header = file.ReadHeader();
    benchmark::DoNotOptimize(header.bytes);
  }
  ReportPeakMemory(state);
}
BENCHMARK(BM_OpenAndReadHeader)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nixo

BENCHMARK_MAIN();
