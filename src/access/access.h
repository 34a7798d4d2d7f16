// Access control: password entry and check, the access gate with its failure
// log and lockout, and changing the passwords.
#pragma once

#include <cstdint>
#include <string>

namespace nixo {

struct Desk;

using PasswordResult = std::int16_t;
constexpr PasswordResult PasswordPrimary = 0;
constexpr PasswordResult PasswordAlternate = 1;
constexpr PasswordResult PasswordInvalid = 2;

// The gate's verdict for a refusal.
inline const std::string kMainRoutine = "MainRoutine";

// Masked entry of up to 20 characters at the cursor, letters upper-cased.
void PasswordInput(Desk& desk, std::string& text);
// Draws the password box, reads a password and tells which one it matches.
void PasswordCheck(Desk& desk, PasswordResult& result);
// Refuses during a lockout, else checks a password, logging failures.
// `verdict` is empty when granted, "MainRoutine" when refused.
void AccessGate(Desk& desk, std::string& verdict, PasswordResult& result);
// Changes the primary password for "P", the alternate one for any other key.
void PasswordChange(Desk& desk, const std::string& key);

}  // namespace nixo
