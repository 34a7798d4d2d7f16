/*
 * Prints a desk's messages as labelled text blocks or as JSON Lines. RunReader settles the options
 * and the folder first, then has OpenDesk check the folder, open the data file read-only and fill
 * the header. PrintMessages needs that open file and filled header: it walks the message records
 * in file order and hands each to PrintBlock or PrintJson. Both take their fields from
 * FactsOfMessage, so the two forms agree on them. A StoreError from opening or reading ends the
 * run with the desk error status.
 */
#include "reader/reader.h"

#include <sstream>

#include "datetime/date_serial.h"
#include "outward/message_facts.h"
#include "dos/dos_path.h"
#include "dos/host_text.h"
#include "platform/command_line.h"
#include "store/data_dir.h"
#include "store/desk_trust.h"

namespace nixo {

namespace {

constexpr int kUsageError = 2;
constexpr int kDeskError = 1;

// How a person reads a message's time.
constexpr const char* kPatternWhen = "Dddd Mmmm d, yyyy  h:mm AM/PM";
// Labels as the message form shows them, padded to one column.
constexpr std::size_t kLabelWidth = 12;

const char* const kUsage =
    "usage: nixo-read [--new] [--json] [DIR]\n"
    "       nixo-read --help | --version\n";

const char* const kHelp =
    "\n"
    "Prints the messages of the desk DIR (the variable NIXO when DIR is not\n"
    "given), oldest first, numbered as NIXO's reading screen counts them.\n"
    "It reads without NIXO's lock, marks nothing as read and writes nothing,\n"
    "so it works while NIXO runs on the desk.\n"
    "\n"
    "  --new      only the messages still marked new\n"
    "  --json     JSON Lines: one object a message, with number, status (new,\n"
    "             read or deleted), time (ISO 8601 local with its offset),\n"
    "             from, company, phone, message and urgent\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "\n"
    "Errors go to standard error and end with status 1 (2 for a wrong command line).\n";

// "Label:" padded to the value's column; nothing after it for an empty value.
std::string Line(const std::string& label, const std::string& value) {
  if (value.empty()) return label + "\n";
  // The label must not be longer than kLabelWidth, as the subtraction is unsigned and would wrap
  // to a huge count. "Name:" has 5 characters, so 7 blanks follow and the value starts in column
  // 13.
  return label + std::string(kLabelWidth - label.size(), ' ') + value + "\n";
}

void PrintBlock(int number, int total, const MessageRecord& message, std::ostream& out) {
  const MessageFacts f = FactsOfMessage(message);
  out << "Message " << number << " of " << total << ": " << StatusWord(message.Status()) << "\n";
  out << Line("Taken:", OutwardText(FormatDateSerial(message.Stamp(), kPatternWhen)));
  out << Line("Name:", f.from) << Line("Company:", f.company) << Line("Telephone:", f.phone);
  // The message lines one under the other; an empty one stays empty.
  std::istringstream lines(f.message);
  std::string line;
  // The first line is read apart from the rest because it shares its row with the label. For an
  // empty message the read fails and leaves `line` empty, so the label stands alone.
  std::getline(lines, line);
  out << Line("Message:", line);
  while (std::getline(lines, line)) out << (line.empty() ? "\n" : Line("", line));
  out << Line("Urgent?", f.urgent);
}

void PrintJson(int number, const MessageRecord& message, std::ostream& out) {
  const MessageFacts f = FactsOfMessage(message);
  // The number goes in as bare digits, while every other value is passed through JsonString.
  out << JsonObject({{"number", std::to_string(number)},
                     {"status", JsonString(StatusWord(message.Status()))},
                     {"time", JsonString(f.time)},
                     {"from", JsonString(f.from)},
                     {"company", JsonString(f.company)},
                     {"phone", JsonString(f.phone)},
                     {"message", JsonString(f.message)},
                     {"urgent", JsonString(f.urgent)}})
      << "\n";
}

// Hands back the exit status, so a caller can report the problem and return in one statement.
int Usage(const std::string& problem, std::ostream& err) {
  err << "nixo-read: " << ForHost(problem) << '\n' << kUsage;
  return kUsageError;
}

}  // namespace

void OpenDesk(const std::string& dataDir, MessageFile& file, HeaderRecord& header) {
  // The folder first; the open itself refuses a link, a FIFO and a file
  // that someone else could have changed.
  CheckDeskFolder(HostFolder(dataDir), dataDir);
  if (!file.Exists()) throw StoreError(file.HostName() + " not found");
  file.Open(/*readOnly=*/true);
  file.ReadHeader(header);
}

void PrintMessages(MessageFile& file, const HeaderRecord& header, const ReaderOptions& options,
                   std::ostream& out) {
  // Messages start at record 2, so a last record of 5 means 4 messages, numbered 1 to 4. With a
  // last record of 1 the loop does not run and nothing is printed.
  const int total = header.LastRecord() - 1;
  MessageRecord message;
  bool first = true;
  for (int r = 2; r <= header.LastRecord(); ++r) {
    file.ReadMessage(r, message);
    // Skipping changes neither the numbers nor the total: if only record 4 is new, it still prints
    // as message 3 of the full count.
    if (options.onlyNew && message.Status() != kStatusNew) continue;
    if (options.json) {
      PrintJson(r - 1, message, out);
    } else {
      // `first` changes only once a message is printed, so skipped ones leave no blank line at the
      // top.
      if (!first) out << "\n";
      PrintBlock(r - 1, total, message, out);
    }
    first = false;
  }
}

int RunReader(const std::vector<std::string>& args, const std::vector<std::string>& environment,
              std::ostream& out, std::ostream& err) {
  ReaderOptions options;
  std::vector<std::string> dirs;
  // Arguments count in order: --help or --version ends the run at once, but an unknown option
  // before it is refused first.
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      out << kUsage << kHelp;
      return 0;
    } else if (a == "--version") {
      out << VersionLine("nixo-read");
      return 0;
    } else if (a == "--new") {
      options.onlyNew = true;
    } else if (a == "--json") {
      // A lone "-" falls through to the folder names, since an option needs at least one character
      // after the dash.
      options.json = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage("unknown option " + a, err);
    } else {
      dirs.push_back(a);
    }
  }
  if (dirs.size() > 1) return Usage("more than one desk given", err);
  // The environment is asked only when no folder was given; an empty DIR argument is refused below
  // and does not fall back to it.
  const std::string dataDir = dirs.empty() ? FindDataDir(environment) : dirs[0];
  if (dataDir.empty()) return Usage("no desk: give DIR or set the variable NIXO", err);

  MessageFile file(dataDir);
  HeaderRecord header;
  try {
    OpenDesk(dataDir, file, header);
    PrintMessages(file, header, options, out);
  } catch (const StoreError& e) {
    // Messages printed before the failure stay valid output; flushing sends them out ahead of the
    // error line.
    out.flush();
    err << "nixo-read: " << ForHost(e.what()) << '\n';
    return kDeskError;
  }
  out.flush();
  return 0;
}

}  // namespace nixo
