/*
 * Checks the 20-character field stored for a password and how a typed entry matches it. Two fields
 * that both match the same password serve the tests: one is compared, altered and cut short, the
 * other shows that equal passwords still give different fields. Blank entries stand apart, stored
 * as 20 blanks.
 */
#include "password/password_hash.h"

#include <gtest/gtest.h>

#include "password_fields.h"
#include "store/text_scrambler.h"

namespace nixo::testing {
namespace {

TEST(PasswordHash, EmptyEntryStoresTwentyBlanksAndOnlyAnEmptyEntryMatchesThem) {
  EXPECT_EQ(HashPassword(""), std::string(20, ' '));
  EXPECT_EQ(HashPassword("   "), std::string(20, ' '));
  EXPECT_TRUE(PasswordMatches("", std::string(20, ' ')));
  EXPECT_TRUE(PasswordMatches("  ", std::string(20, ' ')));
  EXPECT_TRUE(PasswordMatches("", ""));  // a field read with its blanks trimmed
  EXPECT_FALSE(PasswordMatches("A", std::string(20, ' ')));
  // A password that is set must not yield to an empty entry.
  EXPECT_FALSE(PasswordMatches("", SecretField()));
}

TEST(PasswordHash, FieldIsTwentyPrintableCharactersWithoutThePassword) {
  const std::string& field = SecretField();
  ASSERT_EQ(field.size(), 20u);
  EXPECT_EQ(field[0], 'A');
  for (char c : field) {
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '/') << field;
  }
  EXPECT_EQ(field.find("SECRET"), std::string::npos);
  EXPECT_EQ(field.find(TextScrambler::Scramble("SECRET")), std::string::npos);
  // A fresh salt each time the password is set.
  EXPECT_NE(SecondSecretField(), field);
}

TEST(PasswordHash, MatchesItsPasswordOnlyAndIgnoresTrailingBlanks) {
  EXPECT_TRUE(PasswordMatches("SECRET", SecretField()));
  EXPECT_TRUE(PasswordMatches("SECRET  ", SecretField()));
  EXPECT_TRUE(PasswordMatches("SECRET", SecondSecretField()));
  EXPECT_FALSE(PasswordMatches("SECRE", SecretField()));
  EXPECT_FALSE(PasswordMatches("secret", SecretField()));  // letters arrive upper-cased
  EXPECT_FALSE(PasswordMatches("OTHER", SecretField()));
}

TEST(PasswordHash, FieldsOfAnotherFormMatchNothing) {
  std::string hashChanged = SecretField();
  // The field may already end in 'A', so the new character depends on the old: 'A' becomes 'B',
  // anything else 'A', and the field differs every time.
  hashChanged[19] = hashChanged[19] == 'A' ? 'B' : 'A';
  std::string versionChanged = SecretField();
  versionChanged[0] = 'B';
  std::string blankInside = SecretField();
  blankInside[5] = ' ';
  std::string foreignChar = SecretField();
  // '+' keeps the length at 20 but is none of the letters, digits, '.' and '/' that make up a
  // field.
  foreignChar[10] = '+';
  const std::string scrambled = TextScrambler::Scramble("SECRET");
  for (const std::string& field : {hashChanged, versionChanged, blankInside, foreignChar, scrambled,
                                   SecretField().substr(0, 19)}) {
    EXPECT_FALSE(PasswordMatches("SECRET", field)) << field;
  }
  // Equal text is no match: a stored field typed back as the entry must fail.
  EXPECT_FALSE(PasswordMatches(scrambled, scrambled));
}

}  // namespace
}  // namespace nixo::testing
