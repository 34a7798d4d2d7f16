// Messages: taking a message, reading all messages, reviewing new messages.
#pragma once

#include <optional>

#include "fault/fault.h"

namespace nixo {

class Desk;
struct Ui;

void TakeMessage(Ui& ui, Desk& desk);
// The owner's screens end at a fault of the data file and hand it back
// untold, for the caller to tell once the reading is given up; nothing when
// the owner quit.
[[nodiscard]] std::optional<Fault> ReadAllMessages(Ui& ui, Desk& desk);
[[nodiscard]] std::optional<Fault> ReviewNewMessages(Ui& ui, Desk& desk);

}  // namespace nixo
