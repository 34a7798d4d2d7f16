#include "platform/frame_writer.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "text/cp437.h"
#include "screen/palette.h"

#define NCURSES_NOMACROS 1
#include <term.h>

namespace nixo {

namespace {

// How light each palette colour looks (luma of the usual text-mode colours).
constexpr int kLightness[16] = {0,  19,  100, 119, 51,  70,  101, 170,
                                85, 104, 185, 204, 136, 155, 236, 255};

// What a terminal without a letter of the line-drawing set prints for it,
// in its own set (as curses falls back).
char AsciiForLetter(char letter) {
  switch (letter) {
    case 'l': case 'm': case 'k': case 'j': case 't': case 'u': case 'v': case 'w': case 'n':
    case '`': case '+':
      return letter == '+' ? '>' : '+';
    case 'q': case 'p': case 'r': return '-';
    case 'x': return '|';
    case 'o': return '~';
    case 's': return '_';
    case 'a': return ':';
    case 'f': return '\'';
    case 'g': case 'h': case 'i': case '0': return '#';
    case '~': return 'o';
    case ',': case 'y': return '<';
    case '.': return 'v';
    case '-': return '^';
    case 'z': return '>';
    case '{': return '*';
    case '|': return '!';
    case '}': return 'f';
    default: return '?';
  }
}

// A cell's bytes on the terminal: one character, in UTF-8 at most 4 bytes.
// Plain bytes with no constructor of their own, so that a frame's looks
// cost nothing until a row needs them.
struct Glyph {
  char bytes[4];
  std::uint8_t length;

