// The states a crash can leave on the disk, from a FileRecorder's recording
// of an update. Which rules are modelled, and which not, is told in
// tests/hardening/crash_points_test.cpp.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "file_recorder.h"

namespace nixo::testing {

// Up to this many unsynced writes at a point, every subset of them is
// tried; beyond it, every prefix (the first i survive, the rest are lost).
inline constexpr std::size_t kAllSubsetsUpTo = 10;
// A disk writes a sector whole or not at all.
inline constexpr long long kSectorSize = 512;

// The folder as it is after the first `count` operations, none lost.
FolderImage Replay(const FolderImage& before, const std::vector<FileOp>& ops, std::size_t count);

// Calls `each` once for every distinct state a crash at `point` (0 to
// ops.size(): after that many operations) can leave, with a line saying
// how it came about.
using CrashStateVisitor =
    std::function<void(std::size_t point, const FolderImage& image, const std::string& how)>;
void ForEachCrashState(const FolderImage& before, const std::vector<FileOp>& ops,
                       const CrashStateVisitor& each);

// The image's entries and bytes as one string, to compare or hash.
std::string Flatten(const FolderImage& image);

}  // namespace nixo::testing
