// The capabilities of the terminal the frame writer writes for, read from
// its terminfo entry.
#pragma once

#include <string>

#include "platform/frame_writer.h"

namespace nixo {

// The entry of `type` (TERM), as terminfo has it; throws a Fault of kind
// kHost when terminfo does not know the type. `sevenBit` and
// `baud` as the line is (cfgetospeed's rate, 0 for none). The size is the
// type's own: terminfo is told to pass over LINES and COLUMNS (use_env).
TerminalCaps ReadTerminalCaps(const std::string& type, bool sevenBit, int baud);

}  // namespace nixo
