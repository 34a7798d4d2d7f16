// Messages: taking a message, reading all messages, reviewing new messages.
#pragma once

namespace nixo {

class Desk;

void TakeMessage(Desk& desk);
void ReadAllMessages(Desk& desk);
void ReviewNewMessages(Desk& desk);

}  // namespace nixo
