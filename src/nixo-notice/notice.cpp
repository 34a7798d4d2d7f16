/*
 * Turns a command line into two fixed-width code page 437 texts and writes them, with a signed-out
 * flag, into the header of a desk's data file. RunNotice drives it: ReadCommandLine sorts the
 * arguments, MakeNoticeRequest converts and pads both texts, and SaveNoticeInFile stores them and
 * tells the owner's program. Both texts are converted before the file is opened, so a refused text
 * leaves it untouched. Problems travel as thrown Faults up to RunProgram; only a failure to tell
 * the owner comes back as a string, since the notice is already stored by then.
 */
#include "nixo-notice/notice.h"

#include <getopt.h>
#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "desk/auth_log.h"
#include "datetime/date_serial.h"
#include "text/cp437.h"
#include "outward/on_message.h"
#include "cli/command_line.h"
#include "store/data_dir.h"
#include "store/message_file.h"
#include "paths/dos_path.h"
#include "store/desk_trust.h"
#include "store/text_scrambler.h"

namespace nixo {

namespace {

// These widths serve twice, as the padding FieldText applies and as the length of the blank texts
// MakeNoticeRequest compares with. The numbers are also spelled out in kHelp and must change
// together.
constexpr std::size_t kWhereWidth = 30;
constexpr std::size_t kReturnWidth = 25;

const ProgramText kProgram = {"nixo-notice",
                              "usage: nixo-notice --is-at TEXT [--return TEXT] [DIR]\n"
                              "       nixo-notice --return TEXT [DIR]\n"
                              "       nixo-notice --clear [DIR]\n"
                              "       nixo-notice --help | --version",
                              ""};

const char* const kHelp =
    "\n"
    "Sets the sign-out notice of the desk DIR (the variable NIXO when DIR is not\n"
    "given), as the S choice does on the desk: where the owner is and when they\n"
    "will be back. Either text alone signs the owner out; the other is left\n"
    "blank. A NIXO running on the desk shows the new notice at once on its main\n"
    "screen, or the next time it draws it.\n"
    "\n"
    "  --is-at TEXT   where the owner is: at most 30 characters\n"
    "  --return TEXT  when the owner will be back: at most 25 characters\n"
    "  --clear        signs the owner in: both texts blank\n"
    "  --help         this text\n"
    "  --version      the version\n"
    "\n"
    "The texts take the characters of code page 437 that NIXO's fields take.\n"
    "Errors go to standard error and end with status 1 (2 for a wrong command\n"
    "line); nothing changes then.\n";

// A text that the notice cannot take.
[[noreturn]] void Refuse(const std::string& why) { throw TextFault(FaultKind::kRequest, why); }

// `text` in UTF-8, from the locale's character set `codeset`.
std::string ToUtf8(std::string_view text, const char* codeset, const char* what) {
  // Text that needs no conversion is passed on unchecked; the decoding loop in FieldText is what
  // finds malformed UTF-8.
  if (codeset == nullptr || std::strcmp(codeset, "UTF-8") == 0) return std::string(text);
  iconv_t cd = ::iconv_open("UTF-8", codeset);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    Refuse(std::string("the ") + what + " text cannot be read in " + codeset);
  }
  std::string in(text);
  // iconv cannot enlarge its output, so room is made beforehand: four bytes for each input byte
  // and four more. Three bytes of input get 16.
  std::string out(in.size() * 4 + 4, '\0');
  char* from = in.data();
  std::size_t fromLeft = in.size();
  char* to = out.data();
  std::size_t toLeft = out.size();
  const std::size_t done = ::iconv(cd, &from, &fromLeft, &to, &toLeft);
  ::iconv_close(cd);
  if (done == static_cast<std::size_t>(-1)) {
    Refuse(std::string("the ") + what + " text is not valid in " + codeset);
  }
  // toLeft now holds the unused bytes. If 4 of 16 were written it is 12, and the string is cut to
  // 4.
  out.resize(out.size() - toLeft);
  return out;
}

// `text` as a field of `width` holds it: code page 437, padded with blanks.
std::string FieldText(std::string_view text, std::size_t width, const char* codeset,
                      const char* what) {
  const std::string utf8 = ToUtf8(text, codeset, what);
  std::string field;
  std::string_view rest = utf8;
  while (!rest.empty()) {
    // One character is taken per round. A result of zero or less has to end the loop here, as rest
    // would otherwise never get shorter.
    char32_t ch = 0;
    const int used = DecodeUtf8(rest, ch);
    if (used <= 0) Refuse(std::string("the ") + what + " text is not valid UTF-8");
    const std::string shown(rest.substr(0, static_cast<std::size_t>(used)));
    // Control characters are ruled out before the table lookup, so that none can be matched to a
    // byte of the code page. The -1 sends them into the same refusal as a character without a code
    // page byte.
    const int byte = ch < 0x20 ? -1 : UnicodeToCp437(ch);
    if (byte < 0 || !TextScrambler::CanStore(static_cast<unsigned char>(byte))) {
      // Large enough for "U+", eight hexadecimal digits and the terminating null, 11 in all.
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(ch));
      Refuse(std::string("the ") + what + " text holds " +
             (ch < 0x20 || ch == 0x7F ? std::string("a control character") : "\"" + shown + "\"") +
             " (" + code + "), which the notice cannot show");
    }
    field += static_cast<char>(byte);
    rest.remove_prefix(static_cast<std::size_t>(used));
  }
  // Measured after conversion, so the limit counts characters and not UTF-8 bytes: "é" is two
  // bytes in utf8 but one in field. A text that is too long is refused, not cut.
  if (field.size() > width) {
    Refuse(std::string("the ") + what + " text is " + std::to_string(field.size()) +
           " characters long; at most " + std::to_string(width) + " fit");
  }
  field.resize(width, ' ');
  return field;
}

