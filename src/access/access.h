// Access control: password entry and check, the access gate with its failure
// log and lockout, and changing the passwords.
#pragma once

#include <cstdint>
#include <string>

namespace nixo {

struct Desk;
class PasswordEntry;

using PasswordResult = std::int16_t;
constexpr PasswordResult PasswordPrimary = 0;
constexpr PasswordResult PasswordAlternate = 1;
constexpr PasswordResult PasswordInvalid = 2;

// The gate's verdict for a refusal.
inline const std::string kMainRoutine = "MainRoutine";

// The row of the password box that holds the 20-column field (from column
// 34 when the box stands at column 21), written after `boxStyle`.
std::string PasswordRow(const std::string& boxStyle);
// Masked entry of up to 20 characters at the cursor, letters upper-cased.
void PasswordInput(Desk& desk, PasswordEntry& entry);
// Draws the password box, reads a password and tells which one it matches;
// after a wrong one, " Invalid Password!  " for a second. Throws
// PasswordCheckError when the check cannot run (nothing matches then).
void PasswordCheck(Desk& desk, PasswordResult& result);
// The two halves of PasswordCheck, for the gate, which logs a failure before
// anything pauses: the box, the entry and the comparison; then the notice.
void AskForPassword(Desk& desk, PasswordResult& result);
void ShowInvalidPassword(Desk& desk);
// Refuses during a lockout, else checks a password, logging failures.
// `verdict` is empty when granted, "MainRoutine" when refused. `prompt`
// names the choice in the auth log (its label on the main screen).
void AccessGate(Desk& desk, std::string& verdict, PasswordResult& result,
                const std::string& prompt);
// Changes the primary password for "P", the alternate one for any other key.
void PasswordChange(Desk& desk, const std::string& key);

}  // namespace nixo
