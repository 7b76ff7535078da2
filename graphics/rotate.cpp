// Rotated drawing: bitmaps and sprites turned by whole degrees and zoomed, about their centre or a
// pivot. The destination is scanned over a square around the picture; each square pixel inside
// the destination is mapped back into the source through 8.8 fixed-point steps taken from a sine
// table, with the products held in running sums (one addition per pixel and axis). Source pixels
// are written as they are for bitmaps and only where opaque for sprites.
#include "graphics/rotate.h"

#include <algorithm>

#include "runtime/debug.h"

namespace {

// rotate reads this table at angle and at angle + 90, with angle in 0..359, so its 450 entries
// cover every index it can ask for (at most 449).
constexpr std::array<int32_t, 450> kSinCos = {
    0, -571, -1143, -1714, -2285, -2855, -3425, -3993, -4560, -5125,
    -5689, -6252, -6812, -7370, -7927, -8480, -9031, -9580, -10125, -10667,
    -11206, -11742, -12274, -12803, -13327, -13847, -14364, -14875, -15383, -15885,
    -16383, -16876, -17363, -17846, -18323, -18794, -19259, -19719, -20173, -20620,
    -21062, -21497, -21925, -22347, -22761, -23169, -23570, -23964, -24350, -24729,
    -25100, -25464, -25820, -26168, -26509, -26841, -27165, -27480, -27787, -28086,
    -28377, -28658, -28931, -29195, -29450, -29696, -29934, -30162, -30381, -30590,
    -30790, -30981, -31163, -31335, -31497, -31650, -31793, -31927, -32050, -32164,
    -32269, -32363, -32448, -32522, -32587, -32642, -32687, -32722, -32747, -32762,
    -32767, -32762, -32747, -32722, -32687, -32642, -32587, -32522, -32448, -32363,
    -32269, -32164, -32050, -31927, -31793, -31650, -31497, -31335, -31163, -30981,
    -30790, -30590, -30381, -30162, -29934, -29696, -29450, -29195, -28931, -28658,
    -28377, -28086, -27787, -27480, -27165, -26841, -26509, -26168, -25820, -25464,
    -25100, -24729, -24350, -23964, -23570, -23169, -22761, -22347, -21925, -21497,
    -21062, -20620, -20173, -19719, -19259, -18794, -18323, -17846, -17363, -16876,
    -16383, -15885, -15383, -14875, -14364, -13847, -13327, -12803, -12274, -11742,
    -11206, -10667, -10125, -9580, -9031, -8480, -7927, -7370, -6812, -6252,
    -5689, -5125, -4560, -3993, -3425, -2855, -2285, -1714, -1143, -571,
    0, 571, 1143, 1714, 2285, 2855, 3425, 3993, 4560, 5125,
    5689, 6252, 6812, 7370, 7927, 8480, 9031, 9580, 10125, 10667,
    11206, 11742, 12274, 12803, 13327, 13847, 14364, 14875, 15383, 15885,
    16383, 16876, 17363, 17846, 18323, 18794, 19259, 19719, 20173, 20620,
    21062, 21497, 21925, 22347, 22761, 23169, 23570, 23964, 24350, 24729,
    25100, 25464, 25820, 26168, 26509, 26841, 27165, 27480, 27787, 28086,
    28377, 28658, 28931, 29195, 29450, 29696, 29934, 30162, 30381, 30590,
    30790, 30981, 31163, 31335, 31497, 31650, 31793, 31927, 32050, 32164,
    32269, 32363, 32448, 32522, 32587, 32642, 32687, 32722, 32747, 32762,
    32767, 32762, 32747, 32722, 32687, 32642, 32587, 32522, 32448, 32363,
    32269, 32164, 32050, 31927, 31793, 31650, 31497, 31335, 31163, 30981,
    30790, 30590, 30381, 30162, 29934, 29696, 29450, 29195, 28931, 28658,
    28377, 28086, 27787, 27480, 27165, 26841, 26509, 26168, 25820, 25464,
    25100, 24729, 24350, 23964, 23570, 23169, 22761, 22347, 21925, 21497,
    21062, 20620, 20173, 19719, 19259, 18794, 18323, 17846, 17363, 16876,
    16383, 15885, 15383, 14875, 14364, 13847, 13327, 12803, 12274, 11742,
    11206, 10667, 10125, 9580, 9031, 8480, 7927, 7370, 6812, 6252,
    5689, 5125, 4560, 3993, 3425, 2855, 2285, 1714, 1143, 571,
    0, -571, -1143, -1714, -2285, -2855, -3425, -3993, -4560, -5125,
    -5689, -6252, -6812, -7370, -7927, -8480, -9031, -9580, -10125, -10667,
    -11206, -11742, -12274, -12803, -13327, -13847, -14364, -14875, -15383, -15885,
    -16383, -16876, -17363, -17846, -18323, -18794, -19259, -19719, -20173, -20620,
    -21062, -21497, -21925, -22347, -22761, -23169, -23570, -23964, -24350, -24729,
    -25100, -25464, -25820, -26168, -26509, -26841, -27165, -27480, -27787, -28086,
    -28377, -28658, -28931, -29195, -29450, -29696, -29934, -30162, -30381, -30590,
    -30790, -30981, -31163, -31335, -31497, -31650, -31793, -31927, -32050, -32164,
    -32269, -32363, -32448, -32522, -32587, -32642, -32687, -32722, -32747, -32762,};

// The depth is read from the video flags on every call, so a mode change between calls affects the
// next drawing at once.
bool is16bit() { return (ZVL_video.flags & ZVL_VIDEO_16BIT) != 0; }

// Where the scanned square lies and which source point its centre shows.
struct Placement {
  int64_t left, top;  // the square's top-left corner in the destination
  // Width and height of the scanned square in destination pixels; side >> 1 is the offset of its
  // centre from left and top.
  int64_t side;       // S
  // At the pixel (left + half, top + half) both running sums in rotate are zero, so that pixel
  // reads exactly (px, py).
  int64_t px, py;     // source point under the square's centre
};

// The square for a picture drawn centred on where it would stand unrotated (also the bitmap
// pivot form, whose pivot is shown at that centre).
Placement centred(int32_t x, int32_t y, int32_t w, int32_t h, int64_t side, int64_t px,
                  int64_t py) {
  // Example: a 100 x 60 bitmap gets side 150, so left = x - 25 and top = y - 45; the centre column
  // left + 75 is then x + 50, the middle of where the picture would stand.
  return {x - ((side - w) >> 1), y - ((side - h) >> 1), side, px, py};
}

// A 16-bit pixel counts as opaque when it is nonzero; a 32-bit one only when its top byte is
// nonzero, so a plain 0xRRGGBB value with a zero top byte is skipped.
template <typename P>
bool opaque(P p) {
  if constexpr (sizeof(P) == 2) {
    return p != 0;
  } else {
    return p > 0x00FFFFFFu;
  }
}

// The shared worker for all eight entry points: P is the pixel word, and Transparent selects the
// sprite behaviour of writing only opaque pixels. src is not checked here; every caller runs
// ZVL_ASSERT_SRC first.
template <typename P, bool Transparent>
void rotate(const P *src, int32_t w, int32_t h, const ZVL_Bitmap &dst, int32_t angle,
            int32_t zoom, const std::array<int32_t, 450> &table, const Placement &at) {
  // An empty source or a destination without storage draws nothing.
  if (dst.data == nullptr || w <= 0 || h <= 0) return;
  // Zoom 0 would divide by zero below, so it becomes 1, the largest step per pixel. A negative
  // zoom flips the sign of both steps, which turns the picture by half a turn.
  if (zoom == 0) zoom = 1;
  // C++ % keeps the sign of the dividend, so -30 gives -30 here and 330 after the next line; the
  // range 0..359 keeps both table reads in bounds.
  angle %= 360;
  if (angle < 0) angle += 360;
  // About -256 sin and 256 cos at zoom 128: one source pixel per destination pixel in 8.8.
  const int64_t s = table[static_cast<size_t>(angle)] / zoom;
  const int64_t c = -table[static_cast<size_t>(angle) + 90] / zoom;
  const int64_t half = at.side >> 1;
  // The square is clipped to the destination; row1 and col1 are exclusive.
  const int64_t row0 = std::max<int64_t>(at.top, 0);
  const int64_t row1 = std::min<int64_t>(at.top + at.side, dst.height);
  const int64_t col0 = std::max<int64_t>(at.left, 0);
  const int64_t col1 = std::min<int64_t>(at.left + at.side, dst.width);
  // The square lies wholly outside the destination.
  if (row0 >= row1 || col0 >= col1) return;
  // Offset of the first visible column from the square's centre; the same for every row, so it is
  // taken once.
  const int64_t u0 = col0 - at.left - half;
  for (int64_t row = row0; row < row1; ++row) {
    const int64_t v = row - at.top - half;
    // The row starts at the rotated offset (u0 c - v s, u0 s + v c); each later column adds c and
    // s, so no multiplication is needed inside the row. Example: at angle 0 and zoom 128, s = 0
    // and c = 32767 / 128 = 255, so ten columns right of centre read source column px + (2550 >>
    // 8) = px + 9.
    int64_t sumx = u0 * c - v * s;
    int64_t sumy = u0 * s + v * c;
    P *d = static_cast<P *>(dst.data) + row * dst.width;
    for (int64_t col = col0; col < col1; ++col, sumx += c, sumy += s) {
      // The shift of a negative sum rounds toward minus infinity, so points just left of or above
      // the centre read px - 1 or py - 1, not px or py.
      const int64_t sx = at.px + (sumx >> 8);
      const int64_t sy = at.py + (sumy >> 8);
      // Points that map outside the source leave the destination pixel as it was; this is what
      // keeps the square's corners from being drawn.
      if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
      const P p = src[sy * w + sx];
      // Bitmaps copy every mapped pixel, transparent ones included; sprites write only opaque
      // ones.
      if (!Transparent || opaque(p)) d[col] = p;
    }
  }
}

// One and a half times the larger side, in 64 bits: a 100 x 60 bitmap gives (3 * 100) >> 1 = 150.
int64_t bitmap_side(int32_t w, int32_t h) { return (3 * int64_t{std::max(w, h)}) >> 1; }
// Twice the larger side: a 100 x 60 sprite gives a 200-pixel square.
int64_t sprite_side(int32_t w, int32_t h) { return 2 * int64_t{std::max(w, h)}; }

// The pivot keeps its own unrotated position: the square is centred on it.
Placement pivot_placement(int32_t x, int32_t y, const ZVL_Sprite &src, int32_t cx,
                                 int32_t cy) {
  // Example: a 40 x 40 sprite gives side 80 and left = x + cx - 20 - 20, so the square's centre
  // column left + 40 is x + cx, the pivot's unrotated position, and it shows source point (cx,
  // cy).
  const int64_t side = sprite_side(src.width, src.height);
  return {int64_t{x} + cx - ((side - src.width) >> 1) - (src.width >> 1),
          int64_t{y} + cy - ((side - src.height) >> 1) - (src.height >> 1), side, cx, cy};
}

// Reads the src parameter of the worker it is expanded in and passes _dbg_assert the tag, the line
// of that call and the text "src.data" when the pointer is null.
#define ZVL_ASSERT_SRC(tag) \
  ((src.data != nullptr) ? (void)0 : _dbg_assert(tag, __LINE__, "src.data"))

constexpr const char *kBitmapTag = "graphics/bitmap";
constexpr const char *kSpriteTag = "graphics/sprite";

// Only the bitmap front operations call this; the sprite ones rely on rotate's own destination
// check and on ZVL_ASSERT_SRC.
bool has_data(const ZVL_Bitmap &a, const ZVL_Bitmap &b) {
  if (a.data != nullptr && b.data != nullptr) return true;
  _dbg_printf("bitmap has no data\n");
  return false;
}

}  // namespace

