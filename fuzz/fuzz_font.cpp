// Fuzz target for the font cutter: arbitrary bytes become a small font picture, which is cut into a
// font and used to draw and centre text.
//
// Input layout: byte 0 = picture width, byte 1 = picture height (each 0-255), byte 2 = options
// (bit 0: 16-bit pixel depth; bits 1-2: cutter 0 plain, 1 dark, 2 tinted), then one byte per
// pixel, row by row (missing bytes count as 0). A pixel byte with bit 0 set is a shade of the
// transparent key colour, so marker rows are easy to reach; any other byte is a grey level. The
// last bytes of the input (up to 40) are also drawn as text.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "graphics/bitmap.h"
#include "graphics/font.h"
#include "runtime/coremem.h"

namespace {

// Odd bytes: red 0xF1-0xFF, green 0-15, blue 0xF1-0xFF (all key colours in 32-bit mode; in 16-bit
// mode only those that keep red and blue above 240 after conversion). Even bytes: greys.
uint32_t pixel_colour(uint8_t b) {
  if (b & 1) {
    const uint32_t red = 0xF1u + ((b >> 1) & 0x0Eu), green = (b >> 4) & 0x0Fu, blue = 0xF1u + (b & 0x0Eu);
    return red << 16 | green << 8 | blue;
  }
  return b * 0x010101u;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const auto byte = [&](size_t i) -> uint8_t { return i < size ? data[i] : 0; };
  const int32_t width = byte(0), height = byte(1);
  const uint8_t options = byte(2);

  ZVL_bitmap_reset();
  if (options & 1) {
    ZVL_video.flags = ZVL_VIDEO_16BIT;
    CoreBlit_Initialise(5, 5, 5, 10, 5, 0);
  }

  ZVL_Bitmap picture;
  if (width > 0 && height > 0 && ZVL_CreateBitmap(width, height, &picture) != nullptr) {
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        const uint32_t c = pixel_colour(byte(3 + static_cast<size_t>(y) * width + x));
        const int64_t at = int64_t{y} * width + x;
        if (options & 1) {
          static_cast<uint16_t *>(picture.data)[at] = CoreBlit_color24to16(c);
        } else {
          static_cast<uint32_t *>(picture.data)[at] = c;
        }
      }
  }

  ZVL_Font font;
  const int32_t cutter = (options >> 1) & 3;
  if (ZVL_CutFont(picture, &font, cutter, 0x80C0FF)) {
    ZVL_Bitmap dst;
    if (ZVL_CreateBitmap(64, 24, &dst) != nullptr) {
      char text[41] = {};
      const size_t n = size < 40 ? size : 40;
      if (n > 0) std::memcpy(text, data + size - n, n);
      ZVL_SetFontSpacing(static_cast<int8_t>(byte(2)), &font);
      ZVL_DrawText(static_cast<int8_t>(byte(3)), static_cast<int8_t>(byte(4)), font, dst, "%s|}~\x1F", text);
      ZVL_DrawCenteredText(2, font, dst, "%s", text);
      ZVL_DrawCenteredTextXW(-5, 3, 20, font, dst, "Ab %d", width);
      wrap_free(dst.data);
    }
  }
  ZVL_DeleteFont(&font);
  if (picture.data != nullptr) wrap_free(picture.data);
  ZVL_bitmap_reset();
  return 0;
}
