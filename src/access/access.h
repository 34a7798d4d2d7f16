// Access control: password entry and check, the access gate with its failure
// log and lockout, and changing the passwords.
#pragma once

#include <cstdint>
#include <string>

#include "store/records.h"

namespace nixo {

class Desk;
struct Ui;
enum class PasswordTarget;
class PasswordEntry;

// The characters a password takes, as many as the header's fields hold (and
// the password boxes' field shows).
constexpr int kPasswordFieldWidth = HeaderRecord::kPasswordWidth;

// Which stored password a typed one matches.
enum class PasswordResult : std::int16_t { kPrimary, kAlternate, kInvalid };

// The gate's verdict: go on with the choice, or back to the main screen.
enum class GateVerdict { kGranted, kMainRoutine };

// The row of the password box that holds the 20-column field (from column
// 34 when the box stands at column 21), written after `boxStyle`.
std::string PasswordRow(const std::string& boxStyle);
// Masked entry of up to 20 characters at the cursor, letters upper-cased.
void PasswordInput(Ui& ui, PasswordEntry& entry);
// Draws the password box, reads a password and tells which one it matches;
// after a wrong one, " Invalid Password!  " for a second. Throws
// the password check's Fault (kPasswordCheck) when the check cannot run (nothing matches then).
PasswordResult PasswordCheck(Ui& ui, Desk& desk);
// The two halves of PasswordCheck, for the gate, which logs a failure before
// anything pauses: the box, the entry and the comparison; then the notice.
PasswordResult AskForPassword(Ui& ui, Desk& desk);
void ShowInvalidPassword(Ui& ui, Desk& desk);
// Refuses during a lockout, else checks a password, logging failures.
// kGranted: `result` tells which password it was (and ui.primaryGranted is
// set); kMainRoutine: refused, `result` set by a check that was asked for
// and left as it was by a lockout. `prompt` names the choice in the auth
// log (its label on the main screen).
GateVerdict AccessGate(Ui& ui, Desk& desk, PasswordResult& result, const std::string& prompt);
// Changes the password `target`, behind the gate.
void PasswordChange(Ui& ui, Desk& desk, PasswordTarget target);

}  // namespace nixo
