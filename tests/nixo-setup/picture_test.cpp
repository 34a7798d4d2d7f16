// The picture compiler and the ten pictures the build makes with it.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "picture_source.h"
#include "text/cp437.h"
#include "messages/form_items.h"
#include "messages/view_places.h"
#include "screen/console.h"
#include "screen/screen_image.h"

namespace nixo {
namespace {

namespace fs = std::filesystem;

// A small valid source; `rows` and `attrs` are the two layers, 25 rows each.
struct SourceText {
  // Written in hexadecimal; the compiler stores it in the picture's header, so a colour picture
  // says B800 and a monochrome one B000.
  std::string segment = "B800";
  std::vector<std::string> legend = {"legend . 07 plain", "legend B 1F bold on blue"};
  std::vector<std::string> rows = std::vector<std::string>(25, std::string(80, ' '));
  // Every cell starts with the legend letter ".", which stands for attribute 07, so a test changes
  // just the cells it cares about.
  std::vector<std::string> attrs = std::vector<std::string>(25, std::string(80, '.'));

  // Line numbers in the text below: rows start at line 6, attributes at 33.
  static constexpr int kFirstRowLine = 6;
  static constexpr int kFirstAttrLine = 33;

  // Each row stands between two bars, so blanks at its end are kept and a row of the wrong width
  // stays visible as such. Nothing is checked here, which lets a test spoil any part first.
  std::string Text() const {
    std::string t = "# a test picture\nsegment " + segment + "\n";
    for (const std::string& l : legend) t += l + "\n";
    t += "text\n";
    for (const std::string& r : rows) t += "|" + r + "|\n";
    t += "\nattributes\n";
    for (const std::string& a : attrs) t += "|" + a + "|\n";
    return t;
  }
};

TEST(PictureCompiler, CompilesBothLayersIntoAWholeScreenPicture) {
  SourceText src;
  // Three blanks go and nine bytes come, so the string grows to 86 bytes while the row stays 80
  // characters wide. The compiler has to measure characters, not bytes.
  src.rows[0].replace(0, 3, "╔═╗");  // three characters, nine bytes of UTF-8
  src.rows[24].replace(77, 3, "■░A");
  src.attrs[24].replace(79, 1, "B");
  const std::vector<std::uint8_t> pic = CompilePictureSource(src.Text(), "t.pic");
  // A header of 7 bytes, then 25 rows of 80 cells with two bytes each: 7 + 4000.
  ASSERT_EQ(pic.size(), 4007u);
  // After the mark FD come three words with the low byte first: segment B800, offset 0 and length
  // 0FA0, which is 4000.
  EXPECT_EQ(std::vector<std::uint8_t>(pic.begin(), pic.begin() + 7),
            (std::vector<std::uint8_t>{0xFD, 0x00, 0xB8, 0x00, 0x00, 0xA0, 0x0F}));
  // A cell is its character followed by its attribute, so column c of the top row begins at 7 + 2
  // * (c - 1); the third character of the corner is at 11.
  EXPECT_EQ(pic[7], 0xC9);
  EXPECT_EQ(pic[8], 0x07);
  EXPECT_EQ(pic[11], 0xBB);
  EXPECT_EQ(pic[7 + 3996], 0xB0);  // row 25, column 79: "░"
  // The last cell of the screen is number 1999 counted from 0: its character is at 7 + 3998 and
  // its attribute, the one set through letter B, right after it.
  EXPECT_EQ(pic[7 + 3998], 'A');
  EXPECT_EQ(pic[7 + 3999], 0x1F);

  src.segment = "B000";
  // Byte 2 is the high byte of the segment word; B000 differs from B800 in that byte alone.
  EXPECT_EQ(CompilePictureSource(src.Text(), "t.pic")[2], 0xB0);
}

TEST(PictureCompiler, RefusesABadSourceNamingFileAndLine) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas below capture nothing; each one
    // damages a fresh source in one way.
    void (*spoil)(SourceText&);
    int line;
    const char* says;
  };
  const int row = SourceText::kFirstRowLine;
  const int attr = SourceText::kFirstAttrLine;
  const std::vector<Case> cases = {
      {"a row one short", [](SourceText& s) { s.rows[4].pop_back(); }, row + 4, "79 characters wide"},
      {"a row one long", [](SourceText& s) { s.rows[0] += "═"; }, row, "81 characters wide"},
      {"an attribute row short", [](SourceText& s) { s.attrs[24].pop_back(); }, attr + 24, "79 letters"},
      {"an unknown legend letter", [](SourceText& s) { s.attrs[2][10] = 'Q'; }, attr + 2, "unknown legend letter 'Q' at column 11"},
      {"a character outside code page 437", [](SourceText& s) { s.rows[3].replace(5, 1, "€"); }, row + 3, "U+20AC at column 6 is not in code page 437"},
      {"a tab", [](SourceText& s) { s.rows[7][0] = '\t'; }, row + 7, "control character U+0009"},
      {"malformed UTF-8", [](SourceText& s) { s.rows[1][2] = '\xFF'; }, row + 1, "malformed UTF-8"},
      {"a missing row", [](SourceText& s) { s.rows.pop_back(); }, row - 1, "24 rows"},
      {"a bad segment", [](SourceText& s) { s.segment = "A000"; }, 2, "segment"},
      {"a letter defined twice", [](SourceText& s) { s.legend.push_back("legend . 70 again"); }, 5, "defined twice"},
      {"a legend byte that is no hex", [](SourceText& s) { s.legend[1] = "legend B 1G"; }, 4, "hex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SourceText src;
    c.spoil(src);
    try {
      CompilePictureSource(src.Text(), "pictures/bad.pic");
      ADD_FAILURE() << "compiled";
    } catch (const PictureSourceError& e) {
      const std::string message = e.what();
      // With position 0, rfind looks at the start of the message alone, so a result of 0 means it
      // begins with the file, the line and a colon.
      EXPECT_EQ(message.rfind("pictures/bad.pic:" + std::to_string(c.line) + ": ", 0), 0u) << message;
      EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
  }
}

TEST(PictureCompiler, ProgramFailsWithoutLeavingAPicture) {
  // The process number keeps test runs at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("nixo-pic-test-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  SourceText src;
  src.rows[9] += " ";
  // The temporary stream is closed at the end of this statement, so the whole source is on disk
  // before the program starts.
  std::ofstream(dir / "bad.pic") << src.Text();
  const std::string cmd = std::string("'") + NIXO_PIC_PROGRAM + "' '" + (dir / "bad.pic").string() +
                          "' '" + (dir / "bad.SCR").string() + "' 2>'" + (dir / "err").string() + "'";
  const int raw = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) != 0);
  std::ifstream err(dir / "err");
  const std::string text((std::istreambuf_iterator<char>(err)), {});
  EXPECT_NE(text.find("bad.pic:15: "), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(dir / "bad.SCR"));
  fs::remove_all(dir);
}