  static constexpr Glyph Of(std::string_view text) {
    Glyph g{};
    g.length = static_cast<std::uint8_t>(std::min<std::size_t>(text.size(), sizeof g.bytes));
    std::copy_n(text.data(), g.length, g.bytes);
    return g;
  }
  static constexpr Glyph Of(char c) { return Of(std::string_view(&c, 1)); }
  constexpr std::size_t size() const { return length; }
  constexpr operator std::string_view() const { return {bytes, length}; }
  constexpr char operator[](std::size_t i) const { return bytes[i]; }
  constexpr bool operator==(const Glyph& other) const {
    return std::string_view(*this) == std::string_view(other);
  }
  constexpr bool operator==(std::string_view text) const { return std::string_view(*this) == text; }
};

// A glyph no cell has: a cell whose look on the terminal is not known.
constexpr Glyph kUnknown = Glyph::Of(std::string_view("\x01?\x01", 3));

// How a cell looks on this terminal: its bytes, the character set they are
// in, and the rendition. An aggregate without defaults: a Look is made by
// LookOf or with {} (all off, colours 0).
struct Look {
  Glyph glyph;
  int acs;  // 1: needs the line-drawing set; 0: the primary set; 2: either
  bool bold, blink, reverse;
  int fg, bg;   // -1 for the default
  bool blank;   // shows nothing but its background
  int blankFg;  // a blank's foreground: set with it when the pen changes anyway
};

// A blank in the default colours, the set either.
Look DefaultBlank() {
  Look l{};
  l.glyph = Glyph::Of(' ');
  l.acs = 2;
  l.fg = l.bg = l.blankFg = -1;
  l.blank = true;
  return l;
}

// The characters that no terminal's line-drawing set changes: a VT100
// remaps 0x5F-0x7E, the Linux console and its followers also + , - . / 0.
bool SameInEitherSet(char c) {
  return c >= 0x20 && c < 0x7F && !(c >= 0x2B && c <= 0x30) && !(c >= 0x5F && c <= 0x7E);
}

// True when the terminal's line-drawing set is the VT100's, which leaves
// blanks, digits and capitals as they are: a run of lines then keeps the set
// across them.
bool DecGraphics(const TerminalCaps& caps) {
  for (char letter : {'q', 'x', 'l'}) {
    if (caps.acs[static_cast<unsigned char>(letter)] != letter) return false;
  }
  return true;
}

Look LookOf(const Cell& cell, const TerminalCaps& caps) {
  Look look{};
  look.fg = look.bg = look.blankFg = -1;
  const int fg = cell.attr & 0x0F;
  const int bg = (cell.attr >> 4) & 0x07;
  look.blink = (cell.attr & 0x80) != 0;
  if (caps.colours >= 8) {
    const bool sixteen = caps.colours >= 16;
    look.fg = AnsiColour(fg) + (sixteen && fg >= 8 ? 8 : 0);
    look.bg = AnsiColour(bg);
    look.bold = !sixteen && fg >= 8;
  } else {
    const MonochromeLook mono = LookWithoutColour(cell.attr);
    look.reverse = mono.reverse;
    look.bold = mono.bold;
  }
  const std::uint8_t ch = cell.ch;
  if (caps.sevenBit) {
    if (const char letter = Cp437LineDrawing(ch); letter != '\0') {
      const char drawn = caps.acs[static_cast<unsigned char>(letter)];
      if (drawn != '\0' && !caps.smacs.empty()) {
        look.glyph = Glyph::Of(drawn);
        look.acs = 1;
      } else {
        look.glyph = Glyph::Of(AsciiForLetter(letter));
      }
    } else {
      look.glyph = Glyph::Of(Cp437ToAscii(ch));
    }
    if (look.acs == 0 && SameInEitherSet(look.glyph[0]) && DecGraphics(caps)) look.acs = 2;
  } else {
    std::string utf8;
    AppendUtf8(utf8, Cp437ToUnicode(ch));
    look.glyph = Glyph::Of(utf8);
    look.acs = 2;
  }
  look.blank = look.glyph == " " || look.glyph == "\xC2\xA0";
  if (look.blank) {
    // Nothing of the glyph shows: only the background (or reverse video).
    look.glyph = Glyph::Of(' ');
    look.bold = look.blink = false;
    look.blankFg = look.fg;
    look.fg = -1;
    if (look.acs == 0) look.acs = 2;
  }
  return look;
}

bool SameLook(const Look& a, const Look& b) {
  return a.glyph == b.glyph && a.bold == b.bold && a.blink == b.blink && a.reverse == b.reverse &&
         a.fg == b.fg && a.bg == b.bg && (a.acs == b.acs || a.acs == 2 || b.acs == 2);
}

// Expands the padding of a formatted capability as tputs does: $<N> (in
// milliseconds, to a tenth, with * and / marks) becomes pad characters at
// the line's speed, counted in bytes of 9 bits, where the terminal takes no
// flow control and the line is as fast as its entry's padding speed (pb),
// or where the padding is mandatory (/).
std::string Expand(const TerminalCaps& caps, const std::string& s) {
  const bool normal = !caps.xon && caps.baud >= caps.padBaud;
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const std::size_t end = s.find('>', i);
    const bool pad = s.compare(i, 2, "$<") == 0 && end != std::string::npos && i + 2 < s.size() &&
                     (std::isdigit(static_cast<unsigned char>(s[i + 2])) || s[i + 2] == '.');
    if (!pad) {
      out += s[i];
      continue;
    }
    std::size_t at = i + 2;
    int tenths = 0;
    for (; at < end && std::isdigit(static_cast<unsigned char>(s[at])); ++at) {
      tenths = std::min(tenths * 10 + (s[at] - '0'), 1000000);
    }
    tenths *= 10;
    if (at < end && s[at] == '.') {
      ++at;
      if (at < end && std::isdigit(static_cast<unsigned char>(s[at]))) tenths += s[at] - '0';
    }
    const bool mandatory = s.find('/', at) < end;
    if (tenths > 0 && caps.pads && caps.baud > 0 && (normal || mandatory)) {
      const long count = static_cast<long>(tenths / 10) * caps.baud / 9000;
      out.append(static_cast<std::size_t>(count), caps.padChar);
    }
    i = end;
  }
  return out;
}

class Writer {
 public:
  // `cursorMode` is the cursor's visibility as the terminal has it (a
  // clear leaves it so), -1 for unknown.
  Writer(const TerminalCaps& caps, Pen& pen, int cursorMode = -1)
      : caps_(caps), pen_(pen), cursorMode_(cursorMode) {}

