#include "crash_states.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace nixo::testing {

namespace {

// Which of the operations before the crash point reached the disk, and
// the part of one write that did when it was torn at a sector edge.
struct Survivors {
  std::vector<bool> kept;
  std::size_t torn = static_cast<std::size_t>(-1);
  long long tornFirst = 0, tornEnd = 0;  // file offsets of the part kept
};

void WriteInto(std::vector<std::uint8_t>& bytes, long long offset, const std::uint8_t* data,
               long long size) {
  const auto end = static_cast<std::size_t>(offset + size);
  if (bytes.size() < end) bytes.resize(end, 0);
  std::copy(data, data + size, bytes.begin() + offset);
}

FolderImage Apply(const FolderImage& before, const std::vector<FileOp>& ops, std::size_t point,
                  const Survivors& s) {
  FolderImage image = before;
  // A file made meanwhile exists on the disk as soon as anything of it does;
  // only its name in the folder may be lost.
  for (std::size_t i = 0; i < point; ++i) {
    if (ops[i].kind == FileOp::kCreate) image.files[ops[i].file] = {{}, ops[i].mode, false};
  }
  for (std::size_t i = 0; i < point; ++i) {
    const FileOp& op = ops[i];
    if (!s.kept[i]) continue;
    switch (op.kind) {
      case FileOp::kCreate: image.entries[op.name] = op.file; break;
      case FileOp::kWrite: {
        std::vector<std::uint8_t>& bytes = image.files[op.file].bytes;
        if (i == s.torn) {
          WriteInto(bytes, s.tornFirst, op.bytes.data() + (s.tornFirst - op.offset),
                    s.tornEnd - s.tornFirst);
        } else {
          WriteInto(bytes, op.offset, op.bytes.data(), static_cast<long long>(op.bytes.size()));
        }
        break;
      }
      case FileOp::kTruncate:
        image.files[op.file].bytes.resize(static_cast<std::size_t>(op.offset), 0);
        break;
      case FileOp::kRename:
        if (const auto it = image.entries.find(op.name); it != image.entries.end()) {
          const std::uint64_t file = it->second;
          image.entries.erase(it);
          image.entries[op.to] = file;
        }
        break;
      case FileOp::kLink:
        if (const auto it = image.entries.find(op.name); it != image.entries.end()) {
          image.entries[op.to] = it->second;
        }
        break;
      case FileOp::kUnlink: image.entries.erase(op.name); break;
      case FileOp::kSymlink:
        image.files[op.file] = {op.bytes, 0777, true};
        image.entries[op.name] = op.file;
        break;
      default: break;
    }
  }
  std::set<std::uint64_t> named;
  for (const auto& [name, file] : image.entries) named.insert(file);
  std::erase_if(image.files, [&](const auto& f) { return !named.contains(f.first); });
  return image;
}

// The sector edges strictly inside a write.
std::vector<long long> InnerSectorEdges(const FileOp& op) {
  std::vector<long long> edges;
  const long long end = op.offset + static_cast<long long>(op.bytes.size());
  for (long long e = (op.offset / kSectorSize + 1) * kSectorSize; e < end; e += kSectorSize) {
    edges.push_back(e);
  }
  return edges;
}

// The subsets of `n` unsynced writes tried: all of them for a few, else
// every prefix.
std::vector<std::vector<bool>> SubsetsOf(std::size_t n) {
  std::vector<std::vector<bool>> subsets;
  if (n <= kAllSubsetsUpTo) {
    for (unsigned long mask = 0; mask < (1UL << n); ++mask) {
      std::vector<bool> s(n);
      for (std::size_t i = 0; i < n; ++i) s[i] = ((mask >> i) & 1) != 0;
      subsets.push_back(s);
    }
  } else {
    for (std::size_t k = 0; k <= n; ++k) {
      std::vector<bool> s(n, false);
      std::fill(s.begin(), s.begin() + static_cast<long>(k), true);
      subsets.push_back(s);
    }
  }
  return subsets;
}

}  // namespace

