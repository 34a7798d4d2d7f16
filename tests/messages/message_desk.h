// A desk for the message screens: a temporary data directory, the scripted
// host and a Desk opened by NIXO's own start-up.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "cell_attributes.h"
#include "desk/desk.h"
#include "text/cp437.h"
#include "messages/form_items.h"
#include "messages/view_places.h"
#include "scripted_host.h"
#include "screen/screen_image.h"
#include "screen/styles.h"
#include "screen/text_screen.h"
#include "store/text_scrambler.h"
#include "test_desk.h"

namespace nixo::testing {

class MessageDesk : public ::testing::Test, public TestDesk<> {
 protected:
  explicit MessageDesk(DeskOptions options = {}) : TestDesk(options) {}

  // Opens the desk as NIXO's start-up does; call once the file is prepared.
  // `readOnly`: the data file is then opened again for reading only.
  void Open(bool readOnly = false) {
    desk = &TestDesk::Open();
    ui = &OpenedUi();
    if (!readOnly) return;
    desk->CloseFile();
    desk->OpenDataFile(/*readOnly=*/true);
  }

  // The messages of the file whose status is "N", as the main loop counts
  // them from the file's header.
  int NewMessagesInFile() const {
    int count = 0;
    for (int r = 2; r <= temp.Header().LastRecord(); ++r) {
      if (temp.Message(r).Status() == kStatusNew) ++count;
    }
    return count;
  }

  // Runs a screen routine; true when it returned by itself, false when it
  // was still waiting for a key once the script had run out.
  bool Run(const std::function<void(Ui&, Desk&)>& routine) {
    try {
      routine(*ui, *desk);
      return true;
    } catch (const ScriptEnded&) {
      return false;
    }
  }
  // The same for an owner's screen, which hands back the fault that ended
  // it: none is expected.
  bool Run(std::optional<Fault> (*routine)(Ui&, Desk&)) {
    return Run([routine](Ui& u, Desk& d) {
      if (const std::optional<Fault> fault = routine(u, d)) {
        ADD_FAILURE() << "the screen ended at a fault: " << fault->what();
      }
    });
  }

  // `length` characters of a row from `column` on (code page 437).
  std::string Text(int row, int column, int length) const {
    return screen.RowText(row).substr(static_cast<std::size_t>(column - 1),
                                      static_cast<std::size_t>(length));
  }
  std::string Text(const ScreenPlace& p) const { return Text(p.row, p.column, p.width); }
  std::uint8_t Attr(int row, int column) const { return screen.Attribute(row, column); }
  std::uint8_t Attr(const ScreenPlace& p) const { return Attr(p.row, p.column); }
  // Item n where the form takes it and the reading screens show it.
  std::string ItemText(ItemNumber n, int length) const {
    return Text(kFormItems[n].row, kFormItems[n].column + 1, length);
  }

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
  std::string StoredItem(int r, ItemNumber n) const {
    return TextScrambler::Unscramble(temp.Message(r).Item(n));
  }

  Desk* desk = nullptr;
  Ui* ui = nullptr;
};

}  // namespace nixo::testing
