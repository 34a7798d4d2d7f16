/*
 * Loads one terminfo entry into a TerminalCaps through the C library's current-terminal global.
 * Three small readers turn terminfo's "absent" and "wrong type" answers into an empty string,
 * false or 0, so callers test plain values. The loaded entry is current only during the call:
 * every string is copied out before it is freed, and an earlier current terminal is put back.
 */
#include "platform/terminal_caps.h"

#define NCURSES_NOMACROS 1
#include <curses.h>
#include <term.h>

#include "fault/fault.h"

namespace nixo {

namespace {

// tigetstr gives null for an absent capability and (char*)-1 for a name that is no string
// capability; both become "".
std::string String(const char* name) {
  const char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return "";
  return s;
}

bool Flag(const char* name) { return tigetflag(name) > 0; }

int Number(const char* name) {
  const int n = tigetnum(name);
  return n < 0 ? 0 : n;
}

}  // namespace

TerminalCaps ReadTerminalCaps(const std::string& type, bool sevenBit, int baud) {
  int error = 0;
  TERMINAL* previous = cur_term;
  use_env(FALSE);  // the size of the type, not the environment's LINES and COLUMNS
  if (setupterm(type.c_str(), -1, &error) != OK) {
    throw TextFault(FaultKind::kHost, "NIXO cannot use a terminal of type \"" + type + "\"");
  }
  TerminalCaps caps;
  caps.cup = String("cup");
  caps.cuf = String("cuf");
  caps.cuf1 = String("cuf1");
  caps.cub = String("cub");
  caps.cub1 = String("cub1");
  caps.cr = String("cr");
  caps.hpa = String("hpa");
  caps.cud1 = String("cud1");
  caps.el = String("el");
  caps.ech = String("ech");
  caps.rep = String("rep");
  caps.clear = String("clear");
  caps.ich = String("ich");
  caps.ich1 = String("ich1");
  caps.dch = String("dch");
  caps.dch1 = String("dch1");
  caps.sgr0 = String("sgr0");
  caps.sgr = String("sgr");
  caps.bold = String("bold");
  caps.blink = String("blink");
  caps.rev = String("rev");
  caps.setaf = String("setaf");
  caps.setab = String("setab");
  caps.smacs = String("smacs");
  caps.rmacs = String("rmacs");
  caps.enacs = String("enacs");
  caps.civis = String("civis");
  caps.cnorm = String("cnorm");
  caps.cvvis = String("cvvis");
  caps.tsl = String("tsl");
  caps.fsl = String("fsl");
  caps.dsl = String("dsl");
  caps.smcup = String("smcup");
  caps.rmcup = String("rmcup");
  caps.pasteOn = String("BE");
  caps.pasteOff = caps.pasteOn.empty() ? "" : String("BD");
  // A terminal that can switch bracketed paste on must be able to leave it, so a missing off
  // string gets xterm's.
  if (!caps.pasteOn.empty() && caps.pasteOff.empty()) caps.pasteOff = "\x1b[?2004l";
  caps.am = Flag("am");
  caps.xenl = Flag("xenl");
  caps.bce = Flag("bce");
  caps.xon = Flag("xon");
  caps.pads = !Flag("npc");
  const std::string pad = String("pad");
  caps.padChar = pad.empty() ? '\0' : pad[0];
  caps.baud = baud;
  caps.padBaud = Number("pb");
  caps.typeRows = Number("lines");
  caps.typeColumns = Number("cols");
  // Read raw, since Number would turn an absent width into 0 and so refuse the status line; an
  // unstated width is accepted.
  const int statusWidth = tigetnum("wsl");
  caps.hasStatusLine = Flag("hs") && Flag("eslok") && !caps.tsl.empty() && !caps.fsl.empty() &&
                       (statusWidth < 0 || statusWidth >= kColumns);
  // Colours only where there are pairs enough for the palette's 8 x 8.
  const int colours = Number("colors");
  const int pairs = Number("pairs");
  if (!caps.setaf.empty() && !caps.setab.empty() && colours >= 8 && pairs >= 64) {
    // Sixteen foregrounds on 8 backgrounds take 128 pairs: 256 colours with only 64 pairs give 8.
    caps.colours = colours >= 16 && pairs >= 128 ? 16 : 8;
  }
  const std::string acsc = String("acsc");
  for (std::size_t i = 0; i + 1 < acsc.size(); i += 2) {
    // Unsigned, so that a byte above 127 cannot become a negative index.
    const auto letter = static_cast<unsigned char>(acsc[i]);
    if (letter < caps.acs.size()) caps.acs[letter] = acsc[i + 1];
  }
  caps.sevenBit = sevenBit;
  TERMINAL* read = cur_term;
  // Switched back before the delete, so that cur_term is not left on freed memory.
  if (previous != nullptr) set_curterm(previous);
  if (read != previous) del_curterm(read);
  return caps;
}

}  // namespace nixo
