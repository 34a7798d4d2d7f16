// Small file helpers for the on-message and nixo-read tests: writing a
// program into a desk, reading files back, waiting for a detached run.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace nixo::testing {

// Writes a shell program at `path` with `mode`.
inline void WriteProgram(const std::string& path, const std::string& body, mode_t mode = 0700) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), mode);
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Waits, up to ten seconds, until `path` exists and holds `text` (any text
// when empty). False when it never did: the run is lost or stuck.
inline bool WaitForText(const std::string& path, const std::string& text = "") {
  for (int i = 0; i < 1000; ++i) {
    if (Exists(path) && ReadText(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace nixo::testing
