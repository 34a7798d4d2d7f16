// A desk's picture files, read as bytes for the screen to decode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nixo {

// A picture file as read: where it was found and its bytes.
struct PictureFile {
  std::string path;
  std::vector<std::uint8_t> bytes;
};

// The picture file of that system name (DataDir\NIXO-C1.SCR), at most
// `limit` bytes of it: bytes past the largest picture could never be
// used. The file is opened as every desk file is (never through a link, a
// regular file nobody else may write), since a picture is what a visitor is
// shown. Throws a Fault of kind kPicture naming the file by its host path,
// or a refusal (kUntrusted, desk_trust.h).
PictureFile ReadDeskPicture(const std::string& dosName, std::size_t limit);

}  // namespace nixo
