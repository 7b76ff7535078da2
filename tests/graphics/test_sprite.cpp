// Sprites: the key colour, the three cutters in both depths, the storage operations, and drawing
// (plain, mirrored, blended, scaled, zoomed, stereo) clipped over every edge.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/blitters.h"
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
uint32_t stored(uint32_t colour) { return is16() ? CoreBlit_color24to16(colour) : colour; }

constexpr uint32_t kKey = 0xFF00FF;
constexpr uint32_t kBackground = 0x102030;

// A bitmap of the current depth, freed at the end.
struct Canvas {
  ZVL_Bitmap b;
  Canvas(int32_t w, int32_t h, uint32_t fill = kBackground) {
    ZVL_CreateBitmap(w, h, &b);
    ZVL_ClearColorBitmap(b, fill);
  }
  ~Canvas() { wrap_free(b.data); }
  Canvas(const Canvas &) = delete;
  Canvas &operator=(const Canvas &) = delete;

  uint32_t raw(int x, int y) const {
    const int64_t at = int64_t{y} * b.width + x;
    return is16() ? static_cast<const uint16_t *>(b.data)[at] : static_cast<const uint32_t *>(b.data)[at];
  }
  void put(int x, int y, uint32_t colour) {
    const int64_t at = int64_t{y} * b.width + x;
    if (is16()) {
      static_cast<uint16_t *>(b.data)[at] = CoreBlit_color24to16(colour);
    } else {
      static_cast<uint32_t *>(b.data)[at] = colour;
    }
  }
};

// A sprite pixel as stored (16-bit sprites use pitch `width` 16-bit words).
uint32_t sprite_px(const ZVL_Sprite &s, int x, int y) {
  const int64_t at = int64_t{y} * s.width + x;
  return is16() ? static_cast<const uint16_t *>(s.data)[at] : static_cast<const uint32_t *>(s.data)[at];
}

bool opaque(uint32_t p) { return is16() ? p != 0 : p > 0x00FFFFFFu; }

// The sprite fixture: a 4 x 3 image of distinct colours with one key-coloured pixel, cut once.
class SpriteTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    set_depth(GetParam());
    baseline_ = g_mem_in_use;
    Canvas image(4, 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) image.put(x, y, 0x200000u * (x + 1) + 0x002000u * (y + 1) + 0x40);
    image.put(2, 1, kKey);
    ZVL_GetSprite(0, 0, 4, 3, image.b, &sprite_);
    ASSERT_NE(sprite_.data, nullptr);
  }
  void TearDown() override {
    ZVL_DeleteSprite(&sprite_);
    EXPECT_EQ(g_mem_in_use, baseline_);
    ZVL_bitmap_reset();
  }

  // Checks every pixel of dst against a reference: for each destination pixel, the sprite pixel
  // that a placement shows there (or none), drawn when opaque.
  void expect_picture(const Canvas &dst, const std::function<bool(int, int, int *, int *)> &shows,
                      const char *what) {
    for (int y = 0; y < dst.b.height; ++y)
      for (int x = 0; x < dst.b.width; ++x) {
        int sx = 0, sy = 0;
        uint32_t want = stored(kBackground);
        if (shows(x, y, &sx, &sy)) {
          const uint32_t p = sprite_px(sprite_, sx, sy);
          if (opaque(p)) want = p;
        }
        ASSERT_EQ(dst.raw(x, y), want) << what << " at " << x << "," << y;
      }
  }

  ZVL_Sprite sprite_;
  uint32_t baseline_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Depths, SpriteTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Bits16" : "Bits32"; });

