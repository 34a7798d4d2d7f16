// Screen pictures: files that hold a picture of the whole screen, loaded over
// everything on it. This is only their format; the desk reads the files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "screen/text_screen.h"

namespace nixo {

constexpr std::uint8_t kPictureSignature = 253;
constexpr std::uint16_t kColourSegment = 0xB800;
constexpr std::uint16_t kMonoSegment = 0xB000;

// A desk has pictures 0 to 4, each in a colour and a monochrome form.
constexpr int kPictureCount = 5;

// The file name of picture n: "NIXO-C<n>.SCR" or "NIXO-M<n>.SCR".
std::string PictureFileName(int n, bool colourDisplay);
// The system's name of picture n in a desk: "\NIXO-C<n>.SCR" or "\NIXO-M<n>.SCR".
std::string PictureName(int n, bool colourDisplay);

// The column at which the owner's name starts on row 1, centred in the name
// plate of picture 1.
int OwnerNameColumn(const std::string& ownerName);

// A picture file's header: the signature, the segment, the offset and the
// length of the data, a byte and three 16-bit words.
constexpr std::size_t kPictureHeaderBytes = 7;
// The largest file a picture can be: the header and the 65,535 data bytes a
// 16-bit length can count.
constexpr std::size_t kLargestPictureFile = kPictureHeaderBytes + 0xFFFF;

// A picture checked and decoded: its data bytes and the address in display
// memory they go to, known to lie within the screen's 4,000 bytes.
struct ScreenPicture {
  std::size_t offset = 0;
  std::vector<std::uint8_t> data;
};

// Checks a picture file's bytes and decodes them. `name` is only used in the
// error text. Throws a Fault of kind kPicture naming the file and what is
// wrong: not a picture, cut short, or addressed outside the screen.
ScreenPicture DecodeScreenImage(const std::vector<std::uint8_t>& file, std::string_view name);
// Copies a decoded picture into the screen, over what was there. It cannot
// fail: everything that could be wrong was refused by the decoding.
void DrawScreenPicture(TextScreen& screen, const ScreenPicture& picture);
// Both at once. Throws as DecodeScreenImage does, with the screen unchanged.
void LoadScreenImage(TextScreen& screen, const std::vector<std::uint8_t>& file,
                     std::string_view name);

// A picture file of the whole screen at `segment`:0 (for the picture compiler
// and the installer).
std::vector<std::uint8_t> MakeScreenImage(const TextScreen& screen, std::uint16_t segment);

}  // namespace nixo
