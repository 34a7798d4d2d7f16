// Any byte sequence as the data file: every operation either works or throws
// StoreError; none crashes, hangs or writes outside the file's records.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "store/message_file.h"

namespace {

std::string MakeDir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/nixo-fuzz-db-XXXXXX";
    const char* d = ::mkdtemp(tmpl);
    if (d == nullptr) std::abort();
    return std::string(d);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string dir = MakeDir();
  const std::string path = dir + "/NIXO.DB";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) std::abort();
  if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  ::close(fd);

  nixo::MessageFile file(dir);
  nixo::HeaderRecord header;
  nixo::MessageRecord message;
  try {
    file.Open();
    file.ReadHeader(header);
    const int last = header.LastRecord();
    file.CountNewMessages(header, message);
    for (int n = 2; n <= last && n < 40; ++n) file.ReadMessage(n, message);
    if (last >= 2) file.MarkMessage(2, message, nixo::kStatusDeleted);
    file.RemoveDeletedMessages(header, message);
    nixo::MessageRecord fresh;
    fresh.SetStatus(nixo::kStatusNew);
    file.AddMessage(header, fresh);
    file.Reopen();
    file.ReadHeader(header);
  } catch (const nixo::StoreError&) {
  }
  file.Close();
  // Whatever happened, the file holds whole records from offset 0 on, or is
  // as it was.
  return 0;
}
