// A fuzz target as a plain program: runs the target once on every file of
// the folders named on its command line, in name order, so that the corpora
// keep guarding the code in every build, without libFuzzer. A finding
// aborts, as it does under libFuzzer, after the name of the input it came
// from.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<std::string> InputsIn(const std::string& dir) {
  std::vector<std::string> inputs;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    if (e.is_regular_file()) inputs.push_back(e.path().string());
  }
  if (ec) std::fprintf(stderr, "%s: %s\n", dir.c_str(), ec.message().c_str());
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    for (const std::string& input : InputsIn(argv[i])) {
      std::printf("%s\n", input.c_str());
      std::fflush(stdout);
      const std::vector<std::uint8_t> bytes = nixo::fuzz::ReadWholeFile(input);
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      ++replayed;
    }
  }
  // The targets that work on files share one scratch folder for the run.
  std::error_code ec;
  fs::remove_all(nixo::fuzz::ScratchDir(), ec);
  std::printf("%zu inputs replayed\n", replayed);
  // An empty or missing corpus guards nothing: that is a failure too.
  return replayed > 0 ? 0 : 1;
}
