// Frame presentation: display memory is rendered into a bitmap at one pixel per display pixel,
// then shown on the 320x240 screen. The monochrome picture is scaled to 256x192 (4x6 blocks at
// 64x32, 2x3 at 128x64) and centred on a black border; the tellarix picture is shown unscaled at
// the same place. Pixels are written straight into the bitmaps' stores.
#include <cstdint>

#include "emulator/chip8.h"
#include "emulator/chip8debug.h"
#include "emulator/chip8draw.h"
#include "graphics/draw.h"
#include "hw_common/video.h"

namespace {

// Stores a 0xRRGGBB colour in the library's pixel depth.
inline void store(const ZVL_Bitmap &b, int index, uint32_t colour, bool sixteen) {
  if (sixteen)
    static_cast<uint16_t *>(b.data)[index] = CoreBlit_color24to16(colour);
  else
    static_cast<uint32_t *>(b.data)[index] = colour;
}

}  // namespace

void chip8_drawscreen() {
  const bool sixteen = (ZVL_video.flags & ZVL_VIDEO_16BIT) != 0;
  if (chip8.tellarix_enabled) {
    const ZVL_Bitmap &b = chip8.tellarixbitmap;
    if (!b.data) return;
    if (!sixteen) {
      uint32_t colours[256];
      for (int i = 0; i < 256; ++i) colours[i] = chip8.tellarixpal[i] & 0xFFFFFF;
      auto *out = static_cast<uint32_t *>(b.data);
      for (int i = 0; i < TELLARIX_BUFFERSIZE; ++i) out[i] = colours[chip8.tellarixbuffer[i]];
      return;
    }
    for (int i = 0; i < TELLARIX_BUFFERSIZE; ++i)
      store(b, i, chip8.tellarixpal[chip8.tellarixbuffer[i]] & 0xFFFFFF, sixteen);
    return;
  }
  const ZVL_Bitmap &b = chip8.chip8bitmap;
  if (!b.data) return;
  const uint32_t on = chip8settings.chip_drawcolor, off = chip8settings.chip_bgcolor;
  // Pixels are laid out with the bitmap's own row length. It normally equals the display width,
  // but leaving tellarix mode keeps the bitmap's size (128x64 after a switch to high resolution)
  // while the display becomes 64x32; the bitmap's pixels outside the display show background.
  const int stride = b.width, rows = b.height;
  // The bitmap's store holds 128x64 pixels: never address more than that.
  if (stride <= 0 || rows <= 0 || stride * rows > 128 * 64) return;
  const int width = chip8.chip_screenwidth < stride ? chip8.chip_screenwidth : stride;
  const int height = chip8.chip_screenheight < rows ? chip8.chip_screenheight : rows;
  if (width <= 0 || height <= 0) return;
  const int rowbytes = (chip8.chip_screenwidth + 7) / 8;  // display memory's row length
  if (width != stride || height != rows) {
    for (int i = 0; i < stride * rows; ++i) store(b, i, off, sixteen);
  }
  for (int y = 0; y < height; ++y) {
    const uint8_t *row = chip8.chip_screen + y * rowbytes;
    if (y * rowbytes + (width + 7) / 8 > CHIP8_SCREENBYTES) break;
    if (!sixteen) {
      uint32_t *out = static_cast<uint32_t *>(b.data) + y * stride;
      for (int x = 0; x < width; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? on : off;
      continue;
    }
    for (int x = 0; x < width; ++x)
      store(b, y * stride + x, (row[x >> 3] >> (7 - (x & 7))) & 1 ? on : off, sixteen);
  }
}

int chip8_updatescreen() {
  chip8_drawscreen();
  const int cx = (static_cast<int>(ZVL_video.width) - 256) / 2;
  const int cy = (static_cast<int>(ZVL_video.height) - 192) / 2;
  if (chip8.tellarix_enabled) {
    if (chip8.tellarixbitmap.data && ZVL_screenbitmap.data)
      ZVL_DrawBitmap(cx, cy, chip8.tellarixbitmap, ZVL_screenbitmap);
    Soundsystem_StopSound(&chip8beep);
  } else if (chip8.chip8bitmap.data && chip8.chip8buffermap.data && ZVL_screenbitmap.data) {
    ZVL_DrawScaledBitmap(cx, cy, 256, 192, chip8.chip8bitmap, chip8.chip8buffermap, 0);
    ZVL_DrawBitmap(0, 0, chip8.chip8buffermap, ZVL_screenbitmap);
  }
  if (chip8settings.chip_debugmode != 0 && ZVL_screenbitmap.data) chip8_debuginfo();
  ZVL_SwapBuffers();
  ++chip8.chip8_framespresented;
  return 1;
}
