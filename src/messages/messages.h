// Messages: taking a message, reading all messages, reviewing new messages.
#pragma once

namespace nixo {

class Desk;
struct Ui;

void TakeMessage(Ui& ui, Desk& desk);
void ReadAllMessages(Ui& ui, Desk& desk);
void ReviewNewMessages(Ui& ui, Desk& desk);

}  // namespace nixo
