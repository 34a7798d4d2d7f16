// Faults NIXO lives through after start-up (a data file that cannot be
// written or reopened, a removal that fails, a password check without its
// memory) are told on row 25 and the screen goes on; only start-up failures
// end NIXO. The pictures are read at start-up, so none can fail later.
#pragma once

#include <string>
#include <vector>

#include "screen/screen_context.h"

namespace nixo {

// A text from outside (the environment, an error text) in code page 437;
// bytes that are no UTF-8 of a code page 437 character stay as they are.
std::string ShownAsCp437(const std::string& text);

// The rows of 80 columns that tell `text` on row 25, one after the other: a
// blank, the text, then blanks. The text names the desk's files by their
// names alone (Fault::Shown), so a folder of any length costs no room. A
// text of more than 78 columns is broken between words, never inside one,
// and never shortened: every line of the fault table fits one row; a longer
// text (a translated error text, a refusal with its hint) takes two.
std::vector<std::string> FaultLines(const std::string& text);

// Shows FaultLines on row 25 in the notice style, each for two seconds (a
// key ends the pauses early and stays waiting), then puts row 25 and the
// cursor back as they were.
void ShowFaultNotice(const ScreenContext& context, const std::string& text);

}  // namespace nixo
