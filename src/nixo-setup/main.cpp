// nixo-setup: sets up a desk for NIXO, empties the passwords of one, or shows
// a picture file.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "text/cp437.h"
#include "fault/fault.h"
#include "cli/command_line.h"
#include "posix/system_facts.h"
#include "nixo-setup/password_prompt.h"
#include "nixo-setup/setup.h"
#include "text/shell_words.h"

namespace {

// The --help output prints the usage text here first and then kHelp; RunProgram gets the whole
// struct, together with standard error.
const nixo::ProgramText kProgram = {"nixo-setup",
                                    "usage: nixo-setup --owner NAME [--mono] [--] DIR\n"
                                    "       nixo-setup --reset-passwords [--] DIR\n"
                                    "       nixo-setup --show FILE.SCR\n"
                                    "       nixo-setup --help | --version",
                                    ""};

// Begins with an empty line because DoAsAsked puts only one line end after the usage text, so the
// two parts stay a blank line apart.
const char* const kHelp =
    "\n"
    "Sets up DIR as a desk for NIXO: makes DIR and any missing folder above it\n"
    "(mode 0700) when it is missing, or tightens DIR to 0700 when others could\n"
    "write it; writes the data file NIXO.DB (mode 0600) for the owner NAME, the\n"
    "ten screen pictures (NAME on the main screen's name plate) and NIXO.EXE, a\n"
    "link to the nixo program. Run from a terminal, it asks for the primary\n"
    "password twice (not shown; Enter alone leaves it empty); without one, the\n"
    "password stays empty. Then start NIXO with the variable NIXO set to DIR.\n"
    "\n"
    "  --owner NAME       the owner's name: 1 to 30 characters of code page 437;\n"
    "                     blanks around it are not part of it\n"
    "  --mono             a monochrome desk (ColorDisplay 0); colour otherwise\n"
    "  --reset-passwords  empties both passwords of the desk in DIR and clears\n"
    "                     its failure log; messages and settings stay. Not while\n"
    "                     NIXO runs on the desk\n"
    "  --show FILE        prints a picture file to the terminal, for whoever\n"
    "                     designs one\n"
    "  --                 ends the options: DIR may then begin with \"-\"\n"
    "\n"
    "A data file already in DIR (in any letter case) is never overwritten: it is\n"
    "kept with its messages, passwords and owner, the pictures and the link are\n"
    "brought up to date, and nixo-setup says so and ends with status 0.\n"
    "Errors go to standard error and end with status 1 (2 for a wrong command line).\n";

// The directory of this program, from the link the kernel keeps for it.
std::string OwnDirectory() {
  std::string path(4096, '\0');
  // readlink writes no terminating null, so its return value is the only measure of the path's
  // length and the buffer is cut to it below.
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0) return ".";
  path.resize(static_cast<std::size_t>(n));
  return nixo::DirectoryOf(path);
}

[[noreturn]] void Usage(const std::string& problem) {
  // Throws, so the switch in DoAsAsked needs no break after it and no check that calls it falls
  // through to the work.
  throw nixo::TextFault(nixo::FaultKind::kCommandLine, problem);
}

int Show(const std::string& file) {
  // The whole picture is read, checked and turned into one string before the first byte is
  // printed, so a bad file leaves standard output empty.
  std::cout << nixo::ShowPicture(nixo::ReadPictureFile(file), file) << std::flush;
  return 0;
}

int ResetPasswords(const std::string& dir) {
  // Throws when anything fails, so the message below appears only after the header has been
  // written.
  nixo::ResetPasswords(dir);
  std::cout << "nixo-setup: both passwords of the desk in " << nixo::Visible(dir)
            << " are empty now and its failure log is clear;\n"
               "set the primary password at once, with P on NIXO's main screen\n";
  return 0;
}

