// Rotated drawing of bitmaps and sprites: the sine tables, the exact pixel mapping at angle 0, the
// turning direction, the scanned square, the two pivot forms, zoom, transparency and clipping, in
// both pixel depths.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/rotate.h"
#include "graphics/sprite.h"
#include "runtime/coremem.h"

namespace {

void set_depth(bool sixteen) {
  ZVL_bitmap_reset();
  if (sixteen) {
    ZVL_video.flags = ZVL_VIDEO_16BIT;
    ZVL_video.bpp = 16;
    CoreBlit_Initialise(5, 5, 5, 10, 5, 0);
  }
}

bool is16() { return (ZVL_video.flags & ZVL_VIDEO_16BIT) != 0; }

constexpr uint32_t kBackground = 0x0BAD;

// Raw pixel storage of either depth, for bitmaps and sprites alike.
struct Pixels {
  int32_t w, h;
  std::vector<uint16_t> p16;
  std::vector<uint32_t> p32;
  Pixels(int32_t width, int32_t height, uint32_t fill) : w(width), h(height) {
    p16.assign(static_cast<size_t>(w * h), static_cast<uint16_t>(fill));
    p32.assign(static_cast<size_t>(w * h), fill);
  }
  void *data() { return is16() ? static_cast<void *>(p16.data()) : static_cast<void *>(p32.data()); }
  uint32_t get(int x, int y) const { return is16() ? p16[y * w + x] : p32[y * w + x]; }
  void set(int x, int y, uint32_t v) {
    p16[y * w + x] = static_cast<uint16_t>(v);
    p32[y * w + x] = v;
  }
  ZVL_Bitmap bitmap() {
    return ZVL_Bitmap{w, h, w * h * (is16() ? 2 : 4), w * h, data()};
  }
  ZVL_Sprite sprite() { return ZVL_Sprite{w, h, data()}; }
};

// A source whose every pixel tells where it came from; opaque in both depths.
uint32_t source_value(int x, int y) { return 0x4000u + static_cast<uint32_t>(y * 64 + x); }

Pixels make_source(int w, int h) {
  Pixels s(w, h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s.set(x, y, source_value(x, y) | (is16() ? 0 : 0xFF000000u));
  return s;
}

class RotateTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { set_depth(GetParam()); }
  void TearDown() override { ZVL_bitmap_reset(); }
};

INSTANTIATE_TEST_SUITE_P(Depths, RotateTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Bits16" : "Bits32"; });

TEST(RotateTables, NegativeSineTruncated) {
  for (int i = 0; i < 450; ++i) {
    const auto want = static_cast<int32_t>(-std::sin(i * M_PI / 180.0) * 32767.0);
    ASSERT_EQ(bitmaprotate_sincos[i], want) << i;
    ASSERT_EQ(spriterotate_sincos[i], want) << i;
  }
  EXPECT_EQ(bitmaprotate_sincos[90], -32767);
  EXPECT_EQ(bitmaprotate_sincos[0], 0);
  EXPECT_EQ(bitmaprotate_sincos[270], 32767);
  EXPECT_EQ(bitmaprotate_sincos[30], -16383);
}

TEST_P(RotateTest, AngleZeroStepsJustUnderOnePixel) {
  // c = 32767 / 128 = 255: a 10 x 10 bitmap covers 11 x 11 pixels, source column and row 5 twice.
  const int map[11] = {0, 1, 2, 3, 4, 5, 5, 6, 7, 8, 9};
  Pixels src = make_source(10, 10);
  for (bool sprite : {false, true}) {
    Pixels dst(30, 30, kBackground);
    if (sprite) {
      ZVL_DrawRotatedSprite(5, 6, src.sprite(), dst.bitmap(), 0);
    } else {
      ZVL_DrawRotatedBitmap(5, 6, src.bitmap(), dst.bitmap(), 0);
    }
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 30; ++x) {
        const int i = x - 5, j = y - 6;
        const bool covered = i >= 0 && i <= 10 && j >= 0 && j <= 10;
        ASSERT_EQ(dst.get(x, y), covered ? src.get(map[i], map[j]) : kBackground)
            << (sprite ? "sprite " : "bitmap ") << x << "," << y;
      }
  }
}

// Pictures of the six operations over one call each, for comparisons.
std::vector<uint32_t> draw(const std::function<void(ZVL_Bitmap)> &op, int w = 40, int h = 40) {
  Pixels dst(w, h, kBackground);
  op(dst.bitmap());
  return is16() ? std::vector<uint32_t>(dst.p16.begin(), dst.p16.end()) : dst.p32;
}

TEST_P(RotateTest, EquivalentAnglesDrawAlike) {
  Pixels src = make_source(7, 4);
  const struct {
    int angle, same_as;
  } cases[] = {{360, 0}, {720, 0}, {-360, 0}, {-90, 270}, {450, 90}, {-1, 359}, {-721, 359}};
  for (const auto &c : cases) {
    for (bool sprite : {false, true}) {
      const auto at = [&](int angle) {
        return draw([&](ZVL_Bitmap dst) {
          if (sprite) {
            ZVL_DrawRotatedSpriteZoom(15, 15, src.sprite(), dst, angle, 150);
          } else {
            ZVL_DrawRotatedBitmapZoom(15, 15, src.bitmap(), dst, angle, 150);
          }
        });
      };
      EXPECT_EQ(at(c.angle), at(c.same_as)) << c.angle << (sprite ? " sprite" : " bitmap");
    }
  }
  // The plain forms are the zoom forms at 128.
  EXPECT_EQ(draw([&](ZVL_Bitmap d) { ZVL_DrawRotatedBitmap(9, 9, src.bitmap(), d, 33); }),
            draw([&](ZVL_Bitmap d) { ZVL_DrawRotatedBitmapZoom(9, 9, src.bitmap(), d, 33, 128); }));
  EXPECT_EQ(draw([&](ZVL_Bitmap d) { ZVL_DrawRotatedSprite(9, 9, src.sprite(), d, 33); }),
            draw([&](ZVL_Bitmap d) { ZVL_DrawRotatedSpriteZoom(9, 9, src.sprite(), d, 33, 128); }));
}

TEST_P(RotateTest, PositiveAnglesTurnClockwise) {
  Pixels src = make_source(10, 10);
  Pixels dst(30, 30, kBackground);
  ZVL_DrawRotatedBitmap(10, 10, src.bitmap(), dst.bitmap(), 90);
  // The rightmost drawn column shows the source's top row, its left end at the top.
  int right = -1;
  for (int x = 0; x < 30; ++x)
    for (int y = 0; y < 30; ++y)
      if (dst.get(x, y) != kBackground) right = x;
  ASSERT_GE(right, 0);
  int previous = -1;
  for (int y = 0; y < 30; ++y) {
    const uint32_t v = dst.get(right, y);
    if (v == kBackground) continue;
    const int sx = static_cast<int>((v & 0xFFFF) - 0x4000) % 64, sy = static_cast<int>((v & 0xFFFF) - 0x4000) / 64;
    EXPECT_EQ(sy, 0) << y;
    EXPECT_GE(sx, previous) << y;
    previous = sx;
  }
  EXPECT_EQ(previous, 9);
}

TEST_P(RotateTest, ScannedSquareAndPivots) {
  // Magnified eight times, the picture fills the whole scanned square: 15 x 15 for a 10 x 10
  // bitmap (1.5 times the larger side), 20 x 20 for a sprite (twice it), centred on the picture.
  Pixels src = make_source(10, 6);
  const auto covered = [](const std::vector<uint32_t> &pic, int x0, int y0, int side) {
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) {
        const bool inside = x >= x0 && x < x0 + side && y >= y0 && y < y0 + side;
        if ((pic[y * 40 + x] != kBackground) != inside) return false;
      }
    return true;
  };
  EXPECT_TRUE(covered(draw([&](ZVL_Bitmap d) { ZVL_DrawRotatedBitmapZoom(12, 12, src.bitmap(), d, 0, 1024); }),
                      12 - 2, 12 - 4, 15));
  EXPECT_TRUE(covered(draw([&](ZVL_Bitmap d) { ZVL_DrawRotatedSpriteZoom(12, 12, src.sprite(), d, 0, 1024); }),
                      12 - 5, 12 - 7, 20));

