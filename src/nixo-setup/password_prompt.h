// The primary password of a fresh desk, asked of the owner at the terminal
// with the rules of NIXO's own password entry.
#pragma once

#include <string>

namespace nixo {

// The PrimaryPassword field for a fresh desk. When standard input and
// standard error are a terminal, asks for the password twice there, not
// echoed: up to 20 keys each, taken as NIXO's password entry takes them
// (letters upper-cased, Backspace and the other control keys part of the
// password, Enter ends it and the 20th key ends it too). Three tries for two
// equal entries. An empty entry keeps the password empty, with a one-line
// warning. Without a terminal the password stays empty and standard error
// says so. Ctrl-C, Ctrl-\, SIGTERM and SIGHUP end nixo-setup with the
// terminal given back as it was and nothing written. Returns the field as
// HashPassword makes it. Throws a Fault: kHost when the terminal cannot be
// used, kRequest when no two entries were the same, kPasswordCheck when the
// password cannot be hashed.
std::string PrimaryPasswordForDesk();

}  // namespace nixo
