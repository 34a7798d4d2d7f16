// nixo-setup: sets up a desk for NIXO, or shows a picture file.
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "screen/screen_image.h"
#include "setup/setup.h"

namespace {

const char* const kUsage =
    "usage: nixo-setup --owner NAME [--mono] DIR\n"
    "       nixo-setup --show FILE.SCR\n"
    "       nixo-setup --help\n";

const char* const kHelp =
    "\n"
    "Sets up DIR as a desk for NIXO: makes DIR (mode 0700) when it is missing,\n"
    "writes the data file NIXO.DB (mode 0600) for the owner NAME, the ten screen\n"
    "pictures (NAME on the main screen's name plate) and NIXO.EXE, a link to the\n"
    "nixo program. Then start NIXO with the variable NIXO set to DIR.\n"
    "\n"
    "  --owner NAME  the owner's name: 1 to 30 characters of code page 437\n"
    "  --mono        a monochrome desk (ColorDisplay 0); colour otherwise\n"
    "  --show FILE   prints a picture file to the terminal, for whoever designs one\n"
    "\n"
    "A data file already in DIR (in any letter case) is never overwritten: it is\n"
    "kept with its messages, passwords and owner, the pictures and the link are\n"
    "brought up to date, and nixo-setup says so and ends with status 0.\n"
    "Errors go to standard error and end with status 1 (2 for a wrong command line).\n";

// The directory of this program, from the link the kernel keeps for it.
std::string OwnDirectory() {
  // readlink writes no closing zero and returns the number of bytes, so the buffer is cut to that
  // length below.
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  // Without the link the current directory stands in, and the pictures and nixo are then looked
  // for from there.
  if (n <= 0) return ".";
  path.resize(static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  // "/usr/bin/nixo-setup" gives "/usr/bin"; a program in the root keeps its slash, since cutting
  // at 0 would leave an empty path.
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

int Show(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "nixo-setup: " << file << ": cannot be read\n";
    return 1;
  }
  std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  try {
    // The whole text is made before the first byte goes out, so a picture that is refused prints
    // nothing to standard output.
    std::cout << nixo::ShowPicture(bytes, file) << std::flush;
  } catch (const nixo::PictureError& e) {
    std::cerr << "nixo-setup: " << e.what() << '\n';
    return 1;
  }
  return 0;
}

int Usage(const std::string& problem) {
  std::cerr << "nixo-setup: " << problem << '\n' << kUsage;
  return 2;
}

}  // namespace

// Reads the arguments first, options and directory in any order, then either shows a picture or
// sets up a desk. Help ends the run as soon as it is met, even when later arguments are wrong.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  nixo::DeskRequest request;
  bool haveOwner = false;
  std::string show;
  std::vector<std::string> dirs;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::cout << kUsage << kHelp;
      return 0;
    } else if (a == "--owner" || a == "--show") {
      // The argument after the option is its value even when it starts with a dash.
      if (i + 1 >= args.size()) return Usage(a + " needs a value");
      (a == "--owner" ? request.owner : show) = args[++i];
      // Here a still refers to the option, though i has moved on to the value.
      if (a == "--owner") haveOwner = true;
    } else if (a.rfind("--owner=", 0) == 0) {
      // 8 is the length of "--owner=". An empty name counts as given, so it is StorableOwnerName
      // that refuses it, with status 1 and not 2.
      request.owner = a.substr(8);
      haveOwner = true;
    } else if (a.rfind("--show=", 0) == 0) {
      show = a.substr(7);
    } else if (a == "--mono") {
      request.mono = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage("unknown option " + a);
    } else {
      // A lone "-" comes here too, as a directory's name.
      dirs.push_back(a);
    }
  }

  // Decided before the owner and the directory are asked for, as showing a picture needs neither.
  if (!show.empty()) {
    if (haveOwner || request.mono || !dirs.empty()) return Usage("--show takes one file and nothing else");
    return Show(show);
  }
  if (!haveOwner) return Usage("the owner's name is missing (--owner NAME)");
  if (dirs.size() != 1) return Usage(dirs.empty() ? "the desk's directory is missing" : "more than one directory given");

  const std::string self = OwnDirectory();
  request.dir = dirs[0];
  request.pictureDir = nixo::FindPictureDir(self, NIXO_BUILD_PICTURE_DIR);
  request.nixoProgram = self + "/nixo";
  try {
    // Notes go to standard error, which leaves standard output to the result.
    const nixo::DeskResult result = nixo::SetUpDesk(request, std::cerr);
    if (result == nixo::DeskResult::kCreated) {
      std::cout << "nixo-setup: the desk of " << request.owner << " is set up in " << request.dir
                << "\nStart it with: NIXO=" << request.dir << " " << request.nixoProgram << '\n';
    } else {
      // The owner is not named here: the data file kept may hold another name than the command
      // line.
      std::cout << "nixo-setup: the desk in " << request.dir << " is brought up to date\n";
    }
  } catch (const nixo::SetupError& e) {
    std::cerr << "nixo-setup: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
