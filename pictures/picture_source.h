// Picture sources: a screen picture as a person edits it, the characters as
// UTF-8 and a parallel layer of attribute letters, turned into the picture
// file NIXO loads.
//
//   # comments and blank lines outside the two layers
//   segment B800                  B800 colour, B000 monochrome
//   legend . 07 plain             a letter of the attribute layer and its byte
//   legend B 0F bold
//   text
//   |...80 characters...|         25 lines, code page 437 glyphs as UTF-8
//   attributes
//   |...80 letters...|            25 lines of legend letters
//
// The bars keep trailing blanks safe from editors; the line between them is
// exactly the 80 cells of a screen row.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nixo {

// A source that cannot be compiled. The text reads "FILE:LINE: what is wrong".
struct PictureSourceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The picture file (signature, segment, offset 0, length 4000, then 4000
// bytes character/attribute) that `source` describes. `fileName` is only used
// in the error text. Throws PictureSourceError.
std::vector<std::uint8_t> CompilePictureSource(std::string_view source,
                                               const std::string& fileName);

}  // namespace nixo
