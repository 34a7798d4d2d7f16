// The desk's state as the routines never see it, for tests that set up a
// case (a header, a count) or look at what an action left behind.
#pragma once

#include <cstdint>

#include "desk/desk.h"

namespace nixo::testing {

struct DeskInside {
  static MessageFile& File(Desk& desk) { return desk.file_; }
  static HeaderRecord& Header(Desk& desk) { return desk.header_; }
  static MessageRecord& Message(Desk& desk) { return desk.message_; }
  static std::int16_t& NewMessageCount(Desk& desk) { return desk.newMessageCount_; }
  static FailureMemory& Failures(Desk& desk) { return desk.failures_; }
};

}  // namespace nixo::testing
