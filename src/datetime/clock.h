// The local clock as the desk's actions read it: the host serves it on a
// real terminal, a test's host on its virtual clock.
#pragma once

#include "datetime/date_serial.h"

namespace nixo {

class Clock {
 public:
  virtual ~Clock() = default;
  // The local date and time in whole seconds.
  virtual DateSerial CurrentDateSerial() = 0;
};

}  // namespace nixo