  // Pivot (0, 0): the bitmap form shows it where the unrotated centre would be, (x + 5, y + 3);
  // the sprite form keeps it at its own unrotated place, (x, y).
  const auto bitmap_xy = draw([&](ZVL_Bitmap d) { ZVL_DrawRotatedBitmapXY(10, 10, src.bitmap(), d, 0, 128, 0, 0); });
  const auto sprite_xy = draw([&](ZVL_Bitmap d) { ZVL_DrawRotatedSpriteXY(10, 10, src.sprite(), d, 0, 128, 0, 0); });
  EXPECT_EQ(bitmap_xy[13 * 40 + 15], src.get(0, 0));
  EXPECT_EQ(bitmap_xy[13 * 40 + 14], kBackground);
  EXPECT_EQ(bitmap_xy[12 * 40 + 15], kBackground);
  EXPECT_EQ(sprite_xy[10 * 40 + 10], src.get(0, 0));
  EXPECT_EQ(sprite_xy[10 * 40 + 9], kBackground);
  EXPECT_EQ(sprite_xy[9 * 40 + 10], kBackground);

  // With the pivot on the centre both forms draw as the centred ones.
  for (int angle : {0, 45, 123}) {
    EXPECT_EQ(draw([&](ZVL_Bitmap d) { ZVL_DrawRotatedBitmapXY(10, 10, src.bitmap(), d, angle, 100, 5, 3); }),
              draw([&](ZVL_Bitmap d) { ZVL_DrawRotatedBitmapZoom(10, 10, src.bitmap(), d, angle, 100); }));
    EXPECT_EQ(draw([&](ZVL_Bitmap d) { ZVL_DrawRotatedSpriteXY(10, 10, src.sprite(), d, angle, 100, 5, 3); }),
              draw([&](ZVL_Bitmap d) { ZVL_DrawRotatedSpriteZoom(10, 10, src.sprite(), d, angle, 100); }));
  }
}

