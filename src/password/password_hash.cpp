#include "password/password_hash.h"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "fault/fault_lines.h"
#include "store/records.h"
#include "fault/fault.h"

namespace nixo {
namespace {

// The password check that cannot run names no file.
Fault PasswordCheckFault(const fault::Line& line) {
  return Fault(FaultKind::kPasswordCheck, "", "", fault::Filled(line));
}

constexpr int kFieldWidth = HeaderRecord::kPasswordWidth;
constexpr char kVersion = 'A';
constexpr int kSaltChars = 7;
constexpr int kHashChars = 12;
constexpr int kHashBytes = 9;  // 72 bits, 12 characters of 6 bits
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789./";
// Fills the salt out to the 16 bytes the hash function takes (its final
// 0 included).
constexpr unsigned char kSaltTail[] = "NIXOPWD\x01";
static_assert(sizeof kSaltTail == crypto_pwhash_SALTBYTES - kSaltChars);

// Fixed, not the library's current defaults: the stored hashes depend on them.
// About 0.09 s a hash here, so a check against both fields stays well under
// 0.3 s.
constexpr unsigned long long kOpsLimit = 2;
constexpr std::size_t kMemLimit = 64u << 20;

using Salt = std::array<unsigned char, crypto_pwhash_SALTBYTES>;
using Digest = std::array<unsigned char, crypto_pwhash_BYTES_MIN>;

void StartSodium() {
  if (sodium_init() < 0) throw PasswordCheckFault(fault::kHashingCannotStart);
}

int AlphabetValue(char c) {
  const char* p = std::strchr(kAlphabet, c);
  return (c != '\0' && p != nullptr) ? static_cast<int>(p - kAlphabet) : -1;
}

Salt SaltFromValues(const std::array<unsigned char, kSaltChars>& values) {
  Salt salt{};
  std::memcpy(salt.data(), values.data(), kSaltChars);
  std::memcpy(salt.data() + kSaltChars, kSaltTail, sizeof kSaltTail);
  return salt;
}

// Hashes the entry; the caller wipes the digest.
void Hash(std::string_view entry, const Salt& salt, Digest& digest) {
  if (crypto_pwhash(digest.data(), digest.size(), entry.data(), entry.size(), salt.data(),
                    kOpsLimit, kMemLimit, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw PasswordCheckFault(fault::kNoMemoryForCheck);
  }
}

void AppendHashChars(std::string& field, const Digest& digest) {
  for (int i = 0; i < kHashBytes; i += 3) {
    const std::uint32_t group =
        (std::uint32_t{digest[i]} << 16) | (std::uint32_t{digest[i + 1]} << 8) | digest[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) field += kAlphabet[(group >> shift) & 63];
  }
}

// Splits a stored hash into its salt values and hash bytes; false when the
// field is not a hash of this format.
bool DecodeField(std::string_view field, std::array<unsigned char, kSaltChars>& salt,
                 std::array<unsigned char, kHashBytes>& hash) {
  if (field.size() != kFieldWidth || field[0] != kVersion) return false;
  std::array<int, kFieldWidth - 1> values{};
  for (int i = 1; i < kFieldWidth; ++i) {
    values[i - 1] = AlphabetValue(field[i]);
    if (values[i - 1] < 0) return false;
  }
  for (int i = 0; i < kSaltChars; ++i) salt[i] = static_cast<unsigned char>(values[i]);
  for (int g = 0; g < kHashChars / 4; ++g) {
    std::uint32_t group = 0;
    for (int k = 0; k < 4; ++k) group = (group << 6) | values[kSaltChars + 4 * g + k];
    hash[3 * g] = static_cast<unsigned char>(group >> 16);
    hash[3 * g + 1] = static_cast<unsigned char>(group >> 8);
    hash[3 * g + 2] = static_cast<unsigned char>(group);
  }
  return true;
}

}  // namespace

std::string HashPassword(std::string_view entry) {
  entry = WithoutTrailingBlanks(entry);
  if (entry.empty()) return std::string(kFieldWidth, ' ');
  StartSodium();
  std::array<unsigned char, kSaltChars> values{};
  randombytes_buf(values.data(), values.size());
  std::string field(1, kVersion);
  for (unsigned char& v : values) {
    v &= 63;  // 64 divides 256: every character equally likely
    field += kAlphabet[v];
  }
  Digest digest{};
  Hash(entry, SaltFromValues(values), digest);
  AppendHashChars(field, digest);
  sodium_memzero(digest.data(), digest.size());
  return field;
}

bool PasswordMatches(std::string_view entry, std::string_view field) {
  entry = WithoutTrailingBlanks(entry);
  field = WithoutTrailingBlanks(field);
  if (field.empty()) return entry.empty();
  std::array<unsigned char, kSaltChars> salt{};
  std::array<unsigned char, kHashBytes> stored{};
  // An empty entry is never hashed into a field, so it cannot match one.
  if (entry.empty() || !DecodeField(field, salt, stored)) return false;
  StartSodium();
  Digest digest{};
  Hash(entry, SaltFromValues(salt), digest);
  const bool equal = sodium_memcmp(digest.data(), stored.data(), kHashBytes) == 0;
  sodium_memzero(digest.data(), digest.size());
  return equal;
}

void WipeText(std::string& text) {
  if (!text.empty()) sodium_memzero(text.data(), text.size());
  text.clear();
}

}  // namespace nixo
