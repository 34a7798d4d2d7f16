/*
 * Puts a mark into each picture file, finds such marks again on the text screen, and records what
 * the screen holds at every Sleep before passing the call on to the scripted host. Screen rows and
 * columns count from 1, string offsets from 0, so each crossing between them shifts by one.
 */
#include "watched_host.h"

#include <fstream>

#include "screen/screen_image.h"

namespace nixo::testing {

std::string TextAt(const TextScreen& screen, int row, int column, int length) {
  // Column 0 would wrap to a huge offset, and substr then throws std::out_of_range.
  return screen.RowText(row).substr(static_cast<std::size_t>(column - 1),
                                    static_cast<std::size_t>(length));
}

std::string TextAt(const TextScreen& screen, const ScreenPlace& place) {
  return TextAt(screen, place.row, place.column, place.width);
}

void MarkPictures(const TempDesk& desk) {
  for (int n = 0; n <= 4; ++n) {
    for (bool colour : {true, false}) {
      TextScreen picture;
      const std::string mark = "PICTURE " + std::to_string(n);
      for (std::size_t i = 0; i < mark.size(); ++i) {
        picture.At(24, static_cast<int>(i) + 1).ch = static_cast<std::uint8_t>(mark[i]);
      }
      const std::vector<std::uint8_t> bytes =
          MakeScreenImage(picture, colour ? kColourSegment : kMonoSegment);
      std::string name = PictureName(n, colour).substr(1);  // without the backslash
      std::ofstream out(desk.dir() + "/" + name, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    }
  }
}

bool ShowsPicture(const TextScreen& screen, int n) {
  return TextAt(screen, 24, 1, 9) == "PICTURE " + std::to_string(n);
}

void WatchedHost::Sleep(double seconds) {
  BannerStep step;
  step.seconds = seconds;
  for (int row = 1; row <= kRows; ++row) {
    const std::string text = screen_.RowText(row);
    const std::size_t at = text.find("Velmora. . .");
    // With no match on the screen, row and column stay 0.
    if (at != std::string::npos) {
      step.row = row;
      step.column = static_cast<int>(at) + 1;
      step.attr = screen_.Attribute(row, step.column);
    }
    // The banner's own cells count too: "Velmora. . ." alone gives 10.
    for (char c : text) step.nonBlankCells += c != ' ';
  }
  steps.push_back(step);
  ScriptedHost::Sleep(seconds);
}

}  // namespace nixo::testing
