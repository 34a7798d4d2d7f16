/*
 * Checks how picture files are loaded into a text screen, refused and made. The tests build files
 * in memory from a seven-byte header and data, load them over a screen whose cells are all known,
 * and compare the result with a copy taken before. Refusals must come as a Fault before any cell
 * has changed. The last test takes a made picture back through the loader, which ties the two
 * directions together.
 */
#include "screen/screen_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "paths/dos_path.h"
#include "screen/console.h"
#include "temp_desk.h"
#include "fault/fault.h"

namespace nixo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A picture header followed by `data`.
Bytes Picture(std::uint16_t segment, std::uint16_t offset, std::uint16_t length, const Bytes& data) {
  // The header holds the signature and three 16-bit numbers, low byte first. `length` is written
  // as given, whatever the size of `data`, so that a test can declare more bytes than follow or
  // add extra ones.
  Bytes b(7 + data.size());
  b[0] = kPictureSignature;
  b[1] = static_cast<std::uint8_t>(segment & 0xFF);
  b[2] = static_cast<std::uint8_t>(segment >> 8);
  b[3] = static_cast<std::uint8_t>(offset & 0xFF);
  b[4] = static_cast<std::uint8_t>(offset >> 8);
  b[5] = static_cast<std::uint8_t>(length & 0xFF);
  b[6] = static_cast<std::uint8_t>(length >> 8);
  std::copy(data.begin(), data.end(), b.begin() + 7);
  return b;
}

Bytes Filler(std::size_t n) { return Bytes(n, 'x'); }

// A screen with something on it, so that a partial load would show.
TextScreen MarkedScreen() {
  TextScreen screen;
  // Rows 1 to 25 get the letters B to Z and the attribute is the column, so no two cells are alike
  // and a shifted copy can't pass unnoticed.
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kColumns; ++c)
      screen.At(r, c) = Cell{static_cast<std::uint8_t>('A' + r % 26), static_cast<std::uint8_t>(c)};
  // A cursor unlike the default one, so that a load that touched it would show.
  MoveCursor(screen, 12, 34, false, CursorShape::kHalf);
  return screen;
}

TEST(ScreenImage, CopiesDataFromItsOffset) {
  TextScreen screen = MarkedScreen();
  const TextScreen before = screen;
  // Offset 161 is the attribute of row 2, column 1; extra bytes after the
  // data are not loaded.
  LoadScreenImage(screen, Picture(kMonoSegment, 161, 3, {0x1F, 'Q', 0x70, 'z', 'z'}), "P");
  // The load begins in the middle of a cell: the attribute changes and the character before it
  // stays.
  EXPECT_EQ(screen.At(2, 1), (Cell{before.At(2, 1).ch, 0x1F}));
  EXPECT_EQ(screen.At(2, 2), (Cell{'Q', 0x70}));
  EXPECT_EQ(screen.At(2, 3), before.At(2, 3));
  EXPECT_EQ(screen.At(1, 80), before.At(1, 80));
  EXPECT_EQ(screen.cursor(), before.cursor());
}

TEST(ScreenImage, LastCellOfTheScreenLoads) {
  TextScreen screen;
  // 3998 + 2 is 4000, exactly the 80 x 25 cells of two bytes; one byte more is among the refusals
  // below.
  LoadScreenImage(screen, Picture(kColourSegment, 3998, 2, {'E', 0x4E}), "P");
  EXPECT_EQ(screen.At(25, 80), (Cell{'E', 0x4E}));
}

struct RefusalCase {
  const char* name;
  Bytes file;
  // A piece of the expected message, not the whole of it.
  std::string reason;
};

TEST(ScreenImage, RefusesBadFilesWithTheScreenUnchanged) {
  Bytes notPicture = Picture(kColourSegment, 0, 4000, Filler(4000));
  // All else in this file is valid, so only the first byte can be the reason for refusing it.
  notPicture[0] = 252;
  const RefusalCase cases[] = {
      {"shorter than the header", Bytes{kPictureSignature, 0x00, 0xB8, 0, 0, 0}, "too short"},
      {"first byte not 253", notPicture, "not a picture file"},
      {"cut short", Picture(kColourSegment, 0, 4000, Filler(3999)), "cut short"},
      {"segment wrong", Picture(0xA000, 0, 4000, Filler(4000)), "segment A000"},
      {"runs past the screen", Picture(kColourSegment, 3998, 3, Filler(3)), "past the screen"},
      {"length 65,535", Picture(kColourSegment, 0, 65535, Filler(65535)), "past the screen"},
  };
  for (const RefusalCase& c : cases) {
    TextScreen screen = MarkedScreen();
    const TextScreen before = screen;
    try {
      LoadScreenImage(screen, c.file, "D:\\DESK\\NIXO-C3.SCR");
      ADD_FAILURE() << c.name << ": loaded";
    } catch (const Fault& e) {
      EXPECT_EQ(e.kind, FaultKind::kPicture) << c.name;
      const std::string message = e.what();
      // rfind from position 0 asks whether the message starts with the path as the caller gave it.
      EXPECT_EQ(message.rfind("D:\\DESK\\NIXO-C3.SCR: ", 0), 0u) << c.name << ": " << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << c.name << ": " << message;
    }
    EXPECT_EQ(screen.cells(), before.cells()) << c.name;
  }
}

TEST(ScreenImage, PictureNames) {
  EXPECT_EQ(PictureName(1, true), "\\NIXO-C1.SCR");
  EXPECT_EQ(PictureName(4, false), "\\NIXO-M4.SCR");
}

TEST(ScreenImage, MadePictureLoadsBack) {
  TextScreen drawn = MarkedScreen();
  const Bytes file = MakeScreenImage(drawn, kMonoSegment);
  ASSERT_EQ(file.size(), 4007u);
  // Segment B000, offset 0 and length 4000, which is 0x0FA0 and so stored as A0 0F.
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 7), (Bytes{253, 0x00, 0xB0, 0, 0, 0xA0, 0x0F}));
  TextScreen screen;
  LoadScreenImage(screen, file, "\\NIXO-M2.SCR");
  EXPECT_EQ(screen.cells(), drawn.cells());
  // The drawn screen's cursor was moved and hidden, yet the loaded one keeps its default: a
  // picture carries cells and no cursor.
  EXPECT_EQ(screen.cursor(), Cursor{});
}

}  // namespace
}  // namespace nixo