TEST(SpriteKeyColour, TransparencyAndCollision) {
  const struct {
    uint32_t colour;
    int key;
  } keys[] = {{0xFF00FF, 1},   {0xF10FF1, 1}, {0xAAFF00FF, 1},  // the top byte is ignored
              {0xFF0FF0, 0},   {0xF000FF, 0}, {0xFF10FF, 0},    // each channel on its limit
              {0x000000, 0},   {0xFFFFFF, 0}};
  for (const auto &k : keys) EXPECT_EQ(ZVL_CheckSpriteTransparency(k.colour), k.key) << std::hex << k.colour;

  const struct {
    int x1, y1, w1, h1, x2, y2, w2, h2, hit;
  } boxes[] = {
      {0, 0, 10, 10, 10, 0, 10, 10, 0},    // touching on the right
      {0, 0, 10, 10, 0, 10, 10, 10, 0},    // touching below
      {10, 0, 10, 10, 0, 0, 10, 10, 0},    // touching on the left
      {0, 0, 10, 10, 9, 9, 10, 10, 1},     // one pixel of overlap
      {0, 0, 10, 10, 2, 2, 3, 3, 1},       // inside
      {-5, -5, 3, 3, -4, -4, 1, 1, 1},
      {0, 0, 10, 10, -20, 0, 10, 10, 0},
      {INT32_MAX - 5, 0, 10, 10, INT32_MIN, 0, 10, 10, 0},  // far apart, no wrap round
  };
  for (const auto &b : boxes) {
    EXPECT_EQ(ZVL_CheckSpriteCollision(b.x1, b.y1, b.w1, b.h1, b.x2, b.y2, b.w2, b.h2), b.hit)
        << b.x1 << "," << b.y1 << " vs " << b.x2 << "," << b.y2;
  }
}

TEST_P(SpriteTest, CuttersStorePixelsThatTestOpaque) {
  struct Case {
    const char *cutter;
    uint32_t image;     // the image pixel (32-bit word; in 16-bit mode its colour is stored)
    uint32_t want32;
    uint16_t want16;
  };
  const Case cases[] = {
      {"plain", 0x00000000, 0xFF000000, 1},              // black stays opaque
      {"plain", 0x00FF00FF, 0, 0},                       // key colour: transparent
      {"plain", 0xFFFF00FF, 0, 0},
      {"plain", 0x00FFFFFF, 0xFFFFFFFF, 0x7FFF},
      {"plain", 0xFF123456, 0xFE123456, 0x08CA},         // top byte 0xFF becomes 0xFE
      {"plain", 0x00070707, 0xFF070707, 1},              // 16-bit black after conversion
      {"dark", 0x00FFFFFF, 0xFF7F7F7F, 0x3DEF},
      {"dark", 0xFF808080, 0x7E404040, 0x2108},
      {"dark", 0x00000000, 0xFF000000, 1},
      {"dark", 0x00FF00FF, 0, 0},
      {"tint", 0x00808080, 0xFF7F4000, 0x3D00},          // tinted by 0xFF8000
      {"tint", 0xFF000000, 0xFF000000, 1},
      {"tint", 0x00F80FF8, 0, 0},                        // near the key: still the key
  };
  for (const Case &c : cases) {
    Canvas image(1, 1);
    image.put(0, 0, c.image);
    ZVL_Sprite s;
    if (c.cutter[0] == 'p') {
      ZVL_GetSprite(0, 0, 1, 1, image.b, &s);
    } else if (c.cutter[0] == 'd') {
      ZVL_GetDarkSprite(0, 0, 1, 1, image.b, &s);
    } else {
      ZVL_GetColorSprite(0, 0, 1, 1, 0xFF8000, image.b, &s);
    }
    ASSERT_NE(s.data, nullptr);
    EXPECT_EQ(s.width, 1);
    EXPECT_EQ(s.height, 1);
    EXPECT_EQ(sprite_px(s, 0, 0), is16() ? c.want16 : c.want32) << c.cutter << " " << std::hex << c.image;
    ZVL_DeleteSprite(&s);
  }
}