  // A row whose cells are as shown looks as shown: only the rows that
  // changed, and the cursor's, have their looks derived.
  std::string Write(const Frame& shown, const Frame& next) {
    const bool whole = !pen_.known;
    // Row r at r - 1.
    std::array<bool, kRows> changed{};
    for (int row = 1; row <= kRows; ++row) {
      changed[row - 1] = whole || !SameRow(shown, next, row);
      if (changed[row - 1] || row == next.cursor.row) DeriveRow(shown, next, row, whole);
    }
    if (whole) ClearScreen();
    const int displayRows = caps_.statusLine ? kRows - 1 : kRows;
    for (int row = 1; row <= displayRows; ++row) {
      if (changed[row - 1]) WriteRow(row);
    }
    if (caps_.statusLine && changed[kRows - 1]) WriteStatusLine();
    PlaceCursor(next.cursor);
    return out_;
  }

 private:
  Look& ShownAt(int row, int column) { return shown_[(row - 1) * kColumns + column - 1]; }
  const Look& NextAt(int row, int column) const { return next_[(row - 1) * kColumns + column - 1]; }
  bool Changed(int row, int column) { return !SameLook(ShownAt(row, column), NextAt(row, column)); }

  static bool SameRow(const Frame& a, const Frame& b, int row) {
    const auto from = static_cast<std::ptrdiff_t>((row - 1) * kColumns);
    return std::equal(a.cells.begin() + from, a.cells.begin() + from + kColumns,
                      b.cells.begin() + from);
  }

  // The looks of a row, next and (unless the screen is cleared first) shown.
  void DeriveRow(const Frame& shown, const Frame& next, int row, bool whole) {
    for (int i = (row - 1) * kColumns; i < row * kColumns; ++i) {
      next_[i] = LookOf(next.cells[i], caps_);
      if (!whole) shown_[i] = LookOf(shown.cells[i], caps_);
    }
  }

  void Emit(const std::string& capability, int p1 = 0, int p2 = 0) {
    out_ += Format(caps_, capability, p1, p2);
  }

  // The most common look of the blank cells, for the screen to be cleared
  // in; the pen is set to it first where the clear takes the background.
  void ClearScreen() {
    out_ += Format(caps_, caps_.sgr0);
    pen_ = AfterReset(Pen{});
    pen_.cursorMode = cursorMode_;
    if (caps_.sevenBit && !caps_.enacs.empty()) Emit(caps_.enacs);
    Look cleared = DefaultBlank();
    if (caps_.colours >= 8 && caps_.bce) {
      // The background of most blanks, so that they need nothing more.
      int counts[8] = {};
      for (const Look& l : next_) {
        if (l.blank && l.bg >= 0 && l.bg < 8) ++counts[l.bg];
      }
      const int bg = static_cast<int>(std::max_element(counts, counts + 8) - counts);
      Emit(caps_.setab, bg);
      pen_.bg = bg;
      cleared.bg = bg;
    }
    Emit(caps_.clear);
    pen_.row = pen_.column = 1;
    const bool knownBackground = caps_.colours < 8 || caps_.bce;
    for (Look& l : shown_) {
      l = cleared;
      if (!knownBackground) l.glyph = kUnknown;
    }
    // A clear leaves the status line as it was.
    if (caps_.statusLine) {
      for (int c = 1; c <= kColumns; ++c) ShownAt(kRows, c).glyph = kUnknown;
    }
  }

  void WriteRow(int row) {
    ShiftRow(row);
    int column = 1;
    while (column <= kColumns) {
      if (!Changed(row, column)) {
        ++column;
        continue;
      }
      column = WriteRun(row, column);
    }
  }

  // A text that moved one cell along its row (the idle banner) moves on the
  // terminal too: a character inserted or deleted in front of it shifts the
  // rest of the row, which then needs no more than the cells at the ends.
  void ShiftRow(int row) {
    int first = 0;
    for (int c = 1; c <= kColumns && first == 0; ++c) {
      if (Changed(row, c)) first = c;
    }
    if (first == 0 || row == kRows) return;
    auto matches = [&](int from, int to, int by) {
      int same = 0;
      for (int c = from; c <= to; ++c) {
        if (!SameLook(NextAt(row, c), ShownAt(row, c + by))) return -1;
        if (!ShownAt(row, c + by).blank) ++same;
      }
      return same;
    };
    // Worth it only for a few glyphs that would otherwise all be written.
    constexpr int kEnough = 4;
    const std::string insert = !caps_.ich1.empty() ? Format(caps_, caps_.ich1)
                               : caps_.ich.empty() ? ""
                                                   : Format(caps_, caps_.ich, 1);
    const std::string remove = !caps_.dch1.empty() ? Format(caps_, caps_.dch1)
                               : caps_.dch.empty() ? ""
                                                   : Format(caps_, caps_.dch, 1);
    if (!insert.empty() && first < kColumns && matches(first + 1, kColumns, -1) >= kEnough) {
      MoveTo(row, first);
      out_ += insert;
      for (int c = kColumns; c > first; --c) ShownAt(row, c) = ShownAt(row, c - 1);
      ShownAt(row, first) = Inserted();
    } else if (!remove.empty() && matches(first, kColumns - 1, 1) >= kEnough) {
      MoveTo(row, first);
      out_ += remove;
      for (int c = first; c < kColumns; ++c) ShownAt(row, c) = ShownAt(row, c + 1);
      ShownAt(row, kColumns) = Inserted();
    }
  }

