// A desk for the message screens: a temporary data directory, the scripted
// host and a Desk set up as NIXO's start-up leaves it (the data file open,
// the header read, the main styles built).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cell_attributes.h"
#include "failing_steps.h"
#include "desk/desk.h"
#include "dos/cp437.h"
#include "scripted_host.h"
#include "screen/screen_image.h"
#include "screen/styles.h"
#include "screen/text_screen.h"
#include "store/text_scrambler.h"
#include "temp_desk.h"
#include "desk_inside.h"

namespace nixo::testing {

class MessageDesk : public ::testing::Test {
 protected:
  explicit MessageDesk(DeskOptions options = {}) : temp(options) {}

  // Opens the data file as start-up does; call once the file is prepared.
  void Open(bool readOnly = false) {
    desk = std::make_unique<Desk>(host, screen, temp.DataDir(), &faults);
    DeskInside::File(*desk).Open(readOnly);
    DeskInside::File(*desk).ReadHeader(DeskInside::Header(*desk));
    desk->ReadPictures();
    desk->styles = BuildMainStyles(desk->ColourDisplay());
  }

  // Runs a screen routine; true when it returned by itself, false when it
  // was still waiting for a key once the script had run out.
  bool Run(const std::function<void(Desk&)>& routine) {
    try {
      routine(*desk);
      return true;
    } catch (const ScriptEnded&) {
      return false;
    }
  }

  // `length` characters of a row from `column` on (code page 437).
  std::string Text(int row, int column, int length) const {
    return screen.RowText(row).substr(static_cast<std::size_t>(column - 1),
                                      static_cast<std::size_t>(length));
  }
  std::uint8_t Attr(int row, int column) const { return screen.Attribute(row, column); }

  // Whether columns `from` to `to` of `row` are cell for cell what picture
  // n of the desk shows there.
  ::testing::AssertionResult ShowsThePicture(int n, int row, int from, int to) const {
    const std::string name = PictureName(n, desk->ColourDisplay());
    std::ifstream in(temp.dir() + "/" + name.substr(1), std::ios::binary);
    TextScreen picture;
    LoadScreenImage(picture, {std::istreambuf_iterator<char>(in), {}}, name);
    for (int column = from; column <= to; ++column) {
      const Cell& shown = screen.At(row, column);
      const Cell& drawn = picture.At(row, column);
      if (!(shown == drawn)) {
        return ::testing::AssertionFailure()
               << "row " << row << ", column " << column << ": " << int(shown.ch) << " in "
               << int(shown.attr) << ", the picture has " << int(drawn.ch) << " in " << int(drawn.attr);
      }
    }
    return ::testing::AssertionSuccess();
  }

  // Item n of record r of the file, unscrambled.
  std::string StoredItem(int r, int n) const {
    return TextScrambler::Unscramble(temp.Message(r).Item(n));
  }

  TempDesk temp;
  ScriptedHost host;
  TextScreen screen;
  // None until a test gives it rules.
  FailingSteps faults;
  std::unique_ptr<Desk> desk;
};

}  // namespace nixo::testing