TEST_P(SpriteTest, CutRegionMustLieInsideTheSource) {
  Canvas image(6, 5, 0x445566);
  const struct {
    int x, y, w, h;
    bool inside;
  } cases[] = {
      {2, 1, 4, 4, true},    // x + w = width, y + h = height
      {0, 0, 6, 5, true},
      {3, 1, 4, 2, false},   // one column past the right edge
      {0, 2, 2, 4, false},   // one row past the bottom
      {-1, 0, 2, 2, false},
      {0, -1, 2, 2, false},
      {INT32_MAX, 0, 2, 2, false},
  };
  for (const auto &c : cases) {
    ZVL_Sprite s;
    ZVL_GetSprite(c.x, c.y, c.w, c.h, image.b, &s);
    ASSERT_NE(s.data, nullptr);
    EXPECT_EQ(s.width, c.w);
    EXPECT_EQ(s.height, c.h);
    // Outside: the sprite keeps its size and is wholly transparent.
    const uint32_t opaque_grey = is16() ? CoreBlit_color24to16(0x445566) : 0xFF445566u;
    const uint32_t want = c.inside ? opaque_grey : 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) EXPECT_EQ(sprite_px(s, x, y), want) << c.x << "," << c.y;
    ZVL_DeleteSprite(&s);
  }
  // A source without pixels is cut as transparent; a negative size gives no sprite.
  ZVL_Sprite s;
  ZVL_GetSprite(0, 0, 2, 2, ZVL_Bitmap{}, &s);
  ASSERT_NE(s.data, nullptr);
  EXPECT_EQ(sprite_px(s, 1, 1), 0u);
  ZVL_DeleteSprite(&s);
  testing::internal::CaptureStdout();
  ZVL_GetSprite(0, 0, -2, 2, image.b, &s);
  EXPECT_NE(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(s.data, nullptr);
}

TEST_P(SpriteTest, DrawClipsOverEveryEdge) {
  // Positions around every edge of a 7 x 5 destination, negative offsets included.
  const struct {
    int x, y;
  } places[] = {{1, 1}, {-3, -2}, {-1, 0}, {0, -2}, {4, 3}, {6, 4}, {3, -2}, {-3, 3},
                {-4, 0}, {0, -3}, {7, 0}, {0, 5}, {INT32_MIN, 0}, {0, INT32_MAX}};
  for (const auto &p : places) {
    Canvas plain(7, 5), mirrored(7, 5);
    ZVL_DrawSprite(p.x, p.y, sprite_, plain.b);
    ZVL_DrawMirroredSprite(p.x, p.y, sprite_, mirrored.b);
    const auto at = [&](int x, int y, int *sx, int *sy) {
      *sx = static_cast<int>(int64_t{x} - p.x);
      *sy = static_cast<int>(int64_t{y} - p.y);
      return int64_t{x} - p.x >= 0 && int64_t{x} - p.x < 4 && int64_t{y} - p.y >= 0 && int64_t{y} - p.y < 3;
    };
    expect_picture(plain, at, "plain");
    expect_picture(mirrored,
                   [&](int x, int y, int *sx, int *sy) {
                     if (!at(x, y, sx, sy)) return false;
                     *sx = 3 - *sx;
                     return true;
                   },
                   "mirrored");
  }
  // Placed at x = -2, destination column 0 shows sprite column width - 3 in the mirrored form.
  Canvas c(7, 5);
  ZVL_DrawMirroredSprite(-2, 0, sprite_, c.b);
  EXPECT_EQ(c.raw(0, 0), sprite_px(sprite_, 1, 0));
}

TEST_P(SpriteTest, BlendModesUseTheTransparentBlitters) {
  using Blit16 = void (*)(uint16_t *, const uint16_t *, const uint16_t *, int32_t);
  using Blit32 = void (*)(uint32_t *, const uint32_t *, const uint32_t *, int32_t);
  const struct {
    uint8_t mode;
    Blit16 b16;
    Blit32 b32;
  } modes[] = {
      {1, CoreBlit_BlitTranspMix16, CoreBlit_BlitTranspMix32},
      {2, CoreBlit_BlitTranspAdd16, CoreBlit_BlitTranspAdd32},
      {3, CoreBlit_BlitTranspMul16, CoreBlit_BlitTranspMul32},
      {4, CoreBlit_BlitTranspQMix16, CoreBlit_BlitTranspQMix32},
      {5, CoreBlit_BlitTranspQ3Mix16, CoreBlit_BlitTranspQ3Mix32},
  };
  for (const auto &m : modes) {
    Canvas got(6, 4, 0x806040), want(6, 4, 0x806040);
    ZVL_DrawBlendSprite(1, 1, sprite_, got.b, m.mode);
    for (int row = 0; row < 3; ++row) {
      if (is16()) {
        auto *d = static_cast<uint16_t *>(want.b.data) + (row + 1) * 6 + 1;
        m.b16(d, d, static_cast<const uint16_t *>(sprite_.data) + row * 4, 4);
      } else {
        auto *d = static_cast<uint32_t *>(want.b.data) + (row + 1) * 6 + 1;
        m.b32(d, d, static_cast<const uint32_t *>(sprite_.data) + row * 4, 4);
      }
    }
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) EXPECT_EQ(got.raw(x, y), want.raw(x, y)) << int{m.mode} << " " << x << "," << y;
    EXPECT_EQ(got.raw(3, 2), stored(0x806040)) << "the key-coloured pixel stays";
  }
  // Mode 0 is the plain drawing; modes past 5 draw nothing.
  Canvas zero(6, 4), plain(6, 4), none(6, 4);
  ZVL_DrawBlendSprite(-1, 2, sprite_, zero.b, 0);
  ZVL_DrawSprite(-1, 2, sprite_, plain.b);
  ZVL_DrawBlendSprite(1, 1, sprite_, none.b, 6);
  ZVL_DrawBlendSprite(1, 1, sprite_, none.b, 255);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      EXPECT_EQ(zero.raw(x, y), plain.raw(x, y));
      EXPECT_EQ(none.raw(x, y), stored(kBackground));
    }
}

