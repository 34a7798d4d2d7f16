// Password fields for the tests, as HashPassword makes them.
#pragma once

#include <string>

#include "password/password_hash.h"

namespace nixo::testing {

// Hashing costs real time: each password field is made once for the run.
inline const std::string& SecretField() {
  static const std::string field = HashPassword("SECRET");
  return field;
}
inline const std::string& SecondSecretField() {
  static const std::string field = HashPassword("SECRET");
  return field;
}
inline const std::string& OtherField() {
  static const std::string field = HashPassword("OTHER");
  return field;
}

}  // namespace nixo::testing
