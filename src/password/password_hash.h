// The stored form of the two passwords: a salted one-way hash that fits the
// 20-character password fields of the header.
//
// Encoding of a password field (20 code page 437 characters):
//
//   - An empty password (an entry that is empty or blanks only) is 20 blanks,
//     as the installer writes it. Only an empty entry matches it, and no
//     hashing is done for it.
//   - Any other password is "A" (the format's version letter), then 7 salt
//     characters, then 12 hash characters, all from the 64-character
//     alphabet "A"-"Z", "a"-"z", "0"-"9", "." and "/": printable, never a
//     blank, so the field keeps all 20 characters when read back.
//       * Salt: 42 bits (7 x 6) drawn afresh from the system's random source
//         each time a password is set, so two fields holding the same password
//         differ. The hash function wants 16 bytes of salt: byte i (0-6) is
//         the value of salt character i, bytes 7-15 are the fixed text
//         "NIXOPWD\x01\x00".
//       * Hash: the first 9 bytes (72 bits) of a 16-byte Argon2id (version
//         1.3) hash of the entry without its trailing blanks, with fixed
//         costs of 2 passes over 64 MiB, encoded 3 bytes to 4 characters,
//         high bits first.
//   - A field that is neither (a field from an older installation that kept
//     the password scrambled, or any damage) matches no entry.
//
// Letters arrive upper-cased from the password entry, so the hash is taken of
// the upper-cased text. The costs are part of the format: changing them means
// a new version letter.
#pragma once

#include <string>
#include <string_view>


namespace nixo {

// A password that cannot be hashed or checked (the hash function did not get
// its memory) is a Fault of kind kPasswordCheck: nothing matches then, and it
// is no wrong password either.

// The field to store for `entry` (trailing blanks do not count). Throws
// the password check's Fault.
std::string HashPassword(std::string_view entry);

// True when `entry` is the password held by `field` (20 characters as read,
// or fewer when the blanks were trimmed). The hash is compared in constant
// time. Throws the password check's Fault.
bool PasswordMatches(std::string_view entry, std::string_view field);

// Overwrites a secret text in memory, then empties it.
void WipeText(std::string& text);

// Wipes a secret text when the routine holding it ends, also through an
// exception (a terminating signal while a password is typed).
struct WipeOnExit {
  std::string& text;
  ~WipeOnExit() { WipeText(text); }
};

}  // namespace nixo
