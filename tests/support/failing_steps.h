// Faults for the data file's steps, the way a failing disk makes them: each
// rule fails some occurrences of one step (counted from 1, in the order the
// file takes them) with an errno value, so that a test can fail the sync of
// a header but not the sync of the record before it, or a write and the
// write that would undo it.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "store/message_file.h"

namespace nixo::testing {

struct FailingStep {
  FileStep step;
  int first;  // the first occurrence that fails
  int last;   // the last one; later ones run
  int error;
};

class FailingSteps : public FileFaultPlan {
 public:
  FailingSteps() = default;
  explicit FailingSteps(std::vector<FailingStep> rules) { Fail(std::move(rules)); }

  // From now on the steps meet `rules`, counted afresh.
  void Fail(std::vector<FailingStep> rules) {
    rules_ = std::move(rules);
    seen_.clear();
  }

  int ErrorFor(FileStep step) override {
    const int n = ++seen_[step];
    for (const FailingStep& r : rules_) {
      if (r.step == step && n >= r.first && n <= r.last) return r.error;
    }
    return 0;
  }

 private:
  std::vector<FailingStep> rules_;
  std::map<FileStep, int> seen_;
};

}  // namespace nixo::testing