FolderImage Replay(const FolderImage& before, const std::vector<FileOp>& ops, std::size_t count) {
  Survivors all;
  all.kept.assign(count, true);
  return Apply(before, ops, count, all);
}

std::string Flatten(const FolderImage& image) {
  std::string flat;
  for (const auto& [name, file] : image.entries) {
    const FileContent& content = image.files.at(file);
    flat += name + (content.symlink ? "@" : "=") + std::to_string(content.bytes.size()) + ":";
    flat.append(content.bytes.begin(), content.bytes.end());
    flat += '\n';
  }
  return flat;
}

void ForEachCrashState(const FolderImage& before, const std::vector<FileOp>& ops,
                       const CrashStateVisitor& each) {
  for (std::size_t point = 0; point <= ops.size(); ++point) {
    // What the last sync before the point made durable.
    std::map<std::uint64_t, std::size_t> lastSync;
    std::size_t lastFolderSync = 0;
    for (std::size_t i = 0; i < point; ++i) {
      if (ops[i].kind == FileOp::kSync) lastSync[ops[i].file] = i + 1;
      if (ops[i].kind == FileOp::kFolderSync) lastFolderSync = i + 1;
    }
    Survivors base;
    base.kept.assign(point, true);
    std::vector<std::size_t> unsyncedWrites, unsyncedFolderOps;
    for (std::size_t i = 0; i < point; ++i) {
      const FileOp& op = ops[i];
      if (op.ChangesData() && i + 1 > lastSync[op.file]) unsyncedWrites.push_back(i);
      if (op.ChangesFolder() && i + 1 > lastFolderSync) unsyncedFolderOps.push_back(i);
    }
    std::set<std::size_t> seen;
    auto visit = [&](const Survivors& s, const std::string& how) {
      const FolderImage image = Apply(before, ops, point, s);
      if (seen.insert(std::hash<std::string>{}(Flatten(image))).second) each(point, image, how);
    };
    for (const std::vector<bool>& subset : SubsetsOf(unsyncedWrites.size())) {
      // The folder's journal keeps its operations in order: some first ones
      // of those not yet synced are on the disk.
      for (std::size_t folderOps = 0; folderOps <= unsyncedFolderOps.size(); ++folderOps) {
        Survivors s = base;
        std::ostringstream how;
        how << "after " << point << " ops;";
        for (std::size_t w = 0; w < unsyncedWrites.size(); ++w) {
          s.kept[unsyncedWrites[w]] = subset[w];
          if (!subset[w]) how << " op " << unsyncedWrites[w] + 1 << " lost;";
        }
        for (std::size_t d = folderOps; d < unsyncedFolderOps.size(); ++d) {
          s.kept[unsyncedFolderOps[d]] = false;
          how << " op " << unsyncedFolderOps[d] + 1 << " not in the folder;";
        }
        visit(s, how.str());
        // One surviving write torn at each of its sector edges, its first
        // part or its last part on the disk.
        for (std::size_t w = 0; w < unsyncedWrites.size(); ++w) {
          if (!subset[w] || ops[unsyncedWrites[w]].kind != FileOp::kWrite) continue;
          const FileOp& op = ops[unsyncedWrites[w]];
          const long long end = op.offset + static_cast<long long>(op.bytes.size());
          for (const long long edge : InnerSectorEdges(op)) {
            Survivors torn = s;
            torn.torn = unsyncedWrites[w];
            torn.tornFirst = op.offset;
            torn.tornEnd = edge;
            visit(torn, how.str() + " op " + std::to_string(torn.torn + 1) + " torn before " +
                            std::to_string(edge) + ";");
            torn.tornFirst = edge;
            torn.tornEnd = end;
            visit(torn, how.str() + " op " + std::to_string(torn.torn + 1) + " torn after " +
                            std::to_string(edge) + ";");
          }
        }
      }
    }
  }
}

}  // namespace nixo::testing