TEST_P(SpriteTest, ScaledAndZoomedNearestPixel) {
  const struct {
    int x, y, w, h;
  } cases[] = {{0, 0, 8, 6}, {1, 1, 4, 3}, {-3, -2, 8, 6}, {5, 4, 8, 6}, {-7, 0, 8, 6},
               {0, 0, 3, 2}, {2, 2, 0, -4},  // sizes <= 0 count as 1
               {-1, -1, 11, 7}, {9, 0, 4, 4}, {0, -6, 4, 6}};
  for (const auto &c : cases) {
    Canvas dst(9, 7);
    ZVL_DrawScaledSprite(c.x, c.y, c.w, c.h, sprite_, dst.b);
    const int w = c.w <= 0 ? 1 : c.w, h = c.h <= 0 ? 1 : c.h;
    expect_picture(dst,
                   [&](int x, int y, int *sx, int *sy) {
                     const int dx = x - c.x, dy = y - c.y;
                     if (dx < 0 || dy < 0 || dx >= w || dy >= h) return false;
                     *sx = static_cast<int>((int64_t{dx} * ((4 << 16) / w)) >> 16);
                     *sy = static_cast<int>((int64_t{dy} * ((3 << 16) / h)) >> 16);
                     return true;
                   },
                   "scaled");
  }
  // 200 percent of 4 x 3 is 8 x 6; 50 percent is 2 x 1.
  Canvas zoomed(9, 7), scaled(9, 7), half(9, 7), halfscaled(9, 7);
  ZVL_DrawZoomedSprite(-1, 1, 200, sprite_, zoomed.b);
  ZVL_DrawScaledSprite(-1, 1, 8, 6, sprite_, scaled.b);
  ZVL_DrawZoomedSprite(2, 2, 50, sprite_, half.b);
  ZVL_DrawScaledSprite(2, 2, 2, 1, sprite_, halfscaled.b);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) {
      EXPECT_EQ(zoomed.raw(x, y), scaled.raw(x, y));
      EXPECT_EQ(half.raw(x, y), halfscaled.raw(x, y));
    }
  // A sprite without storage is not drawn scaled.
  ZVL_DrawScaledSprite(0, 0, 4, 4, ZVL_Sprite{4, 3, nullptr}, zoomed.b);
}