  // What a blank that the terminal brings in (an insert, a delete) looks
  // like: the pen's background where the terminal erases in it, or an
  // unknown cell that the diff will write.
  Look Inserted() const {
    Look l = DefaultBlank();
    if (caps_.colours >= 8) {
      if (caps_.bce && !pen_.reverse) l.bg = pen_.bg;
      else l.glyph = kUnknown;
    } else if (pen_.reverse) {
      l.glyph = kUnknown;
    }
    return l;
  }

  // Writes from the changed cell at `column`; returns the column after what
  // was written.
  int WriteRun(int row, int column) {
    const Look& look = NextAt(row, column);
    // The run of cells that look alike from here, and the last changed one.
    int end = column;
    while (end < kColumns && SameLook(NextAt(row, end + 1), look) &&
           NextAt(row, end + 1).glyph == look.glyph) {
      ++end;
    }
    int lastChanged = column;
    for (int c = column; c <= end; ++c) {
      if (Changed(row, c)) lastChanged = c;
    }
    // The bottom right cell of a terminal that wraps at once would scroll
    // the screen: it is left as it is there.
    if (row == kRows && caps_.am && !caps_.xenl && !caps_.statusLine) {
      if (column == kColumns) return kColumns + 1;
      lastChanged = std::min(lastChanged, kColumns - 1);
    }
    const int count = lastChanged - column + 1;
    MoveTo(row, column);
    if (look.blank && TryErase(row, column, end, count)) return lastChanged + 1;
    if (count >= 2 && TryRepeat(row, column, count, look)) return lastChanged + 1;
    for (int c = column; c <= lastChanged; ++c) Put(row, c);
    return lastChanged + 1;
  }

  // Blanks by el (to the end of the row) or ech, where those leave the
  // cells as they should look and cost less than printing the blanks.
  bool TryErase(int row, int column, int end, int count) {
    const Look& look = NextAt(row, column);
    if (look.reverse || (caps_.colours >= 8 && !caps_.bce)) return false;
    const bool toEnd = end == kColumns && !caps_.el.empty();
    const std::string erase =
        toEnd ? Format(caps_, caps_.el) : (caps_.ech.empty() ? "" : Format(caps_, caps_.ech, count));
    if (erase.empty()) return false;
    // An erase fills in the background, with reverse video off.
    PenChange background{"", pen_};
    if (pen_.reverse || !pen_.known) {
      background.bytes = Format(caps_, caps_.sgr0);
      background.after = AfterReset(pen_);
    }
    if (caps_.colours >= 8 && background.after.bg != look.bg) {
      // The foreground too, as a pen change for the blanks would set it.
      if (look.blankFg >= 0 && background.after.fg != look.blankFg) {
        background.bytes += Format(caps_, caps_.setaf, look.blankFg);
        background.after.fg = look.blankFg;
      }
      background.bytes += Format(caps_, caps_.setab, look.bg);
      background.after.bg = look.bg;
    }
    const Look printed = AsPenWants(look);
    const std::size_t printing = (PenFits(printed) ? 0 : PenTo(printed).bytes.size()) + count;
    if (background.bytes.size() + erase.size() >= printing) return false;
    out_ += background.bytes + erase;
    background.after.row = pen_.row;
    background.after.column = pen_.column;
    background.after.cursorMode = pen_.cursorMode;
    pen_ = background.after;
    const int last = toEnd ? kColumns : column + count - 1;
    for (int c = column; c <= last; ++c) ShownAt(row, c) = NextAt(row, c);
    return true;
  }