// --- the built pictures ------------------------------------------------------

std::vector<std::uint8_t> Built(int n, bool colour) {
  // PictureName puts one character before the file name; it is turned into "/" here to join the
  // name to the folder.
  std::ifstream in(std::string(NIXO_BUILD_PICTURE_DIR) + PictureName(n, colour).replace(0, 1, "/"),
                   std::ios::binary);
  // A file that cannot be opened gives an empty vector, which the size check of the calling test
  // then reports.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TextScreen BuiltScreen(int n, bool colour) {
  TextScreen s;
  LoadScreenImage(s, Built(n, colour), PictureName(n, colour));
  return s;
}

TEST(BuiltPictures, AreWholeScreensAtTheirSegment) {
  // The attribute bytes a monochrome picture may use; one outside this set fails with its cell
  // number.
  const std::set<std::uint8_t> mono = {0x07, 0x0F, 0x70, 0x87, 0x8F, 0xF0};
  for (int n = 0; n <= 4; ++n) {
    for (bool colour : {true, false}) {
      SCOPED_TRACE(PictureName(n, colour));
      const std::vector<std::uint8_t> pic = Built(n, colour);
      ASSERT_EQ(pic.size(), 4007u);
      EXPECT_EQ(pic[0], 253);
      // The shift binds tighter than the "|", so each of these lines joins a low byte and a high
      // byte into one word.
      EXPECT_EQ(pic[1] | pic[2] << 8, colour ? 0xB800 : 0xB000);
      EXPECT_EQ(pic[3] | pic[4] << 8, 0);
      EXPECT_EQ(pic[5] | pic[6] << 8, 4000);
      if (!colour) {
        // Attributes are every second byte from 8 on, after the header's 7 bytes and the first
        // character.
        for (std::size_t i = 8; i < pic.size(); i += 2) {
          EXPECT_TRUE(mono.count(pic[i])) << "attribute " << int(pic[i]) << " at cell " << (i - 8) / 2;
        }
      }
    }
  }
}

