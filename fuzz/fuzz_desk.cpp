// Any byte sequence as the data file of a whole visit to NIXO: start-up, the
// main screen with its notice and last access, the idle banner, reading and
// deleting messages, taking one, setting the notice and leaving. NIXO either
// runs or stops with a Fault that names the file; a file refused at
// start-up is left as it was, and no visit leaves a copy of the file behind.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "nixo/nixo.h"
#include "scripted_host.h"
#include "screen/screen_image.h"
#include "screen/text_screen.h"
#include "store/message_file.h"

namespace {

using nixo::fuzz::Finding;

// The ten pictures, blank, written once for the run.
void WritePictures(const std::string& dir) {
  static bool written = false;
  if (written) return;
  nixo::TextScreen blank;
  for (int n = 0; n <= 4; ++n) {
    for (const bool colour : {true, false}) {
      const std::vector<std::uint8_t> picture =
          nixo::MakeScreenImage(blank, colour ? nixo::kColourSegment : nixo::kMonoSegment);
      std::string name = nixo::PictureName(n, colour).substr(1);
      nixo::fuzz::WriteWholeFile(dir + "/" + name, picture.data(), picture.size());
    }
  }
  written = true;
}

// A visit that goes everywhere an empty password leads and costs no
// password hashing: where a password is asked for, Enter.
void Script(nixo::ScriptedHost& host) {
  host.Key("x", 14);  // after the title and the ten-second wait: ends the banner
  host.Type("R").Enter();
  host.Type("NDPRNNDXnQ");
  host.Type("T").Type("Fuzz").Enter().Enter().Enter().Type("Line").Enter().Enter().Enter();
  host.Type("Z").Enter().Type("M").Type("5").Type("More").Enter().Enter().Type("A").Enter();
  host.Type("R").Enter().Type("DDDDQ");
  host.Type("S").Enter().Type("Lunch").Enter().Enter();
  host.Esc().Enter();
}

bool HeaderReadable(const std::string& dir) {
  nixo::MessageFile file(dir);
  nixo::HeaderRecord header;
  try {
    file.Open(true);
    header = file.ReadHeader();
  } catch (const nixo::Fault&) {
    return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  std::vector<std::uint8_t> file(input, input + size);
  // A typed password is checked against a stored hash with 64 MiB of Argon2:
  // a field that could hold one (version letter "A") is made one that
  // cannot, so no visit spends seconds hashing the script's keys.
  for (const std::size_t at : {10, 30}) {
    if (size > at && file[at] == 'A') file[at] = 'B';
  }
  const std::uint8_t* data = file.data();
  const std::string& dir = nixo::fuzz::ScratchDir();
  WritePictures(dir);
  const std::string path = dir + "/NIXO.DB";
  nixo::fuzz::WriteWholeFile(path, data, size);
  const bool readable = HeaderReadable(dir);

  nixo::ScriptedHost host;
  host.SetIdleLimit(20);
  nixo::TextScreen screen;
  Script(host);
  bool refused = false;
  try {
    nixo::RunNixo(host, screen, {{"NIXO=" + dir}});
  } catch (const nixo::ScriptEnded&) {
  } catch (const nixo::Fault& e) {
    // The pictures are whole: only the data file may be refused.
    if (e.kind == nixo::FaultKind::kPicture) throw;
    if (std::strstr(e.what(), "NIXO.DB: ") == nullptr) Finding("the refusal names no file");
    refused = true;
  }
  if (!readable) {
    if (!refused) Finding("NIXO ran on a file the store refuses");
    const std::vector<std::uint8_t> after = nixo::fuzz::ReadWholeFile(path);
    if (after.size() != size || (size > 0 && std::memcmp(after.data(), data, size) != 0)) {
      Finding("a refused file was changed");
    }
  }
  for (const std::string& name : nixo::fuzz::Entries(dir)) {
    if (name.rfind("NIXO.DB.", 0) == 0) Finding("a copy of the file was left behind");
  }
  return 0;
}