  // A run of one glyph by rep. Only an ASCII glyph: terminals that say
  // they are xterm (tmux, for one) repeat no other.
  bool TryRepeat(int row, int column, int count, const Look& look) {
    if (caps_.rep.rfind("%p1%c", 0) != 0) return false;
    if (look.glyph.size() != 1 || static_cast<unsigned char>(look.glyph[0]) >= 0x80) return false;
    const std::string rest = Format(caps_, caps_.rep.substr(5), 0, count);
    if (rest.size() >= (static_cast<std::size_t>(count) - 1) * look.glyph.size()) return false;
    SetPen(look);
    out_ += look.glyph;
    out_ += rest;
    for (int c = column; c < column + count; ++c) ShownAt(row, c) = NextAt(row, c);
    Advance(count);
    return true;
  }

  // The set the first cell from `column` on that is particular about it
  // needs, -1 when none is.
  int AcsAhead(int row, int column) const {
    for (int c = column; c <= kColumns; ++c) {
      if (NextAt(row, c).acs != 2) return NextAt(row, c).acs;
    }
    return -1;
  }

  void Put(int row, int column) {
    Look look = NextAt(row, column);
    const Look* after = nullptr;
    for (int c = column + 1; look.blank && c <= kColumns && after == nullptr; ++c) {
      if (!NextAt(row, c).blank) after = &NextAt(row, c);
    }
    // A glyph that prints the same in either set goes in the set of the
    // changed cells right after it when the pen's must change for them
    // anyway: the switch costs the same, and a word's letters stay
    // together on the line.
    if (look.acs == 2) {
      for (int c = column + 1; c <= kColumns && Changed(row, c); ++c) {
        if (NextAt(row, c).acs == 2) continue;
        if (NextAt(row, c).acs != pen_.acs) look.acs = NextAt(row, c).acs;
        break;
      }
    }
    SetPen(look, look.acs == 2 ? AcsAhead(row, column) : -1, after);
    out_ += look.glyph;
    ShownAt(row, column) = look;
    Advance(1);
  }

  void Advance(int cells) {
    pen_.column += cells;
    // At the right margin the terminal's cursor waits to wrap, or has
    // wrapped: either way its place is not to be counted on.
    if (pen_.column > kColumns) pen_.row = pen_.column = 0;
  }

  // --- the rendition --------------------------------------------------

  // The pen after sgr0: nothing on, default colours, and the primary set
  // where sgr0 holds rmacs (as it mostly does).
  Pen AfterReset(Pen pen) const {
    pen.bold = pen.blink = pen.reverse = false;
    pen.fg = pen.bg = -1;
    const std::string off = caps_.rmacs.empty() ? "\x1b(B" : Format(caps_, caps_.rmacs);
    if (Format(caps_, caps_.sgr0).find(off) != std::string::npos) pen.acs = 0;
    pen.known = true;
    return pen;
  }
  void AfterSgr0() { pen_ = AfterReset(pen_); }

  std::string Colours(const Look& look, int fg, int bg) const {
    std::string s;
    if (caps_.colours < 8) return s;
    const int wantFg = look.fg >= 0 ? look.fg : look.blankFg;
    if (wantFg != fg && wantFg >= 0) s += Format(caps_, caps_.setaf, wantFg);
    if (look.bg != bg && look.bg >= 0) s += Format(caps_, caps_.setab, look.bg);
    return s;
  }

  std::string Charset(int want, int have) const {
    if (want == 2 || want == have) return "";
    return Format(caps_, want == 1 ? caps_.smacs : caps_.rmacs);
  }

  struct PenChange {
    std::string bytes;
    Pen after;
  };

