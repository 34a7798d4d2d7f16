// The screen's tools for a run of NIXO, handed to the screen routines beside
// the desk: the host for the keys and the clocks, the screen and its
// writers, the styles, the pictures and the idle banner's sequences. What it
// knows of the desk (whether it shows colour, which characters its file can
// keep) is set once at start-up.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "screen/console.h"
#include "screen/host.h"
#include "screen/screen_context.h"
#include "screen/screen_image.h"
#include "screen/styles.h"
#include "screen/text_screen.h"

namespace nixo {

// The idle banner's sequences, kept from one run of the banner to the next.
struct BannerState {
  bool leftToRight = false;  // flipped before every traversal: the first runs left to right
  int colourIndex = 0;       // advanced before every traversal: the first uses 1
};

// The pictures of the desk's kind, decoded at start-up.
using DeskPictures = std::array<ScreenPicture, kPictureCount>;

struct Ui {
  Ui(Host& h, TextScreen& s) : host(h), screen(s), console(s), plain(s) {}

  Host& host;
  TextScreen& screen;
  ConsoleChannel console;
  PlainOutput plain;
  MainStyles styles;
  PromptColours prompt;
  BannerState banner;
  // Set by the access gate: granted by the primary password, not the
  // alternate.
  bool primaryGranted = false;
  // Whether the desk's display shows colour.
  bool colourDisplay = false;
  // Which typed characters a field may keep: those the data file can store.
  bool (*storable)(unsigned char ch) = nullptr;
  DeskPictures pictures;

  // The keys, the screen and the console for the field editors and notices.
  ScreenContext Context() { return {host, screen, console, colourDisplay, storable}; }
  // Draws picture n (0 to 4) as read at start-up.
  void LoadPicture(int n) { DrawScreenPicture(screen, pictures[static_cast<std::size_t>(n)]); }
  // Writes through the console channel at (row, column).
  void WriteAt(int row, int column, const std::string& text, bool lineEnd = false) {
    MoveCursor(screen, row, column);
    console.Write(text, lineEnd);
  }
};

}  // namespace nixo
