// The one fault every layer throws: what was being done to which file, why
// it failed, and what NIXO does about it. The text is composed from those
// parts, never taken apart again: the host is told the file by its whole
// path, row 25 by its name alone (Shown), so a folder of any length costs
// no room there.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace nixo {

// What NIXO does with a fault. Once it runs, NIXO tells every kind but a
// picture's and the host's on row 25 and goes on; at start-up every kind
// ends it with its text. Every program ends with its text on a fault that
// reaches its main (RunProgram): status 2 for a wrong command line, 1 for
// every other kind.
enum class FaultKind {
  // A desk's file that cannot be used as asked (missing, damaged, a failed
  // system call): the change asked for was not made.
  kFile,
  // A change of record 1 that failed and could not be undone: the file may
  // hold the old header or the new one.
  kUnrestored,
  // A desk, or one of its files, that someone besides its owner could have
  // changed; the text says how to mend it.
  kUntrusted,
  // Another process holds the desk's lock: a NIXO, or another program; the
  // text says which, as far as the kernel's list of locks tells.
  kInUse,
  // A picture that cannot be loaded: missing, not a picture, cut short, or
  // addressed outside the screen. Pictures are read at start-up only, so
  // NIXO never lives on with one.
  kPicture,
  // The password check cannot run (the hashing library, its memory):
  // nothing matches then, and it is no wrong password either. No file.
  kPasswordCheck,
  // The machine around the program cannot serve it: no terminal, a terminal
  // of a type terminfo does not know or without cursor addressing, one too
  // small that cannot grow, modes that cannot be set, a wait for keys or
  // signals that the system refuses, a terminal gone while a password was
  // typed. NIXO does not live on with one. No file.
  kHost,
  // A request that cannot be done as asked: a name or text that cannot be
  // stored or shown (a character outside code page 437, one the data file
  // cannot hold, a text too long for its field), a desk name NIXO could not
  // use, two password entries that never matched. Refused before anything
  // is written; the text says why. No file.
  kRequest,
  // A command line the program cannot take (an unknown option, a value
  // missing, options that do not go together): told with the usage lines,
  // and the program ends with status 2.
  kCommandLine,
};

struct Fault : std::runtime_error {
  // `folder` is the part of the file's path before its name, separator
  // included ("/srv/desk/", "DataDir\"), `name` the rest; both empty for a
  // fault of no file. `action` says what failed ("cannot write record 5");
  // `error` is the errno value of the system call that failed, 0 when the
  // fault is in the file's contents. `mend`, when there is one, is told
  // last with the file's path as its argument ("chmod go-w"), as a word
  // that pastes into a shell (PasteableWord).
  Fault(FaultKind kind, std::string folder, std::string name, std::string action, int error = 0,
        std::string mend = {});
  // The same, the mending command naming the file as `mendPath` (a path
  // of which `folder` and `name` are the escaped form, say).
  Fault(FaultKind kind, std::string folder, std::string name, std::string action, int error,
        std::string mend, const std::string& mendPath);

  // The same fault (the same text) of another kind.
  Fault Relabelled(FaultKind newKind) const;
  // The same fault with `words` after its text ("; nothing changed"), as a
  // program tells it: the whole text, the system's reason in it, becomes
  // its action, so that Shown tells it whole too.
  Fault Followed(std::string_view words) const;
  // The text for row 25: the file by its name alone, the folder left out
  // of its name and of the mending command alike.
  std::string Shown() const;
  // Whether NIXO goes on after telling it, once it runs.
  bool Survivable() const { return kind != FaultKind::kPicture && kind != FaultKind::kHost; }

  FaultKind kind;
  std::string folder;
  std::string name;
  std::string action;
  int error = 0;
  std::string mend;
};

// A fault of the file `path` (a host path or a system name: split at its
// last "/" or "\").
Fault PathFault(FaultKind kind, std::string_view path, std::string action, int error = 0,
                std::string mend = {});

// A fault of the file `path` as PathFault makes it, with every part shown
// with its control characters escaped (Visible), and the mending command
// naming the path so that it pastes into a shell as the very path
// (PasteableWord).
Fault VisiblePathFault(FaultKind kind, std::string_view path, std::string action, int error = 0,
                       std::string mend = {});

// A fault told by its text alone, which names any file in it as a program
// prints it ("cannot make the directory /srv/desk"), followed by the
// system's reason for `error` when that is not 0.
Fault TextFault(FaultKind kind, std::string text, int error = 0);

// "`path` not found": a desk without its data file, told by a tool.
Fault NotFound(const std::string& path);

}  // namespace nixo
