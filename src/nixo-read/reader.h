// nixo-read: the messages of a desk printed for a person or, as JSON Lines,
// for a program, without the lock and without writing anything, so it works
// while NIXO runs on the desk and leaves its counts as they were.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "store/message_file.h"
#include "store/records.h"

namespace nixo {

struct ReaderOptions {
  bool onlyNew = false;  // only the messages still marked "N"
  bool json = false;     // JSON Lines instead of blocks for a person
  bool follow = false;   // then each message accepted later, as it comes
};

// Opens the data file of `dataDir` for reading, once, after the desk's
// trust checks: its header. Throws Fault naming what is wrong.
HeaderRecord OpenDesk(const std::string& dataDir, MessageFile& file);

// Prints the messages of the open `file` whose header is `header`, each
// numbered as the reading screen counts them (record number - 1).
void PrintMessages(MessageFile& file, const HeaderRecord& header, const ReaderOptions& options,
                   std::ostream& out);

// Prints the messages there are, then each message accepted later, until
// `stopFd` becomes readable (a signalfd for SIGINT and SIGTERM, say) or `out`
// can take no more (a closed pipe). The desk folder is watched with inotify,
// so nothing is polled; a removal, which puts a new file in place, is
// followed, and a message printed once is never printed again. Throws a
// Fault when the desk cannot be read.
void FollowMessages(const std::string& dataDir, const ReaderOptions& options, int stopFd,
                    std::ostream& out);

// The whole program: `args` without the program's name, `environment` as
// NAME=value entries. Returns the exit status: 0, 1 when the desk cannot be
// read, 2 for a wrong command line; what went wrong is told on `err`
// (RunProgram).
int RunReader(const std::vector<std::string>& args, const std::vector<std::string>& environment,
              std::ostream& out, std::ostream& err);

}  // namespace nixo