  // The cheapest bytes that give the pen `look`'s rendition and set: what
  // is newly on (when nothing is to go off), sgr0 and what is on, or sgr.
  // `acsAhead` is the set the cells after this one need (-1 for none): a
  // glyph that prints the same in either set is put in that one when sgr
  // names a set anyway.
  PenChange PenTo(const Look& look, int acsAhead = -1) const {
    auto finish = [&](PenChange change) {
      change.bytes += Colours(look, change.after.fg, change.after.bg);
      change.bytes += Charset(look.acs, change.after.acs);
      if (look.fg >= 0) change.after.fg = look.fg;
      else if (look.blankFg >= 0) change.after.fg = look.blankFg;
      if (look.bg >= 0) change.after.bg = look.bg;
      if (look.acs != 2) change.after.acs = look.acs;
      return change;
    };
    const bool off = !pen_.known || (pen_.bold && !look.bold) || (pen_.blink && !look.blink) ||
                     (pen_.reverse && !look.reverse);
    std::optional<PenChange> best;
    auto consider = [&](const PenChange& change) {
      if (!best || change.bytes.size() < best->bytes.size()) best = change;
    };
    if (!off) {
      PenChange on{"", pen_};
      if (look.bold && !pen_.bold) on.bytes += Format(caps_, caps_.bold);
      if (look.blink && !pen_.blink) on.bytes += Format(caps_, caps_.blink);
      if (look.reverse && !pen_.reverse) on.bytes += Format(caps_, caps_.rev);
      on.after.bold = pen_.bold || look.bold;
      on.after.blink = pen_.blink || look.blink;
      on.after.reverse = pen_.reverse || look.reverse;
      consider(finish(on));
    }
    {
      PenChange reset{Format(caps_, caps_.sgr0), AfterReset(pen_)};
      if (look.bold) reset.bytes += Format(caps_, caps_.bold);
      if (look.blink) reset.bytes += Format(caps_, caps_.blink);
      if (look.reverse) reset.bytes += Format(caps_, caps_.rev);
      reset.after.bold = look.bold;
      reset.after.blink = look.blink;
      reset.after.reverse = look.reverse;
      consider(finish(reset));
    }
    if (!caps_.sgr.empty()) {
      const int either = acsAhead >= 0 ? acsAhead : pen_.acs;
      const bool acsOn = look.acs == 1 || (look.acs == 2 && either == 1);
      PenChange all{FormatSgr(look, acsOn), AfterReset(pen_)};
      all.after.bold = look.bold;
      all.after.blink = look.blink;
      all.after.reverse = look.reverse;
      all.after.acs = acsOn ? 1 : 0;
      consider(finish(all));
    }
    return *best;
  }

  // A blank shows no bold or blink: it takes the pen's.
  Look AsPenWants(Look look) const {
    if (look.blank) {
      look.bold = pen_.bold;
      look.blink = pen_.blink;
    }
    return look;
  }

  // `after` is the look of the next cell that shows a glyph, if any: a
  // blank that needs a change of pen takes that cell's bold and blink, so
  // that the change serves both.
  void SetPen(const Look& wanted, int acsAhead = -1, const Look* after = nullptr) {
    Look look = AsPenWants(wanted);
    if (PenFits(look)) return;
    if (look.blank && after != nullptr) {
      look.bold = after->bold;
      look.blink = after->blink;
    }
    PenChange change = PenTo(look, acsAhead);
    out_ += change.bytes;
    change.after.row = pen_.row;
    change.after.column = pen_.column;
    change.after.cursorMode = pen_.cursorMode;
    pen_ = change.after;
  }

  bool PenFits(const Look& look) const {
    return pen_.known && look.bold == pen_.bold && look.blink == pen_.blink &&
           look.reverse == pen_.reverse && look.bg == pen_.bg &&
           (look.fg < 0 || look.fg == pen_.fg) && (look.acs == 2 || look.acs == pen_.acs);
  }

  std::string FormatSgr(const Look& look, bool acsOn) const {
    char* s = tiparm(caps_.sgr.c_str(), 0, 0, look.reverse ? 1 : 0, look.blink ? 1 : 0, 0,
                     look.bold ? 1 : 0, 0, 0, acsOn ? 1 : 0);
    return s != nullptr ? Expand(caps_, s) : std::string();
  }

  // --- the cursor ------------------------------------------------------

