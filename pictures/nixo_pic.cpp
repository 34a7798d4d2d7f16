// nixo-pic SOURCE.pic OUTPUT.SCR: the picture compiler the build runs.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "picture_source.h"

// Returns 2 for a wrong number of arguments, 1 when reading, compiling or writing fails, and 0
// only once the rename has put the picture in place.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: nixo-pic SOURCE.pic OUTPUT.SCR\n";
    return 2;
  }
  const std::string source = argv[1];
  const std::string output = argv[2];
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    std::cerr << source << ": cannot be read\n";
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  try {
    std::vector<std::uint8_t> picture = nixo::CompilePictureSource(text.str(), source);
    // Written beside the target and renamed, so a failed build never leaves
    // a half-written picture behind.
    const std::string partial = output + ".part";
    {
      // The inner block ends the stream's life before the rename, so the file is closed by then.
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(picture.data()),
                static_cast<std::streamsize>(picture.size()));
      // Flushing forces the buffered bytes out, so a full disk shows here. A failed open or write
      // leaves the stream in a failed state and is caught by the same test.
      if (!out.flush()) {
        std::cerr << output << ": cannot be written\n";
        std::remove(partial.c_str());
        return 1;
      }
    }
    if (std::rename(partial.c_str(), output.c_str()) != 0) {
      std::perror(output.c_str());
      std::remove(partial.c_str());
      return 1;
    }
  } catch (const nixo::PictureSourceError& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
