// The kind of fault a call ends with, for tests that tell one from another.
#pragma once

#include <optional>

#include "fault/fault.h"

namespace nixo::testing {

// The kind of the Fault `run` throws; nothing when it returns. Any other
// exception goes on to the test.
template <typename Run>
std::optional<FaultKind> FaultKindOf(Run&& run) {
  try {
    run();
  } catch (const Fault& fault) {
    return fault.kind;
  }
  return std::nullopt;
}

}  // namespace nixo::testing
