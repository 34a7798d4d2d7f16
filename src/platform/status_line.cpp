#include "platform/status_line.h"

#include "dos/cp437.h"

namespace nixo {
namespace {

// How light each palette colour looks (luma of the usual text-mode colours).
constexpr int kLightness[16] = {0,  19,  100, 119, 51,  70,  101, 170,
                                85, 104, 185, 204, 136, 155, 236, 255};

// The byte that draws a line-drawing letter in the terminal's set, or 0 when
// the set has nothing for it.
char LineSetByte(const std::string& lineSet, char letter) {
  for (std::size_t i = 0; i + 1 < lineSet.size(); i += 2) {
    if (lineSet[i] == letter) return lineSet[i + 1];
  }
  return '\0';
}

// The pen on the status line as the bytes so far have left it.
class StatusPen {
 public:
  StatusPen(std::string& out, const StatusLineCodes& codes) : out_(out), codes_(codes) {}

  void Look(const MonochromeLook& look) {
    if (look == look_) return;
    LineSet(false);
    out_ += codes_.plain;
    if (look.bold) out_ += codes_.bold;
    if (look.blink) out_ += codes_.blink;
    if (look.reverse) out_ += codes_.reverse;
    look_ = look;
  }

  void LineSet(bool on) {
    if (on == lineSet_) return;
    out_ += on ? codes_.lineSetOn : codes_.lineSetOff;
    lineSet_ = on;
  }

 private:
  std::string& out_;
  const StatusLineCodes& codes_;
  MonochromeLook look_;
  bool lineSet_ = false;
};

void AppendGlyph(std::string& out, StatusPen& pen, std::uint8_t ch, const StatusLineCodes& codes,
                 bool sevenBit) {
  if (!sevenBit) {
    AppendUtf8(out, Cp437ToUnicode(ch));
    return;
  }
  const char letter = Cp437LineDrawing(ch);
  const char drawn = letter != '\0' && !codes.lineSetOn.empty() ? LineSetByte(codes.lineSet, letter)
                                                                : '\0';
  pen.LineSet(drawn != '\0');
  out += drawn != '\0' ? drawn : Cp437ToAscii(ch);
}

}  // namespace

MonochromeLook LookWithoutColour(std::uint8_t attr) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  return {fg >= 8, (attr & 0x80) != 0, kLightness[bg] > kLightness[fg]};
}

std::string StatusLineBytes(std::span<const Cell, kColumns> row, const StatusLineCodes& codes,
                            bool sevenBit) {
  // The status line's own pen is not known on the way in: it starts plain.
  std::string out = codes.to + codes.plain;
  StatusPen pen(out, codes);
  for (const Cell& cell : row) {
    pen.Look(LookWithoutColour(cell.attr));
    AppendGlyph(out, pen, cell.ch, codes, sevenBit);
  }
  pen.Look(MonochromeLook{});
  pen.LineSet(false);
  return out + codes.from;
}

}  // namespace nixo