  // The cheapest way from the cursor's place to (row, column): cup, or
  // down a row or two with cud1, then along the row by cuf, cub, cr, hpa or
  // printing again the cells in between.
  void MoveTo(int row, int column) {
    if (pen_.row == row && pen_.column == column) return;
    std::string best = Format(caps_, caps_.cup, row - 1, column - 1);
    if (pen_.row > 0 && pen_.column > 0 && row >= pen_.row && row - pen_.row <= 2 &&
        (row == pen_.row || !caps_.cud1.empty())) {
      std::string down;
      for (int r = pen_.row; r < row; ++r) down += Format(caps_, caps_.cud1);
      const std::string along = Along(row, pen_.column, column);
      if (!along.empty() || pen_.column == column) {
        if (down.size() + along.size() < best.size()) best = down + along;
      }
    }
    out_ += best;
    pen_.row = row;
    pen_.column = column;
  }

  // The cheapest way along `row` from column `from` to `to`; empty when
  // there is none but cup.
  std::string Along(int row, int from, int to) {
    std::string best;
    auto consider = [&](const std::string& way) {
      if (!way.empty() && (best.empty() || way.size() < best.size())) best = way;
    };
    const int by = to - from;
    if (by == 0) return "";
    if (by > 0) {
      if (!caps_.cuf.empty()) consider(Format(caps_, caps_.cuf, by));
      if (!caps_.cuf1.empty() && by <= 4) {
        std::string steps;
        for (int i = 0; i < by; ++i) steps += Format(caps_, caps_.cuf1);
        consider(steps);
      }
      consider(Reprint(row, from, to));
    } else {
      if (!caps_.cub.empty()) consider(Format(caps_, caps_.cub, -by));
      if (!caps_.cub1.empty() && -by <= 4) {
        std::string steps;
        for (int i = 0; i < -by; ++i) steps += Format(caps_, caps_.cub1);
        consider(steps);
      }
    }
    if (!caps_.cr.empty() && by < 0) {
      const std::string cr = Format(caps_, caps_.cr);
      if (to == 1) {
        consider(cr);
      } else {
        if (!caps_.cuf.empty()) consider(cr + Format(caps_, caps_.cuf, to - 1));
        if (const std::string over = Reprint(row, 1, to); !over.empty()) consider(cr + over);
      }
    }
    if (!caps_.hpa.empty()) consider(Format(caps_, caps_.hpa, to - 1));
    return best;
  }

  // The cells from `from` up to `to` (not included) printed again, where
  // they are shown right and print in the pen as it is; empty otherwise.
  std::string Reprint(int row, int from, int to) {
    std::string s;
    for (int c = from; c < to; ++c) {
      const Look look = AsPenWants(NextAt(row, c));
      if (Changed(row, c)) return "";
      if (look.bold != pen_.bold || look.blink != pen_.blink || look.reverse != pen_.reverse) return "";
      if (look.bg != pen_.bg || (!look.blank && look.fg != pen_.fg)) return "";
      if (look.acs != 2 && look.acs != pen_.acs) return "";
      s += look.glyph;
    }
    return s;
  }

  void PlaceCursor(const Cursor& cursor) {
    // On the status line a cursor cannot wait: it is hidden meanwhile.
    const bool onDisplay = !(caps_.statusLine && cursor.row == kRows);
    const int mode = !cursor.visible || !onDisplay ? 0 : (cursor.shape == CursorShape::kHalf ? 1 : 2);
    if (mode != 0) {
      MoveTo(cursor.row, cursor.column);
      // What is typed next goes under the cursor: its pen now, so that a
      // typed character costs only itself.
      const Look& under = NextAt(cursor.row, cursor.column);
      SetPen(under, under.acs == 2 ? AcsAhead(cursor.row, cursor.column) : -1);
    } else if (caps_.civis.empty() && onDisplay) {
      MoveTo(cursor.row, cursor.column);  // a cursor that cannot hide waits where it belongs
    }
    if (mode != pen_.cursorMode) {
      const std::string& way = mode == 0 ? caps_.civis : (mode == 2 && !caps_.cvvis.empty() ? caps_.cvvis : caps_.cnorm);
      if (!way.empty()) Emit(way);
      pen_.cursorMode = mode;
    }
  }

  // --- row 25 on the status line ---------------------------------------