// Both tables are copies of kSinCos; bitmap workers read the first, sprite workers the second.
const std::array<int32_t, 450> bitmaprotate_sincos = kSinCos;
const std::array<int32_t, 450> spriterotate_sincos = kSinCos;

// ---- workers ----------------------------------------------------------------------------------

void DrawRotatedBitmap16(int32_t x, int32_t y, ZVL_Bitmap src, ZVL_Bitmap dst, int32_t angle,
                         int32_t zoom) {
  ZVL_ASSERT_SRC(kBitmapTag);
  // The source point is the centre pixel (w >> 1, h >> 1), e.g. (50, 30) for 100 x 60.
  rotate<uint16_t, false>(static_cast<const uint16_t *>(src.data), src.width, src.height, dst,
                          angle, zoom, bitmaprotate_sincos,
                          centred(x, y, src.width, src.height, bitmap_side(src.width, src.height),
                                  src.width >> 1, src.height >> 1));
}

void DrawRotatedBitmap32(int32_t x, int32_t y, ZVL_Bitmap src, ZVL_Bitmap dst, int32_t angle,
                         int32_t zoom) {
  ZVL_ASSERT_SRC(kBitmapTag);
  rotate<uint32_t, false>(static_cast<const uint32_t *>(src.data), src.width, src.height, dst,
                          angle, zoom, bitmaprotate_sincos,
                          centred(x, y, src.width, src.height, bitmap_side(src.width, src.height),
                                  src.width >> 1, src.height >> 1));
}

