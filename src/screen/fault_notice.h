// Faults NIXO lives through after start-up (a data file that cannot be
// written or reopened, a removal that fails, a password check without its
// memory) are told on row 25 and the screen goes on; only start-up failures
// end NIXO. The pictures are read at start-up, so none can fail later.
#pragma once

#include <string>

#include "screen/screen_context.h"

namespace nixo {

// A text from outside (the environment, an error text) in code page 437;
// bytes that are no UTF-8 of a code page 437 character stay as they are.
std::string ShownAsCp437(const std::string& text);

// The 80 columns of row 25 that tell `text`: a blank, the text with the
// desk's folder left out of the file names it holds (DataDir\NIXO.DB shows
// as NIXO.DB), shortened to its first clause when it is too long and cut to
// fit, then blanks.
std::string FaultLine(const std::string& dataDir, const std::string& text);

// Shows FaultLine (for the desk's `dataDir`) on row 25 in the notice style for two seconds (a key ends
// the pause early and stays waiting), then puts row 25 and the cursor back
// as they were.
void ShowFaultNotice(const ScreenContext& context, const std::string& dataDir,
                     const std::string& text);

}  // namespace nixo