TEST_P(RotateTest, ZoomZeroDrawsOnlyThePivot) {
  Pixels src = make_source(10, 10);
  for (int angle : {0, 30, 270}) {
    const auto zero = draw([&](ZVL_Bitmap d) { ZVL_DrawRotatedBitmapZoom(10, 10, src.bitmap(), d, angle, 0); });
    EXPECT_EQ(zero, draw([&](ZVL_Bitmap d) { ZVL_DrawRotatedBitmapZoom(10, 10, src.bitmap(), d, angle, 1); }));
    int written = 0;
    for (uint32_t v : zero) written += v != kBackground;
    EXPECT_EQ(written, 1) << angle;
    EXPECT_EQ(zero[15 * 40 + 15], src.get(5, 5)) << angle;  // the square's centre
  }
  // Zoom 256 doubles the picture: a 10 x 10 sprite fills its whole 20 x 20 square.
  const auto twice = draw([&](ZVL_Bitmap d) { ZVL_DrawRotatedSpriteZoom(10, 10, src.sprite(), d, 0, 256); });
  int written = 0;
  for (uint32_t v : twice) written += v != kBackground;
  EXPECT_EQ(written, 20 * 20);
}

TEST_P(RotateTest, SpritesKeepTransparentPixels) {
  Pixels src = make_source(6, 6);
  src.set(2, 2, 0);
  if (!is16()) src.set(3, 2, 0x00FFFFFF);  // top byte 0: transparent as well
  for (int angle : {0, 90}) {
    const auto sprite = draw([&](ZVL_Bitmap d) { ZVL_DrawRotatedSprite(10, 10, src.sprite(), d, angle); });
    const auto bitmap = draw([&](ZVL_Bitmap d) { ZVL_DrawRotatedBitmap(10, 10, src.bitmap(), d, angle); });
    int holes = 0;
    for (size_t i = 0; i < sprite.size(); ++i) {
      if (sprite[i] == bitmap[i]) continue;
      // Where the two differ the bitmap shows a transparent source pixel and the sprite nothing.
      EXPECT_EQ(sprite[i], kBackground);
      EXPECT_TRUE(bitmap[i] == 0 || bitmap[i] == 0x00FFFFFF);
      ++holes;
    }
    EXPECT_GE(holes, is16() ? 1 : 2) << angle;
  }
}