void DrawRotatedBitmapXY16(int32_t x, int32_t y, ZVL_Bitmap src, ZVL_Bitmap dst, int32_t angle,
                           int32_t zoom, int32_t cx, int32_t cy) {
  ZVL_ASSERT_SRC(kBitmapTag);
  // Only the source point differs from the plain form; cx and cy are not range-checked, since
  // rotate tests every mapped point against the source.
  rotate<uint16_t, false>(static_cast<const uint16_t *>(src.data), src.width, src.height, dst,
                          angle, zoom, bitmaprotate_sincos,
                          centred(x, y, src.width, src.height, bitmap_side(src.width, src.height),
                                  cx, cy));
}

void DrawRotatedBitmapXY32(int32_t x, int32_t y, ZVL_Bitmap src, ZVL_Bitmap dst, int32_t angle,
                           int32_t zoom, int32_t cx, int32_t cy) {
  ZVL_ASSERT_SRC(kBitmapTag);
  rotate<uint32_t, false>(static_cast<const uint32_t *>(src.data), src.width, src.height, dst,
                          angle, zoom, bitmaprotate_sincos,
                          centred(x, y, src.width, src.height, bitmap_side(src.width, src.height),
                                  cx, cy));
}

void DrawRotatedSprite16(int32_t x, int32_t y, ZVL_Sprite src, ZVL_Bitmap dst, int32_t angle,
                         int32_t zoom) {
  ZVL_ASSERT_SRC(kSpriteTag);
  // As the bitmap form, but with the larger square and Transparent set.
  rotate<uint16_t, true>(static_cast<const uint16_t *>(src.data), src.width, src.height, dst,
                         angle, zoom, spriterotate_sincos,
                         centred(x, y, src.width, src.height, sprite_side(src.width, src.height),
                                 src.width >> 1, src.height >> 1));
}