  // From its first column to the last cell that changed: the line is
  // written seldom, and so it is whole from its start.
  void WriteStatusLine() {
    int last = 0;
    for (int c = 1; c <= kColumns; ++c) {
      if (Changed(kRows, c)) last = c;
    }
    if (last == 0) return;
    // The status line keeps a rendition and a cursor of its own: neither is
    // counted on, going in or coming back.
    Emit(caps_.tsl, 0);
    out_ += Format(caps_, caps_.sgr0);
    AfterSgr0();
    for (int c = 1; c <= last; ++c) {
      const Look& look = NextAt(kRows, c);
      SetPen(look);
      out_ += look.glyph;
      ShownAt(kRows, c) = look;
    }
    Emit(caps_.fsl);
    out_ += Format(caps_, caps_.sgr0);
    AfterSgr0();
    pen_.row = pen_.column = 0;
  }

  const TerminalCaps& caps_;
  Pen& pen_;
  int cursorMode_;
  std::array<Look, kRows * kColumns> shown_;
  std::array<Look, kRows * kColumns> next_;
  std::string out_;
};

}  // namespace

std::string Format(const TerminalCaps& caps, const std::string& capability, int p1, int p2) {
  if (capability.empty()) return "";
  if (capability.find('%') == std::string::npos) return Expand(caps, capability);
  char* s = tiparm(capability.c_str(), p1, p2);
  return s != nullptr ? Expand(caps, s) : std::string();
}

namespace {

// The bytes a whole redraw begins with: the rendition reset, the sets
// enabled, the clear.
std::size_t WholeRedrawOpening(const TerminalCaps& caps) {
  std::size_t bytes = Format(caps, caps.sgr0).size() + Format(caps, caps.clear).size();
  if (caps.sevenBit) bytes += Format(caps, caps.enacs).size();
  return bytes;
}

// No more bytes than the whole redraw of `next` takes: its opening, the
// glyphs that are not blank, at least a byte each (a run of one glyph at
// least two, where rep could repeat it), and a byte to reach each row below
// the first that has any.
std::size_t WholeRedrawAtLeast(const Frame& next, const TerminalCaps& caps) {
  std::size_t bytes = WholeRedrawOpening(caps);
  const bool repeats = !caps.rep.empty();
  for (int row = 0; row < kRows; ++row) {
    std::uint8_t last = 0;
    int run = 0;
    bool any = false;
    for (int column = 0; column < kColumns; ++column) {
      const std::uint8_t ch = next.cells[static_cast<std::size_t>(row * kColumns + column)].ch;
      const bool blank = ch == ' ' || ch == 0x00 || ch == 0xFF;
      run = !blank && ch == last ? run + 1 : 1;
      last = ch;
      any = any || !blank;
      if (!blank && (!repeats || run <= 2)) ++bytes;
    }
    if (any && row > 0) ++bytes;
  }
  return bytes;
}

}  // namespace

std::string WriteFrame(const Frame& shown, const Frame& next, const TerminalCaps& caps, Pen& pen) {
  Pen changed = pen;
  std::string bytes = Writer(caps, changed).Write(shown, next);
  // A screen that changes nearly whole may cost less cleared and written
  // afresh: priced only where it could.
  if (pen.known && bytes.size() > WholeRedrawOpening(caps) &&
      bytes.size() > WholeRedrawAtLeast(next, caps)) {
    Pen afresh = pen;
    afresh.known = false;
    const int cursorMode = pen.cursorMode;
    std::string whole = Writer(caps, afresh, cursorMode).Write(shown, next);
    if (whole.size() < bytes.size()) {
      pen = afresh;
      return whole;
    }
  }
  pen = changed;
  return bytes;
}

std::string RestoreTerminal(const TerminalCaps& caps, const Pen& pen) {
  std::string out = Format(caps, caps.sgr0);
  if (pen.acs != 0 && !caps.rmacs.empty()) {
    const std::string off = Format(caps, caps.rmacs);
    if (out.find(off) == std::string::npos) out += off;
  }
  out += Format(caps, caps.cnorm);
  if (caps.statusLine) out += StatusLineOff(caps);
  return out;
}

std::string StatusLineOff(const TerminalCaps& caps) {
  if (!caps.dsl.empty()) return Format(caps, caps.dsl);
  return Format(caps, caps.tsl, 0) + Format(caps, caps.sgr0) + std::string(kColumns, ' ') +
         Format(caps, caps.fsl);
}

MonochromeLook LookWithoutColour(std::uint8_t attr) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  return {fg >= 8, (attr & 0x80) != 0, kLightness[bg] > kLightness[fg]};
}

}  // namespace nixo