TEST_P(SpriteTest, StereoPairShiftsAndZooms) {
  // z = 116: one pixel each way, 216 percent (4 x 3 becomes 8 x 6).
  Canvas left(12, 8), right(12, 8), wantleft(12, 8), wantright(12, 8);
  ZVL_DrawSprite3D(2, 1, 116, sprite_, left.b, right.b);
  ZVL_DrawScaledSprite(1, 1, 8, 6, sprite_, wantleft.b);
  ZVL_DrawScaledSprite(3, 1, 8, 6, sprite_, wantright.b);
  // z = 100: no shift, double size; z = 68: the views cross over by two pixels.
  Canvas l100(12, 8), r100(12, 8), w100(12, 8), l68(12, 8), r68(12, 8), wl68(12, 8), wr68(12, 8);
  ZVL_DrawSprite3D(2, 1, 100, sprite_, l100.b, r100.b);
  ZVL_DrawScaledSprite(2, 1, 8, 6, sprite_, w100.b);
  ZVL_DrawSprite3D(4, 0, 68, sprite_, l68.b, r68.b);
  ZVL_DrawScaledSprite(6, 0, 6, 5, sprite_, wl68.b);
  ZVL_DrawScaledSprite(2, 0, 6, 5, sprite_, wr68.b);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) {
      EXPECT_EQ(left.raw(x, y), wantleft.raw(x, y)) << x << "," << y;
      EXPECT_EQ(right.raw(x, y), wantright.raw(x, y)) << x << "," << y;
      EXPECT_EQ(l100.raw(x, y), w100.raw(x, y));
      EXPECT_EQ(r100.raw(x, y), w100.raw(x, y));
      EXPECT_EQ(l68.raw(x, y), wl68.raw(x, y));
      EXPECT_EQ(r68.raw(x, y), wr68.raw(x, y));
    }
}

TEST_P(SpriteTest, StorageOperations) {
  const int per = is16() ? 2 : 4;
  ZVL_Sprite empty;
  ZVL_CreateSprite(5, 3, &empty);
  ASSERT_NE(empty.data, nullptr);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(sprite_px(empty, x, y), 0u);

  const ZVL_Bitmap view = ZVL_GetBitmapFromSprite(sprite_);
  EXPECT_EQ(view.width, 4);
  EXPECT_EQ(view.height, 3);
  EXPECT_EQ(view.numpixels, 12);
  EXPECT_EQ(view.size, 12 * per);
  EXPECT_EQ(view.data, sprite_.data);

  // Masks: the top byte kept keeps the pixels opaque; a mask without it clears every pixel.
  ZVL_Sprite green, none;
  CreateMaskedSprite(sprite_, &green, 0xFF00FF00);
  CreateMaskedSprite(sprite_, &none, 0x00FFFFFF);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      const uint32_t p = sprite_px(sprite_, x, y);
      EXPECT_EQ(sprite_px(green, x, y), is16() ? (p & CoreBlit_color24to16(0xFF00FF00)) : (p & 0xFF00FF00u));
      if (!is16()) {
        EXPECT_FALSE(opaque(sprite_px(none, x, y)));
      }
    }

  ZVL_ClearSprite(green);
  EXPECT_EQ(sprite_px(green, 3, 2), 0u);

  // Deleting twice frees once and prints nothing.
  testing::internal::CaptureStdout();
  for (ZVL_Sprite *s : {&empty, &green, &none}) {
    ZVL_DeleteSprite(s);
    ZVL_DeleteSprite(s);
    EXPECT_EQ(s->data, nullptr);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ZVL_ClearSprite(empty);
}

TEST_P(SpriteTest, MissingFileGivesAnEmptySprite) {
  ZVL_Sprite s{3, 3, nullptr};
  testing::internal::CaptureStdout();
  ZVL_LoadSprite("no-such-picture.tga", &s);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(s.data, nullptr);
}

TEST_P(SpriteTest, DrawingWithoutPixelsStopsWithTheAssertion) {
  Canvas dst(4, 4);
  const ZVL_Sprite none{4, 4, nullptr};
  const std::function<void()> draws[] = {
      [&] { ZVL_DrawSprite(0, 0, none, dst.b); },
      [&] { ZVL_DrawMirroredSprite(0, 0, none, dst.b); },
      [&] { ZVL_DrawBlendSprite(0, 0, none, dst.b, 1); },
  };
  // The report goes to standard output; the child sends it to stderr so that it can be matched.
  for (const auto &draw : draws) {
    EXPECT_EXIT(
        {
          dup2(2, 1);
          draw();
          std::exit(0);
        },
        testing::ExitedWithCode(1), "^graphics/sprite\\([0-9]+\\): assertion failed: src\\.data\n$");
  }
  // A destination without pixels is simply not drawn into.
  ZVL_DrawSprite(0, 0, sprite_, ZVL_Bitmap{4, 4, 64, 16, nullptr});
}

}  // namespace