void DrawRotatedSprite32(int32_t x, int32_t y, ZVL_Sprite src, ZVL_Bitmap dst, int32_t angle,
                         int32_t zoom) {
  ZVL_ASSERT_SRC(kSpriteTag);
  rotate<uint32_t, true>(static_cast<const uint32_t *>(src.data), src.width, src.height, dst,
                         angle, zoom, spriterotate_sincos,
                         centred(x, y, src.width, src.height, sprite_side(src.width, src.height),
                                 src.width >> 1, src.height >> 1));
}

void DrawRotatedSpriteXY16(int32_t x, int32_t y, ZVL_Sprite src, ZVL_Bitmap dst, int32_t angle,
                           int32_t zoom, int32_t cx, int32_t cy) {
  ZVL_ASSERT_SRC(kSpriteTag);
  // Unlike the bitmap pivot form, this one moves the square onto the pivot instead of changing
  // only the source point.
  rotate<uint16_t, true>(static_cast<const uint16_t *>(src.data), src.width, src.height, dst,
                         angle, zoom, spriterotate_sincos, pivot_placement(x, y, src, cx, cy));
}

void DrawRotatedSpriteXY32(int32_t x, int32_t y, ZVL_Sprite src, ZVL_Bitmap dst, int32_t angle,
                           int32_t zoom, int32_t cx, int32_t cy) {
  ZVL_ASSERT_SRC(kSpriteTag);
  rotate<uint32_t, true>(static_cast<const uint32_t *>(src.data), src.width, src.height, dst,
                         angle, zoom, spriterotate_sincos, pivot_placement(x, y, src, cx, cy));
}