TEST_P(RotateTest, ClippingMatchesAnUnclippedDrawing) {
  Pixels src = make_source(9, 7);
  const struct {
    int x, y;
  } places[] = {{-6, 3}, {3, -5}, {-8, -8}, {10, 4}, {4, 11}, {12, 12}, {-20, 0}, {0, 30}, {INT32_MIN / 2, 0}};
  for (bool sprite : {false, true})
    for (int angle : {0, 37, 90, 200})
      for (const auto &p : places) {
        // The same drawing on a canvas large enough that nothing is cut, seen through a window.
        Pixels small(16, 14, kBackground), big(80, 80, kBackground);
        const int ox = 30, oy = 30;
        if (sprite) {
          ZVL_DrawRotatedSpriteXY(p.x, p.y, src.sprite(), small.bitmap(), angle, 140, 2, 5);
        } else {
          ZVL_DrawRotatedBitmapXY(p.x, p.y, src.bitmap(), small.bitmap(), angle, 140, 2, 5);
        }
        const bool representable = p.x > -100 && p.y > -100;
        if (representable) {
          if (sprite) {
            ZVL_DrawRotatedSpriteXY(p.x + ox, p.y + oy, src.sprite(), big.bitmap(), angle, 140, 2, 5);
          } else {
            ZVL_DrawRotatedBitmapXY(p.x + ox, p.y + oy, src.bitmap(), big.bitmap(), angle, 140, 2, 5);
          }
        }
        for (int y = 0; y < 14; ++y)
          for (int x = 0; x < 16; ++x) {
            const uint32_t want = representable ? big.get(x + ox, y + oy) : kBackground;
            ASSERT_EQ(small.get(x, y), want)
                << (sprite ? "sprite " : "bitmap ") << angle << " at " << p.x << "," << p.y << ": " << x << "," << y;
          }
      }
}

TEST_P(RotateTest, MissingPixels) {
  Pixels src = make_source(4, 4);
  Pixels dst(8, 8, kBackground);
  testing::internal::CaptureStdout();
  ZVL_DrawRotatedBitmap(0, 0, ZVL_Bitmap{4, 4, 64, 16, nullptr}, dst.bitmap(), 10);
  ZVL_DrawRotatedBitmapXY(0, 0, src.bitmap(), ZVL_Bitmap{8, 8, 256, 64, nullptr}, 10, 128, 1, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "bitmap has no data\nbitmap has no data\n");
  ZVL_DrawRotatedSprite(0, 0, src.sprite(), ZVL_Bitmap{8, 8, 256, 64, nullptr}, 10);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(dst.get(x, y), kBackground);

  // The workers stop the program on a source without pixels; the report is moved to stderr.
  const ZVL_Sprite none{4, 4, nullptr};
  const ZVL_Bitmap nobitmap{4, 4, 64, 16, nullptr};
  const ZVL_Bitmap d = dst.bitmap();
  const struct {
    std::function<void()> call;
    const char *pattern;
  } workers[] = {
      {[&] { ZVL_DrawRotatedSprite(0, 0, none, d, 10); }, "^graphics/sprite\\([0-9]+\\): assertion failed: src\\.data\n$"},
      {[&] { ZVL_DrawRotatedSpriteXY(0, 0, none, d, 10, 128, 0, 0); }, "^graphics/sprite\\([0-9]+\\): assertion failed: src\\.data\n$"},
      {[&] { (is16() ? DrawRotatedBitmap16 : DrawRotatedBitmap32)(0, 0, nobitmap, d, 10, 128); },
       "^graphics/bitmap\\([0-9]+\\): assertion failed: src\\.data\n$"},
      {[&] { (is16() ? DrawRotatedBitmapXY16 : DrawRotatedBitmapXY32)(0, 0, nobitmap, d, 10, 128, 0, 0); },
       "^graphics/bitmap\\([0-9]+\\): assertion failed: src\\.data\n$"},
  };
  for (const auto &w : workers) {
    EXPECT_EXIT(
        {
          dup2(2, 1);
          w.call();
          std::exit(0);
        },
        testing::ExitedWithCode(1), w.pattern);
  }
}

}  // namespace
