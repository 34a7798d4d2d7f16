// Faults for the data file's steps, the way a failing disk makes them: each
// rule fails some occurrences of one step (counted from 1, in the order the
// file takes them) with an errno value, so that a test can fail the sync of
// a header but not the sync of the record before it, or a write and the
// write that would undo it.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "store/message_file.h"

namespace nixo::testing {

struct FailingStep {
  FileStep step;
  int first;  // the first occurrence that fails
  int last;   // the last one; later ones run
  int error;
};

inline FileFaults FailSteps(std::vector<FailingStep> rules) {
  auto seen = std::make_shared<std::map<FileStep, int>>();
  return [rules = std::move(rules), seen](FileStep step) {
    const int n = ++(*seen)[step];
    for (const FailingStep& r : rules) {
      if (r.step == step && n >= r.first && n <= r.last) return r.error;
    }
    return 0;
  };
}

}  // namespace nixo::testing