// Writes the notice into the header of the desk's data file, after the
// desk's trust checks, synced before it returns; then tells the desk's
// owner's program: what it could not tell of that (else ""). Throws Fault.
std::string SaveNoticeInFile(const std::string& dataDir, const NoticeRequest& request) {
  CheckDeskFolder(HostFolder(dataDir), dataDir);
  MessageFile file(dataDir);
  if (!file.Exists()) throw NotFound(file.name());
  file.Open();
  HeaderRecord header = file.ReadHeader();
  // Only the two texts and the flag are replaced; the rest of the header goes to SaveNotice as it
  // was read.
  header.SetNoticeWhere(request.where);
  header.SetNoticeReturn(request.returnText);
  header.SetSignedOut(request.signedOut);
  // Counted in the file written, which a removal may have put in place of
  // the one the header was read from.
  const HeaderRecord written = file.SaveNotice(header);
  const int newCount = file.CountNewMessages(written);
  return TellOwner(NoticeEvent(dataDir, written, CurrentDateSerial(), ::getuid(), newCount));
}

// RunNotice calls this and ReadCommandLine outside its try block, so a command line problem is
// reported without the "nothing changed" ending.
[[noreturn]] void Usage(const std::string& problem) {
  throw TextFault(FaultKind::kCommandLine, problem);
}

struct CommandLine {
  // Optional, to tell a text not given from an empty one: --is-at "" counts as given and passes
  // the last check in ReadCommandLine.
  std::optional<std::string> where, returnText;
  bool clear = false;
  std::string dir;
};

