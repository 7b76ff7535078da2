// How the monochrome picture is placed on the 320x240 screen: the designed way (stretched over
// 256x192, pixels half again as tall as wide) or with square pixels, as large as whole multiples
// fit the screen, letterboxed. Programs of the designed variants keep the designed picture unless
// told otherwise; every other platform's programs were drawn for square pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int CHIP8_PIXELS_AUTO = 0;      // square on every platform but the designed variants
constexpr int CHIP8_PIXELS_SQUARE = 1;
constexpr int CHIP8_PIXELS_DESIGNED = 2;

// The pixel-shape hot key (outside both keypad blocks): backslash, the key beside Return.
constexpr uint32_t CHIP8_VK_PIXELS = 0xDC;

// Where a picture lands on the screen bitmap.
struct Chip8ScreenPlace {
  int32_t x = 0, y = 0, w = 0, h = 0;
};

// Everything besides display memory and the overlay that decides what a composition shows.
struct Chip8ScreenLook {
  uint32_t mode = 0;  // the video mode composed into, and its screen's size
  int32_t screenw = 0, screenh = 0;
  uint32_t videoflags = 0;
  int32_t tellarix = 0, width = 0, height = 0, bitmapw = 0, bitmaph = 0, xo = 0;
  uint32_t on = 0, off = 0, xocolours[4] = {};
  int32_t rotation = 0, square = 0, debugmode = 0, spare = 0;
};

struct Chip8Screen {
  int pixels = CHIP8_PIXELS_AUTO;  // the pixel shape asked for
  // What the last composition showed: a presentation that would show the same (a key wait
  // polling, a picture standing still) skips the composition and the hand-over to the window.
  bool composed = false;           // false: the next presentation composes whatever it finds
  Chip8ScreenLook look;
  std::vector<uint8_t> picture;    // display memory as last composed
  std::string overlay;             // the overlay's texts as last drawn ("" while it is off)
  uint32_t compositions = 0;       // frames composed and handed over (tests count them)
};
extern Chip8Screen chip8screen;

// True when the monochrome picture is shown with square pixels now (the shape asked for, and
// for CHIP8_PIXELS_AUTO the loaded program's platform).
bool chip8screen_square();
// The place of a picture of width x height display pixels (already turned) on a screen of
// screenw x screenh: square pixels of the largest whole size that fits, centred; the designed
// 256x192 area centred when square is false and the picture is not turned (turned pictures keep
// their shape inside the 256x192 area).
Chip8ScreenPlace chip8screen_place(int32_t width, int32_t height, int32_t screenw, int32_t screenh, bool square,
                                   bool turned);
// "square" / "designed" (any case) to CHIP8_PIXELS_*; -1 for anything else.
int chip8screen_parsepixels(const std::string &name);
const char *chip8screen_pixelsname(int pixels);  // "square", "designed" or "auto"
// Back to the start-up state (tests).
void chip8screen_reset();
// Someone else drew on the screen bitmap (a new program cleared it): the next presentation
// composes the picture again, changed or not.
void chip8screen_invalidate();