TEST(BuiltPictures, MainScreenHasItsPlacesWhereNixoWrites) {
  for (bool colour : {true, false}) {
    SCOPED_TRACE(colour ? "colour" : "monochrome");
    const TextScreen s = BuiltScreen(1, colour);
    // The labels the main loop highlights, at the same columns.
    const std::vector<std::tuple<int, int, std::string>> labels = {
        {12, 34, "Read Messages"},
        {14, 34, "Change Alternate Password"},
        {16, 33, " Change Primary Password   "},
        {18, 33, " Set Sign-out Notice       "},
        {20, 33, " Exit to DOS               "},
    };
    // Rows and columns count from 1 but substr from 0, hence column - 1. The labels that begin
    // with a blank start one column earlier, at 33, and their blanks are compared too.
    for (const auto& [row, column, text] : labels) {
      EXPECT_EQ(s.RowText(row).substr(column - 1, text.size()), text);
    }
    EXPECT_EQ(s.At(2, 43).ch, 'E');
    // The name plate, the new-message line and the bottom line are free.
    EXPECT_EQ(s.RowText(1).substr(19, 41), std::string(41, ' '));
    EXPECT_EQ(s.RowText(5), std::string(80, ' '));
    EXPECT_EQ(s.RowText(25), std::string(80, ' '));
  }
}

TEST(BuiltPictures, MessageScreensLeaveTheirFieldsBlank) {
  using Place = ScreenPlace;
  // Date, time, items 1 to 7, then the counter and the status label, or the
  // form's "[n]" markers.
  std::vector<Place> fields = {kMessageViewPlaces.date, kMessageViewPlaces.time};
  const std::vector<Place> readOnly = {kMessageViewPlaces.counter, kReadingPlaces.status};
  std::vector<Place> formOnly;
  for (const FormItem& f : kFormItems) {
    // The item's own column holds the opening bracket, so the blank field begins one column to its
    // right.
    fields.push_back({f.row, f.column + 1, f.length});
    formOnly.push_back({f.markerRow, f.markerColumn, 3});
  }
  for (int n : {2, 3, 4}) {
    for (bool colour : {true, false}) {
      SCOPED_TRACE(PictureName(n, colour));
      const TextScreen s = BuiltScreen(n, colour);
      std::vector<Place> places = fields;
      // Picture 4 is the form and must leave room for the markers; 2 and 3 must leave it for the
      // counter and the status label instead.
      const std::vector<Place>& extra = n == 4 ? formOnly : readOnly;
      places.insert(places.end(), extra.begin(), extra.end());
      for (const Place& p : places) {
        EXPECT_EQ(s.RowText(p.row).substr(p.column - 1, p.width), std::string(p.width, ' '))
            << "row " << p.row << " column " << p.column;
      }
      // The field brackets where the editors draw them.
      for (ItemNumber item : kItemNumbers) {
        const FormItem& f = kFormItems[item];
        // B1 is the shaded block of code page 437. With a field of f.length cells after the
        // opening bracket, the closing one is at column + length + 1.
        EXPECT_EQ(s.At(f.row, f.column).ch, 0xB1) << "item " << item.number();
        EXPECT_EQ(s.At(f.row, f.column + f.length + 1).ch, 0xB1) << "item " << item.number();
      }
    }
  }
}

}  // namespace
}  // namespace nixo
