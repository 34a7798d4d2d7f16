// When a test's first key reaches NIXO: the title picture stays for 3
// seconds, and a key sent during it is taken as the first choice, so a key
// sent at kPastTheTitle is the main screen's own.
#pragma once

namespace nixo::testing {

constexpr double kTitleSeconds = 3.0;
constexpr double kPastTheTitle = kTitleSeconds + 0.1;

}  // namespace nixo::testing