// ---- front operations -------------------------------------------------------------------------

void ZVL_DrawRotatedBitmap(int32_t x, int32_t y, ZVL_Bitmap src, ZVL_Bitmap dst, int32_t angle) {
  // Zoom 128 is the unscaled size.
  ZVL_DrawRotatedBitmapZoom(x, y, src, dst, angle, 128);
}

void ZVL_DrawRotatedBitmapZoom(int32_t x, int32_t y, ZVL_Bitmap src, ZVL_Bitmap dst,
                               int32_t angle, int32_t zoom) {
  if (!has_data(src, dst)) return;
  // The depth is chosen per call, so src and dst must already be stored in the current depth.
  if (is16bit()) {
    DrawRotatedBitmap16(x, y, src, dst, angle, zoom);
  } else {
    DrawRotatedBitmap32(x, y, src, dst, angle, zoom);
  }
}

void ZVL_DrawRotatedBitmapXY(int32_t x, int32_t y, ZVL_Bitmap src, ZVL_Bitmap dst, int32_t angle,
                             int32_t zoom, int32_t cx, int32_t cy) {
  if (!has_data(src, dst)) return;
  if (is16bit()) {
    DrawRotatedBitmapXY16(x, y, src, dst, angle, zoom, cx, cy);
  } else {
    DrawRotatedBitmapXY32(x, y, src, dst, angle, zoom, cx, cy);
  }
}

void ZVL_DrawRotatedSprite(int32_t x, int32_t y, ZVL_Sprite sprite, ZVL_Bitmap dst,
                           int32_t angle) {
  ZVL_DrawRotatedSpriteZoom(x, y, sprite, dst, angle, 128);
}

void ZVL_DrawRotatedSpriteZoom(int32_t x, int32_t y, ZVL_Sprite sprite, ZVL_Bitmap dst,
                               int32_t angle, int32_t zoom) {
  // No has_data check here: a null source reaches the worker's ZVL_ASSERT_SRC, and a null
  // destination is stopped inside rotate.
  if (is16bit()) {
    DrawRotatedSprite16(x, y, sprite, dst, angle, zoom);
  } else {
    DrawRotatedSprite32(x, y, sprite, dst, angle, zoom);
  }
}

void ZVL_DrawRotatedSpriteXY(int32_t x, int32_t y, ZVL_Sprite sprite, ZVL_Bitmap dst,
                             int32_t angle, int32_t zoom, int32_t cx, int32_t cy) {
  if (is16bit()) {
    DrawRotatedSpriteXY16(x, y, sprite, dst, angle, zoom, cx, cy);
  } else {
    DrawRotatedSpriteXY32(x, y, sprite, dst, angle, zoom, cx, cy);
  }
}