int SetUp(nixo::DeskRequest& request) {
  const std::string self = OwnDirectory();
  // The installed pictures beside the program win if picture 0 is there; otherwise the directory
  // fixed at build time is used.
  request.pictureDir = nixo::FindPictureDir(self, NIXO_BUILD_PICTURE_DIR);
  request.nixoProgram = self + "/nixo";
  // Handed over as a function and not called here: SetUpDesk calls it only for a fresh desk, once
  // the name, the pictures and the path have passed, so a kept desk never asks for a password.
  request.primaryPassword = nixo::PrimaryPasswordForDesk;
  // Notes go to standard error, which leaves standard output to the result alone.
  if (nixo::SetUpDesk(request, std::cerr) == nixo::DeskResult::kCreated) {
    // Converted again so that the name is shown as stored: an owner typed as "  Ann " appears as
    // "Ann".
    std::cout << "nixo-setup: the desk of \"" << nixo::Cp437ToUtf8(nixo::StorableOwnerName(request.owner))
              << "\" is set up in " << nixo::Visible(request.dir) << "\nStart it with: NIXO="
              << nixo::PasteableWord(request.dir) << ' ' << nixo::PasteableWord(request.nixoProgram)
              << '\n';
  } else {
    std::cout << "nixo-setup: the desk in " << nixo::Visible(request.dir) << " is brought up to date\n";
  }
  return 0;
}

// The command line `args` (those after the program's name), done as it
// asks.
int DoAsAsked(const std::vector<std::string>& args) {
  // These values stand for positions in `rules`, so both lists must keep the same order.
  enum { kOwner, kShow, kMono, kReset, kHelpOption, kVersion };
  const std::vector<nixo::OptionRule> rules = {
      {"owner", true, 0},        {"show", true, 0},       {"mono", false, 0},
      {"reset-passwords", false, 0}, {"help", false, 'h'}, {"version", false, 0}};
  nixo::DeskRequest request;
  // haveOwner is kept apart from the name itself, so --owner "" counts as given and is refused
  // later as an empty name, not reported as missing.
  bool haveOwner = false, help = false, version = false, reset = false;
  std::string show;
  std::vector<std::string> dirs;
  // The loop only collects, so options may come in any order; of a repeated --owner or --show the
  // last one counts.
  for (const nixo::ScannedArgument& a : nixo::ScanCommandLine(args, rules)) {
    switch (a.option) {
      case kOwner: request.owner = a.value; haveOwner = true; break;
      case kShow: show = a.value; break;
      case kMono: request.mono = true; break;
      case kReset: reset = true; break;
      case kHelpOption: help = true; break;
      case kVersion: version = true; break;
      case nixo::ScannedArgument::kArgument: dirs.push_back(a.value); break;
      case nixo::ScannedArgument::kEndOfOptions: break;
      // Here the value is the text of the problem, which becomes the message.
      default: Usage(a.value);
    }
  }
  // Help and version come before the checks on combinations, so --help --mono works without an
  // owner or a directory; a problem found while scanning still wins.
  if (help) {
    std::cout << kProgram.usage << '\n' << kHelp;
    return 0;
  }
  if (version) {
    std::cout << nixo::VersionLine(kProgram.name);
    return 0;
  }
  // An empty `show` means that no picture was asked for, here and in the checks below.
  if (!show.empty() && (haveOwner || request.mono || reset || !dirs.empty())) {
    Usage("--show takes one file and nothing else");
  }
  if (reset && (haveOwner || request.mono)) {
    Usage("--reset-passwords takes a directory and nothing else");
  }
  // Checked before the directory, so a bare nixo-setup complains of the owner's name first.
  if (show.empty() && !reset && !haveOwner) Usage("the owner's name is missing (--owner NAME)");
  if (show.empty() && dirs.size() != 1) {
    Usage(dirs.empty() ? "the desk's directory is missing" : "more than one directory given");
  }

  // From here on the command line is known to be sound; without --show there is exactly one
  // directory, so dirs[0] exists.
  if (!show.empty()) return Show(show);
  if (reset) return ResetPasswords(dirs[0]);
  request.dir = dirs[0];
  return SetUp(request);
}

}  // namespace

int main(int argc, char** argv) {
  // The arguments are gathered inside the lambda, so a fault thrown there reaches RunProgram just
  // as one from the work does.
  return nixo::RunProgram(kProgram, std::cerr,
                          [&] { return DoAsAsked(nixo::ArgumentsOf(argc, argv)); });
}
