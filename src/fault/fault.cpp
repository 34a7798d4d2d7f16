/*
 * Composes a fault's full text once, at construction, and keeps the parts beside it so that Shown
 * can compose a shorter one later. The factories split a path, or leave folder and name empty, and
 * hand the parts to a constructor. Relabelled and Followed return a new fault and leave the old
 * one as it was.
 */
#include "fault/fault.h"

#include <cstring>
#include <utility>

#include "text/shell_words.h"

namespace nixo {

namespace {

// The parts, each after ": " but the first; `file` as it is to be named,
// `mendPath` as the mending command names it.
std::string Composed(const std::string& file, const std::string& action, int error,
                     const std::string& mend, const std::string& mendPath) {
  std::string text = file;
  // An empty part adds no separator either: without a file the text starts at the action, with
  // "NIXO.DB" it reads "NIXO.DB: cannot write record 5".
  auto add = [&text](const std::string& part) {
    if (part.empty()) return;
    text += (text.empty() ? "" : ": ") + part;
  };
  add(action);
  if (error != 0) add(std::strerror(error));
  if (!mend.empty()) text += "; " + mend + " " + mendPath;
  return text;
}

}  // namespace

// Folder and name are copied, not moved: folder + name stands in the same argument list, which is
// evaluated in no fixed order.
Fault::Fault(FaultKind kind, std::string folder, std::string name, std::string action, int error,
             std::string mend)
    : Fault(kind, folder, name, std::move(action), error, std::move(mend), folder + name) {}

// The base is initialised before the members, so Composed reads the parameters before the moves
// empty them.
Fault::Fault(FaultKind kind, std::string folder, std::string name, std::string action, int error,
             std::string mend, const std::string& mendPath)
    : std::runtime_error(Composed(folder + name, action, error, mend, PasteableWord(mendPath))),
      kind(kind),
      folder(std::move(folder)),
      name(std::move(name)),
      action(std::move(action)),
      error(error),
      mend(std::move(mend)) {}

Fault Fault::Relabelled(FaultKind newKind) const {
  Fault relabelled = *this;
  relabelled.kind = newKind;
  return relabelled;
}

Fault Fault::Followed(std::string_view words) const {
  // The error and the mend are left out because what() already holds their words; passing them on
  // would tell them twice.
  return Fault(kind, "", "", what() + std::string(words));
}

// The mending command quotes the file's whole path where the shell needs
// it; by its name alone the quotes stay as they were.
std::string Fault::Shown() const {
  const std::string path = folder + name;
  const std::string mendPath = ShellQuoted(path) == path ? name : "'" + name + "'";
  return Composed(name, action, error, mend, mendPath);
}

Fault PathFault(FaultKind kind, std::string_view path, std::string action, int error,
                std::string mend) {
  const std::size_t split = path.find_last_of("/\\");
  // "/srv/desk/NIXO.DB" splits at 9, so the name starts at 10; without a separator the whole path
  // is the name.
  const std::size_t nameAt = split == std::string_view::npos ? 0 : split + 1;
  return Fault(kind, std::string(path.substr(0, nameAt)), std::string(path.substr(nameAt)),
               std::move(action), error, std::move(mend));
}

Fault VisiblePathFault(FaultKind kind, std::string_view path, std::string action, int error,
                       std::string mend) {
  // Split first, escaped after; the constructor gets the raw path apart, for the mending command.
  const Fault parts = PathFault(kind, path, "");
  return Fault(kind, Visible(parts.folder), Visible(parts.name), Visible(action), error,
               Visible(mend), std::string(path));
}

Fault TextFault(FaultKind kind, std::string text, int error) {
  return Fault(kind, "", "", std::move(text), error);
}

Fault NotFound(const std::string& path) { return TextFault(FaultKind::kFile, path + " not found"); }

}  // namespace nixo
