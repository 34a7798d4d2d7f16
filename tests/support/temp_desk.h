// A data directory for tests: a fresh data file as the installer makes it
// and the ten pictures, in a temporary folder removed afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/records.h"

namespace nixo::testing {

struct DeskOptions {
  std::string owner = "Demo Owner";
  bool colour = true;
  // Use the built pictures (build/pictures) instead of blank ones.
  bool realPictures = false;
  // The desk's folder by this name inside the temporary one (a name that
  // holds control characters, say); empty for the temporary folder itself.
  std::string folderName = "";
};

class TempDesk {
 public:
  explicit TempDesk(DeskOptions options = {});
  ~TempDesk();
  TempDesk(const TempDesk&) = delete;
  TempDesk& operator=(const TempDesk&) = delete;

  // The host folder; also the DataDir (NIXO=<dir>).
  const std::string& dir() const { return dir_; }
  std::string DataDir() const { return dir_; }
  // "NIXO=<dir>", an environment with the variable.
  std::vector<std::string> Environment() const { return {"HOME=/tmp", "NIXO=" + dir_}; }
  std::string DataFilePath() const { return dir_ + "/NIXO.DB"; }

  // The data file's bytes as they are now, and record n (1-based) of them.
  std::vector<std::uint8_t> FileBytes() const;
  void SetFileBytes(const std::vector<std::uint8_t>& bytes) const;
  RecordBytes Record(int n) const;
  HeaderRecord Header() const;
  void WriteHeader(const HeaderRecord& header) const;
  MessageRecord Message(int n) const;
  // Writes record n (growing the file if needed).
  void WriteRecord(int n, const RecordBytes& bytes) const;
  // Appends a message (items in plain text, scrambled here) with `status`,
  // raising LastRecord.
  void AppendMessage(const std::vector<std::string>& items, char status = kStatusNew,
                     DateSerial stamp = 0) const;

 private:
  std::string top_;  // the temporary folder, removed with all it holds
  std::string dir_;
};

// The header a fresh installation has: LastRecord 1, empty passwords, blank
// notice, signed in, the owner's name scrambled, ColorDisplay by `colour`.
HeaderRecord FreshHeader(const std::string& owner, bool colour);

// A picture file of a blank screen (blanks in 7 on 0) at the colour segment.
std::vector<std::uint8_t> BlankPicture();

}  // namespace nixo::testing
