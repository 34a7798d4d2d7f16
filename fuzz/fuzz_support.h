// What the file-based fuzz targets share: a scratch folder for the run, and
// reading and writing whole files in it.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace nixo::fuzz {

// One folder for the whole run, on tmpfs where there is one: every write of
// the data file is synced, and on a disk that alone would cut the rate of
// executions by a hundred.
inline const std::string& ScratchDir() {
  static const std::string dir = [] {
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string tmpl = std::string(base) + "/nixo-fuzz-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    return tmpl;
  }();
  return dir;
}

inline void WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = ::write(fd, data + done, size - done);
    if (put <= 0) std::abort();
    done += static_cast<std::size_t>(put);
  }
  ::close(fd);
}

inline std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) std::abort();
  std::uint8_t buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  std::fclose(f);
  return bytes;
}

// The names in `dir` other than "." and "..".
inline std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) std::abort();
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  return names;
}

// FormatDateSerial (src/datetime/date_serial.cpp, Split) converts the day
// number and the hours to integers without a range check, so a date that is
// not a number, infinite or beyond 9.2e18 days is undefined behaviour there.
// Until it takes every double, the targets built with NIXO_FUZZ_TAME_DATES
// replace such dates (header offsets 52, 192, 200; each message's Stamp) by 0
// so that the fuzzing goes on past the one known fault. Build without it to
// check the fix.
inline void TameDates(std::uint8_t* data, std::size_t size) {
#ifdef NIXO_FUZZ_TAME_DATES
  auto tame = [&](std::size_t at) {
    if (at + 8 > size) return;
    double value;
    std::memcpy(&value, data + at, 8);
    if (value == value && value > -1e15 && value < 1e15) return;
    std::memset(data + at, 0, 8);
  };
  for (const std::size_t at : {52, 192, 200}) tame(at);
  for (std::size_t record = 303; record < size; record += 303) tame(record);
#else
  static_cast<void>(data);
  static_cast<void>(size);
#endif
}

// Stops the run with a finding: libFuzzer keeps the input.
[[noreturn]] inline void Finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

}  // namespace nixo::fuzz
