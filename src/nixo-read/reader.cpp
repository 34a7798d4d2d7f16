#include "nixo-read/reader.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <map>
#include <sstream>

#include "datetime/date_serial.h"
#include "outward/message_facts.h"
#include "paths/dos_path.h"
#include "fault/fault.h"
#include "cli/command_line.h"
#include "posix/unique_fd.h"
#include "store/data_dir.h"
#include "store/desk_trust.h"
#include "store/desk_watch.h"

namespace nixo {

namespace {

// How a person reads a message's time.
constexpr const char* kPatternWhen = "Dddd Mmmm d, yyyy  h:mm AM/PM";
// Labels as the message form shows them, padded to one column.
constexpr std::size_t kLabelWidth = 12;

const ProgramText kProgram = {"nixo-read",
                              "usage: nixo-read [--new] [--json] [--follow] [DIR]\n"
                              "       nixo-read --help | --version",
                              ""};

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
    "  --follow   then each message accepted later, as it comes, until\n"
    "             interrupted (Ctrl-C, SIGTERM) or the output is closed\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "\n"
    "Errors go to standard error and end with status 1 (2 for a wrong command line).\n";

// "Label:" padded to the value's column; nothing after it for an empty value.
std::string Line(const std::string& label, const std::string& value) {
  if (value.empty()) return label + "\n";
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
  std::getline(lines, line);
  out << Line("Message:", line);
  while (std::getline(lines, line)) out << (line.empty() ? "\n" : Line("", line));
  out << Line("Urgent?", f.urgent);
}

void PrintJson(int number, const MessageRecord& message, std::ostream& out) {
  const MessageFacts f = FactsOfMessage(message);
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

// What tells one message from another whatever its status: the record
// without its status byte, which reading changes in place.
std::string Fingerprint(const MessageRecord& message) {
  std::string bytes(message.bytes.begin(), message.bytes.end());
  bytes.back() = '\0';
  return bytes;
}

// The messages of a desk as last seen, so that each is printed once: after
// a removal the kept messages have new numbers in a new file, and only the
// ones not seen before are printed.
class Follower {
 public:
  Follower(MessageFile& file, const ReaderOptions& options, std::ostream& out)
      : file_(file), options_(options), out_(out) {}

  // Reads the desk as it is now and prints what was not there before.
  void CatchUp() {
    struct stat now {};
    if (::stat(HostPath(file_.name()).c_str(), &now) != 0)
      throw PathFault(FaultKind::kFile, file_.name(), "", errno);
    const bool replaced = now.st_ino != inode_ || now.st_dev != device_;
    if (replaced) {
      // Named before it is opened: should the name move on in between, the
      // next look sees a new number and opens again.
      file_.Reopen();
      inode_ = now.st_ino;
      device_ = now.st_dev;
    }
    HeaderRecord header = file_.ReadHeader();
    const int last = header.LastRecord();
    if (replaced || last < seen_) {
      Rescan(last);
    } else {
      MessageRecord message;
      for (int r = seen_ + 1; r <= last; ++r) {
        message = file_.ReadMessage(r);
        ++known_[Fingerprint(message)];
        Print(r, last, message);
      }
    }
    seen_ = last;
    out_.flush();
  }

 private:
  void Rescan(int last) {
    std::map<std::string, int> before;
    before.swap(known_);
    MessageRecord message;
    for (int r = 2; r <= last; ++r) {
      message = file_.ReadMessage(r);
      const std::string print = Fingerprint(message);
      ++known_[print];
      if (auto it = before.find(print); it != before.end() && it->second > 0) {
        --it->second;
        continue;
      }
      Print(r, last, message);
    }
  }

  void Print(int record, int last, const MessageRecord& message) {
    if (options_.onlyNew && message.Status() != kStatusNew) return;
    if (options_.json) {
      PrintJson(record - 1, message, out_);
    } else {
      if (printed_) out_ << "\n";
      PrintBlock(record - 1, last - 1, message, out_);
    }
    printed_ = true;
  }

  MessageFile& file_;
  const ReaderOptions& options_;
  std::ostream& out_;
  std::map<std::string, int> known_;  // fingerprints of the records, with their counts
  ino_t inode_ = 0;
  dev_t device_ = 0;
  int seen_ = 1;  // LastRecord as last read
  bool printed_ = false;
};

// Blocks SIGINT and SIGTERM for as long as it lives and hands them over as a
// descriptor to wait on; a closed pipe is an error on the output, not a
// signal.
class StopSignals {
 public:
  StopSignals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &stop, &saved_);
    fd_.reset(::signalfd(-1, &stop, SFD_CLOEXEC));
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &savedPipe_);
  }
  ~StopSignals() {
    fd_.reset();
    ::sigaction(SIGPIPE, &savedPipe_, nullptr);
    ::sigprocmask(SIG_SETMASK, &saved_, nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  int fd() const { return fd_.get(); }

 private:
  sigset_t saved_{};
  struct sigaction savedPipe_ {};
  UniqueFd fd_;
};

[[noreturn]] void Usage(const std::string& problem) {
  throw TextFault(FaultKind::kCommandLine, problem);
}

}  // namespace

HeaderRecord OpenDesk(const std::string& dataDir, MessageFile& file) {
  // The folder first; the open itself refuses a link, a FIFO and a file
  // that someone else could have changed.
  CheckDeskFolder(HostFolder(dataDir), dataDir);
  if (!file.Exists()) throw NotFound(file.HostName());
  file.Open(/*readOnly=*/true);
  return file.ReadHeader();
}

void PrintMessages(MessageFile& file, const HeaderRecord& header, const ReaderOptions& options,
                   std::ostream& out) {
  const int total = header.LastRecord() - 1;
  MessageRecord message;
  bool first = true;
  for (int r = 2; r <= header.LastRecord(); ++r) {
    message = file.ReadMessage(r);
    if (options.onlyNew && message.Status() != kStatusNew) continue;
    if (options.json) {
      PrintJson(r - 1, message, out);
    } else {
      if (!first) out << "\n";
      PrintBlock(r - 1, total, message, out);
    }
    first = false;
  }
}

void FollowMessages(const std::string& dataDir, const ReaderOptions& options, int stopFd,
                    std::ostream& out) {
  MessageFile file(dataDir);
  const std::string folder = HostFolder(dataDir);
  OpenDesk(dataDir, file);  // the follower reads the header at each look
  // Watched before the first look, so that nothing accepted meanwhile is
  // missed.
  DeskWatch watch(folder, file.name().substr(file.name().rfind('\\') + 1));
  if (watch.fd() < 0) {
    throw Fault(FaultKind::kFile, "", folder, "cannot watch the folder", errno);
  }
  Follower follower(file, options, out);
  follower.CatchUp();
  while (out) {
    std::array<pollfd, 2> fds{{{watch.fd(), POLLIN, 0}, {stopFd, POLLIN, 0}}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      throw Fault(FaultKind::kFile, "", folder, "cannot wait", errno);
    }
    if (fds[1].revents != 0) {
      // Taken, so that it is not delivered once the mask is given back.
      signalfd_siginfo taken;
      if (::read(stopFd, &taken, sizeof taken) < 0) {}
      break;
    }
    const bool changed = watch.TakeChanges();
    if (watch.FolderGone()) {
      throw Fault(FaultKind::kFile, "", folder, "the folder was moved or removed");
    }
    if (changed) follower.CatchUp();
  }
  // A closed output ends the follow as quietly as a signal does.
  out.clear();
}

int RunReader(const std::vector<std::string>& args, const std::vector<std::string>& environment,
              std::ostream& out, std::ostream& err) {
  return RunProgram(kProgram, err, [&] {
    enum { kHelpOption, kVersion, kNew, kJson, kFollow };
    const std::vector<OptionRule> rules = {
        {"help", false, 'h'}, {"version", false, 0}, {"new", false, 0}, {"json", false, 0},
        {"follow", false, 'f'}};
    ReaderOptions options;
    std::vector<std::string> dirs;
    for (const ScannedArgument& a : ScanCommandLine(args, rules)) {
      switch (a.option) {
        case kHelpOption: out << kProgram.usage << '\n' << kHelp; return 0;
        case kVersion: out << VersionLine(kProgram.name); return 0;
        case kNew: options.onlyNew = true; break;
        case kJson: options.json = true; break;
        case kFollow: options.follow = true; break;
        case ScannedArgument::kArgument: dirs.push_back(a.value); break;
        case ScannedArgument::kEndOfOptions: Usage("unknown option --");
        default: Usage(a.value);
      }
    }
    if (dirs.size() > 1) Usage("more than one desk given");
    const std::string dataDir = dirs.empty() ? FindDataDir(environment) : dirs[0];
    if (dataDir.empty()) Usage("no desk: give DIR or set the variable NIXO");

    if (options.follow) {
      StopSignals stop;
      if (stop.fd() < 0) throw TextFault(FaultKind::kHost, "cannot wait for signals", errno);
      FollowMessages(dataDir, options, stop.fd(), out);
      return 0;
    }
    MessageFile file(dataDir);
    const HeaderRecord header = OpenDesk(dataDir, file);
    // What was printed before a fault goes out before its line too, as
    // standard error is tied to standard output.
    PrintMessages(file, header, options, out);
    out.flush();
    return 0;
  });
}

}  // namespace nixo