// Reads the command line; nullopt when it asked for the help or the
// version, which are printed on `out`. Throws a Fault of kind kCommandLine
// for a command line that cannot be taken.
std::optional<CommandLine> ReadCommandLine(const std::vector<std::string>& args,
                                           std::ostream& out) {
  // getopt_long wants writable char pointers, so argv points into these copies, which must neither
  // change nor go away while it is in use.
  std::vector<std::string> copies(args);
  std::vector<char*> argv;
  std::string name = "nixo-notice";
  // Slot 0 is the program's name, which getopt_long skips; without it the first real argument
  // would be lost.
  argv.push_back(name.data());
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  enum { kIsAt = 'i', kReturn = 'r', kClear = 'c', kHelpOption = 'h', kVersion = 'V' };
  const option options[] = {{"is-at", required_argument, nullptr, kIsAt},
                            {"return", required_argument, nullptr, kReturn},
                            {"clear", no_argument, nullptr, kClear},
                            {"help", no_argument, nullptr, kHelpOption},
                            {"version", no_argument, nullptr, kVersion},
                            {nullptr, 0, nullptr, 0}};
  CommandLine line;
  ::optind = 0;  // a fresh scan, also when called more than once
  ::opterr = 0;
  for (;;) {
    // "+" stops the scan at the first argument that is not an option, and ":" makes a missing text
    // come back as ':' instead of '?'. The "h" lets -h act as --help, since kHelpOption has the
    // same value.
    const int c = ::getopt_long(static_cast<int>(argv.size() - 1), argv.data(), "+:h", options, nullptr);
    if (c == -1) break;
    switch (c) {
      case kIsAt: line.where = ::optarg; break;
      case kReturn: line.returnText = ::optarg; break;
      case kClear: line.clear = true; break;
      case kHelpOption: out << kProgram.usage << '\n' << kHelp; return std::nullopt;
      case kVersion: out << VersionLine(kProgram.name); return std::nullopt;
      case ':': Usage(std::string(argv[static_cast<std::size_t>(::optind - 1)]) + " needs a text");
      default: Usage("unknown option " + std::string(argv[static_cast<std::size_t>(::optind - 1)]));
    }
  }
  // The closing null is not counted. For "--clear D" argv has four entries and optind is 2, which
  // leaves 1. Options after DIR are not scanned, so "D --clear" leaves 2 and is refused.
  const int rest = static_cast<int>(argv.size() - 1) - ::optind;
  if (rest > 1) Usage("more than one desk given");
  if (rest == 1) line.dir = argv[static_cast<std::size_t>(::optind)];
  if (line.clear && (line.where || line.returnText)) Usage("--clear takes no text");
  if (!line.clear && !line.where && !line.returnText) Usage("say --is-at, --return or --clear");
  return line;
}

}  // namespace

NoticeRequest MakeNoticeRequest(std::string_view where, std::string_view returnText,
                                const char* codeset) {
  NoticeRequest request;
  request.where = FieldText(where, kWhereWidth, codeset, "--is-at");
  request.returnText = FieldText(returnText, kReturnWidth, codeset, "--return");
  // Both fields are already padded to full width, so blank means equal to a run of blanks. This is
  // also how --clear signs the owner in: it brings two empty texts.
  request.signedOut = request.where != std::string(kWhereWidth, ' ') ||
                      request.returnText != std::string(kReturnWidth, ' ');
  return request;
}

int RunNotice(const std::vector<std::string>& args, const std::vector<std::string>& environment,
              const char* codeset, AuthLog* authLog, std::ostream& out, std::ostream& err) {
  // Its lines in the character set its texts are read in.
  ProgramText program = kProgram;
  if (codeset != nullptr) program.charset = codeset;
  return RunProgram(program, err, [&] {
    const std::optional<CommandLine> line = ReadCommandLine(args, out);
    if (!line) return 0;
    // An empty DIR argument counts as not given and falls back to the environment.
    const std::string dataDir = line->dir.empty() ? FindDataDir(environment) : line->dir;
    if (dataDir.empty()) Usage("no desk: give DIR or set the variable NIXO");

    NoticeRequest request;
    std::string untold;
    try {
      request = MakeNoticeRequest(line->where.value_or(""), line->returnText.value_or(""), codeset);
      untold = SaveNoticeInFile(dataDir, request);
    } catch (const Fault& e) {
      throw e.Followed("; nothing changed");
    }
    // Reached only once the notice is saved, so a refused or failed request leaves no entry of a
    // change.
    LogNoticeChange(authLog, dataDir, request.signedOut, ::getuid());
    // The notice is set all the same: said, but no failure.
    LogOwnerNotTold(authLog, dataDir, untold);
    if (!untold.empty()) err << "nixo-notice: " << untold << '\n';
    return 0;
  });
}

}  // namespace nixo
