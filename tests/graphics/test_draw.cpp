// Drawing bitmaps into bitmaps: the shared clipping over every edge, blending, filtering,
// nearest and bilinear scaling, zoom, the 2x scalers and the stereo picture, in both pixel
// depths where the operation has both.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "graphics/bitmap.h"
#include "graphics/draw.h"

namespace {

// Raw pixel values small enough for both depths.
constexpr uint32_t kSentinel = 0x7000;

class DrawTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ZVL_bitmap_reset();
    ZVL_draw_reset();
    if (sixteen()) {
      ZVL_video.flags = ZVL_VIDEO_16BIT;
      ZVL_video.bpp = 16;
      CoreBlit_Initialise(5, 5, 5, 10, 5, 0);
    }
  }
  void TearDown() override {
    testing::internal::CaptureStdout();
    for (ZVL_Bitmap &b : made_) ZVL_DeleteBitmap(&b);
    testing::internal::GetCapturedStdout();
    ZVL_bitmap_reset();
  }

  bool sixteen() const { return GetParam(); }

  ZVL_Bitmap &make(int32_t w, int32_t h, uint32_t fill = 0) {
    made_.emplace_back();
    ZVL_CreateBitmap(w, h, &made_.back());
    for (int32_t i = 0; i < w * h; ++i) put(made_.back(), i, fill);
    return made_.back();
  }
  // A bitmap whose pixel (x, y) holds f(x, y).
  ZVL_Bitmap &make(int32_t w, int32_t h, const std::function<uint32_t(int32_t, int32_t)> &f) {
    ZVL_Bitmap &b = make(w, h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) put(b, x + y * w, f(x, y));
    return b;
  }
  void put(const ZVL_Bitmap &b, int32_t i, uint32_t v) const {
    if (sixteen()) {
      static_cast<uint16_t *>(b.data)[i] = static_cast<uint16_t>(v);
    } else {
      static_cast<uint32_t *>(b.data)[i] = v;
    }
  }
  uint32_t at(const ZVL_Bitmap &b, int32_t x, int32_t y) const {
    const int32_t i = x + y * b.width;
    return sixteen() ? static_cast<const uint16_t *>(b.data)[i]
                     : static_cast<const uint32_t *>(b.data)[i];
  }
  std::vector<uint32_t> row(const ZVL_Bitmap &b, int32_t y) const {
    std::vector<uint32_t> r;
    for (int32_t x = 0; x < b.width; ++x) r.push_back(at(b, x, y));
    return r;
  }
  // A grey of level 0-255 in the current depth.
  uint32_t grey(uint32_t level) const {
    return sixteen() ? (level >> 3) * 0x0421u : level * 0x010101u;
  }

  std::deque<ZVL_Bitmap> made_;
};

INSTANTIATE_TEST_SUITE_P(Depths, DrawTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Bits16" : "Bits32"; });

TEST_P(DrawTest, ClipRectOverEveryEdge) {
  struct Case {
    int32_t x, y, w, h;
    int visible;
    ZVL_Clip want;
  };
  const Case cases[] = {
      {0, 0, 10, 10, 1, {0, 0, 0, 0, 10, 10}},
      {-9, -9, 10, 10, 1, {0, 0, 9, 9, 1, 1}},
      {-10, 0, 10, 10, 0, {}},
      {0, -10, 10, 10, 0, {}},
      {19, 14, 10, 10, 1, {19, 14, 0, 0, 1, 1}},
      {20, 0, 10, 10, 0, {}},
      {0, 15, 10, 10, 0, {}},
      {-5, 3, 30, 4, 1, {0, 3, 5, 0, 20, 4}},
      {INT32_MIN, 0, 10, 10, 0, {}},
      {INT32_MAX, 0, 10, 10, 0, {}},
      {-1, -1, INT32_MAX, INT32_MAX, 1, {0, 0, 1, 1, 20, 15}},
      {3, 3, 0, 5, 0, {}},
  };
  for (const Case &c : cases) {
    ZVL_Clip got{-1, -1, -1, -1, -1, -1};
    ASSERT_EQ(ZVL_ClipRect(c.x, c.y, c.w, c.h, 20, 15, &got), c.visible) << c.x << "," << c.y;
    if (!c.visible) continue;
    EXPECT_EQ(got.dstx, c.want.dstx);
    EXPECT_EQ(got.dsty, c.want.dsty);
    EXPECT_EQ(got.srcx, c.want.srcx);
    EXPECT_EQ(got.srcy, c.want.srcy);
    EXPECT_EQ(got.cols, c.want.cols);
    EXPECT_EQ(got.rows, c.want.rows);
  }
}

// Every positioned operation that reproduces a 10 x 10 source pixel for pixel must put exactly
// the overlapping part of it at (x, y) and leave every other destination pixel alone.
TEST_P(DrawTest, UnscaledDrawingClipsToTheDestination) {
  const std::pair<const char *, std::function<void(int32_t, int32_t, ZVL_Bitmap, ZVL_Bitmap)>>
      ops[] = {
          {"DrawBitmap", ZVL_DrawBitmap},
          {"blend mode 0", [](int32_t x, int32_t y, ZVL_Bitmap s, ZVL_Bitmap d) {
             ZVL_DrawBlendBitmap(x, y, s, d, 0);
           }},
          {"blend mode 9", [](int32_t x, int32_t y, ZVL_Bitmap s, ZVL_Bitmap d) {
             ZVL_DrawBlendBitmap(x, y, s, d, 9);
           }},
          {"filter 0", [](int32_t x, int32_t y, ZVL_Bitmap s, ZVL_Bitmap d) {
             ZVL_DrawFilteredBitmap(x, y, s, d, 0);
           }},
          {"scaled 1:1 nearest", [](int32_t x, int32_t y, ZVL_Bitmap s, ZVL_Bitmap d) {
             ZVL_DrawScaledBitmap(x, y, 10, 10, s, d, 0);
           }},
          {"scaled 1:1 bilinear", [](int32_t x, int32_t y, ZVL_Bitmap s, ZVL_Bitmap d) {
             ZVL_DrawScaledBitmap(x, y, 10, 10, s, d, 1);
           }},
          {"zoom 100", [](int32_t x, int32_t y, ZVL_Bitmap s, ZVL_Bitmap d) {
             ZVL_DrawZoomedBitmap(x, y, 100, s, d);
           }},
      };
  const std::pair<int32_t, int32_t> positions[] = {
      {0, 0},   {2, 3},     {-9, -9},   {-10, 0},  {0, -10},  {19, 14},  {20, 0},
      {0, 15},  {-3, 7},    {5, -4},    {15, 12},  {12, -9},  {-9, 12},  {-1, -1},
      {11, 5},  {INT32_MIN, 0}, {0, INT32_MIN}, {INT32_MAX, 0}, {0, INT32_MAX}};
  ZVL_Bitmap &src = make(10, 10, [](int32_t x, int32_t y) { return 1u + x + 10u * y; });
  for (const auto &[name, op] : ops) {
    for (const auto &[x, y] : positions) {
      ZVL_Bitmap &dst = make(20, 15, kSentinel);
      op(x, y, src, dst);
      for (int32_t dy = 0; dy < 15; ++dy)
        for (int32_t dx = 0; dx < 20; ++dx) {
          const int64_t sx = int64_t{dx} - x, sy = int64_t{dy} - y;
          const bool inside = sx >= 0 && sx < 10 && sy >= 0 && sy < 10;
          const uint32_t want = inside ? static_cast<uint32_t>(1 + sx + 10 * sy) : kSentinel;
          ASSERT_EQ(at(dst, dx, dy), want)
              << name << " at (" << x << "," << y << ") pixel (" << dx << "," << dy << ")";
        }
    }
  }
}

TEST_P(DrawTest, BlendModesCombineWithTheDestination) {
  struct Case {
    uint8_t mode;
    uint32_t want32, want16;
  };
  // dst pixel D and src pixel S: 32-bit 0x00F08010 and 0x00204020, 16-bit red and blue.
  const Case cases[] = {
      {1, 0x00886018, 0x3C0F}, {2, 0x00FFC030, 0x7C1F}, {3, 0x001E2002, 0x0000},
      {4, 0x00BC7014, 0x5407}, {5, 0x0054501C, 0x1C15}, {6, 0x00102010, 0x000F},
      {7, 0x7F8F9F8F, 0x3DFE}, {0, 0x00204020, 0x001F}, {8, 0x00204020, 0x001F},
      {9, 0x00204020, 0x001F}, {255, 0x00204020, 0x001F},
  };
  const uint32_t D = sixteen() ? 0x7C00 : 0x00F08010, S = sixteen() ? 0x001F : 0x00204020;
  for (const Case &c : cases) {
    ZVL_Bitmap &src = make(2, 1, S);
    ZVL_Bitmap &dst = make(3, 2, D);
    ZVL_DrawBlendBitmap(1, 1, src, dst, c.mode);
    const uint32_t want = sixteen() ? c.want16 : c.want32;
    EXPECT_EQ(row(dst, 0), std::vector<uint32_t>(3, D)) << int(c.mode);
    EXPECT_EQ(row(dst, 1), (std::vector<uint32_t>{D, want, want})) << int(c.mode);
  }
}

TEST_P(DrawTest, BlurAveragesNeighboursInsideTheSourceAndSpan) {
  // Levels that are multiples of 32, so the quarter mask loses nothing in either depth.
  const uint32_t L[3][3] = {{0, 32, 64}, {96, 128, 160}, {192, 224, 32}};
  ZVL_Bitmap &src = make(3, 3, [&](int32_t x, int32_t y) { return grey(L[y][x]); });
  struct Case {
    int32_t x, y;  // where the source is drawn on a 3 x 3 destination
  };
  for (const Case c : {Case{0, 0}, Case{-1, 0}, Case{0, -1}, Case{1, 1}}) {
    ZVL_Bitmap &dst = make(3, 3, kSentinel);
    ZVL_DrawFilteredBitmap(c.x, c.y, src, dst, 2);
    // Left and right come from the visible span (its ends stand in for themselves), up and
    // down from the source (its first and last rows stand in for themselves).
    const int32_t first = std::max(-c.x, 0), last = std::min(3 - c.x, 3) - 1;
    for (int32_t sy = std::max(-c.y, 0); sy < std::min(3 - c.y, 3); ++sy)
      for (int32_t sx = first; sx <= last; ++sx) {
        const uint32_t sum = L[sy][std::max(sx - 1, first)] + L[sy][std::min(sx + 1, last)] +
                             L[std::max(sy - 1, 0)][sx] + L[std::min(sy + 1, 2)][sx];
        EXPECT_EQ(at(dst, sx + c.x, sy + c.y), grey(sum / 4))
            << "drawn at " << c.x << "," << c.y << " source pixel " << sx << "," << sy;
      }
  }
}

TEST_P(DrawTest, AntiAliasSmoothsOnlyTheStepCorner) {
  const uint32_t B = 0, W = grey(255);
  const uint32_t img[3][3] = {{B, B, W}, {B, B, W}, {W, W, W}};
  ZVL_Bitmap &src = make(3, 3, [&](int32_t x, int32_t y) { return img[y][x]; });
  ZVL_Bitmap &dst = make(3, 3, kSentinel);
  ZVL_DrawAntiAliasedBitmap(0, 0, src, dst);
  const uint32_t mid = sixteen() ? 0x3DEF : 0x007F7F7F;
  EXPECT_EQ(row(dst, 0), (std::vector<uint32_t>{B, B, W}));
  EXPECT_EQ(row(dst, 1), (std::vector<uint32_t>{B, mid, W}));
  EXPECT_EQ(row(dst, 2), (std::vector<uint32_t>{W, W, W}));
}

TEST_P(DrawTest, EmulatorDisplayScalingRepeatsRowsAndColumns) {
  struct Case {
    int32_t w, h;                      // display resolution
    int32_t first, middle, last;       // target rows per source row
    int32_t colrepeat;
  };
  for (const Case c : {Case{128, 64, 4, 3, 2, 2}, Case{64, 32, 7, 6, 5, 4}}) {
    ZVL_Bitmap &src = make(c.w, c.h, [&](int32_t x, int32_t y) { return 1u + x + c.w * y; });
    ZVL_Bitmap &screen = make(320, 240, kSentinel);
    ZVL_DrawScaledBitmap(32, 24, 256, 192, src, screen, 0);
    std::vector<int32_t> rows_of(c.h, 0);
    for (int32_t ty = 0; ty < 192; ++ty) {
      const uint32_t first = at(screen, 32, 24 + ty);
      const int32_t sy = static_cast<int32_t>((first - 1) / c.w);
      ++rows_of[sy];
      for (int32_t tx = 0; tx < 256; ++tx)
        ASSERT_EQ(at(screen, 32 + tx, 24 + ty), 1u + tx / c.colrepeat + c.w * sy);
    }
    EXPECT_EQ(rows_of.front(), c.first);
    EXPECT_EQ(rows_of.back(), c.last);
    for (int32_t sy = 1; sy < c.h - 1; ++sy) EXPECT_EQ(rows_of[sy], c.middle) << sy;
    // The frame around the picture is untouched.
    EXPECT_EQ(at(screen, 31, 24), kSentinel);
    EXPECT_EQ(at(screen, 288, 215), kSentinel);
    EXPECT_EQ(at(screen, 32, 216), kSentinel);
  }
  // Sizes <= 0 count as 1: one pixel per row, from source column 0.
  ZVL_Bitmap &src = make(4, 2, [](int32_t x, int32_t y) { return 1u + x + 4u * y; });
  ZVL_Bitmap &dst = make(2, 2, kSentinel);
  ZVL_DrawScaledBitmap(0, 0, 0, -3, src, dst, 0);
  EXPECT_EQ(row(dst, 0), (std::vector<uint32_t>{1, kSentinel}));
  EXPECT_EQ(row(dst, 1), (std::vector<uint32_t>{kSentinel, kSentinel}));
}

// Clipping a scaled picture on the left or top shows the same pixels as the unclipped picture,
// for both filters; clipping it on the right or bottom too, for the nearest-pixel filter.
TEST_P(DrawTest, ClippedScalingMatchesTheUnclippedPicture) {
  ZVL_Bitmap &src = make(7, 5, [](int32_t x, int32_t y) { return (x * 37 + y * 11) * 0x0421u; });
  struct Case {
    int32_t x, y, w, h, filter;
  };
  const Case cases[] = {
      {-5, -3, 17, 13, 0}, {-11, 0, 23, 9, 0}, {4, 6, 31, 19, 0},  {-2, 9, 16, 10, 0},
      {-5, -3, 17, 13, 1}, {-11, 0, 23, 9, 1}, {-7, -4, 12, 11, 1}, {3, -6, 30, 14, 1},
  };
  for (const Case &c : cases) {
    ZVL_Bitmap &big = make(c.w, c.h, kSentinel);
    ZVL_DrawScaledBitmap(0, 0, c.w, c.h, src, big, c.filter);
    ZVL_Bitmap &small = make(12, 10, kSentinel);
    ZVL_DrawScaledBitmap(c.x, c.y, c.w, c.h, src, small, c.filter);
    const bool bottom_clipped = c.y + c.h > 10;
    for (int32_t dy = 0; dy < 10; ++dy)
      for (int32_t dx = 0; dx < 12; ++dx) {
        const int32_t px = dx - c.x, py = dy - c.y;
        if (px < 0 || py < 0 || px >= c.w || py >= c.h) {
          ASSERT_EQ(at(small, dx, dy), kSentinel);
        } else if (!(c.filter > 0 && bottom_clipped)) {
          ASSERT_EQ(at(small, dx, dy), at(big, px, py))
              << "case " << c.x << "," << c.y << " pixel " << dx << "," << dy;
        }
      }
  }
}

// Bilinear scaling blends towards the pixel right of and below each sample; in the source's last
// column and last row it blends with that same column or row, never with pixels outside it.
TEST_P(DrawTest, BilinearEdgesUseTheNearestPixelInside) {
  // Exactly sized sources: the sanitizer build reports any read past them.
  ZVL_Bitmap &across = make(2, 1, [&](int32_t x, int32_t) { return grey(x ? 255 : 0); });
  ZVL_Bitmap &down = make(1, 2, [&](int32_t, int32_t y) { return grey(y ? 255 : 0); });
  ZVL_Bitmap &corner = make(2, 2, [&](int32_t x, int32_t y) { return grey(x || y ? 255 : 0); });
  const uint32_t half = sixteen() ? 0x3DEF : 0x007F7F7F;
  const uint32_t three_quarters = sixteen() ? 23 * 0x0421u : 191 * 0x010101u;
  const uint32_t w = grey(255);

  ZVL_Bitmap &row4 = make(4, 1, kSentinel);
  ZVL_DrawScaledBitmap(0, 0, 4, 1, across, row4, 1);
  EXPECT_EQ(row(row4, 0), (std::vector<uint32_t>{0, half, w, w}));

  ZVL_Bitmap &col4 = make(1, 4, kSentinel);
  ZVL_DrawScaledBitmap(0, 0, 1, 4, down, col4, 1);
  for (int32_t y = 0; y < 4; ++y) EXPECT_EQ(at(col4, 0, y), (std::vector<uint32_t>{0, half, w, w})[y]);

  ZVL_Bitmap &sq = make(4, 4, kSentinel);
  ZVL_DrawScaledBitmap(0, 0, 4, 4, corner, sq, 1);
  EXPECT_EQ(row(sq, 0), (std::vector<uint32_t>{0, half, w, w}));
  EXPECT_EQ(row(sq, 1), (std::vector<uint32_t>{half, three_quarters, w, w}));
  EXPECT_EQ(row(sq, 2), (std::vector<uint32_t>{w, w, w, w}));
  EXPECT_EQ(row(sq, 3), (std::vector<uint32_t>{w, w, w, w}));

  // Larger odd factors in both directions, drawn partly off the destination.
  ZVL_Bitmap &img = make(3, 3, [&](int32_t x, int32_t y) { return grey(x * 100 + y * 50); });
  ZVL_Bitmap &out = make(9, 9, kSentinel);
  ZVL_DrawScaledBitmap(-2, 1, 11, 10, img, out, 1);
  for (int32_t y = 1; y < 9; ++y) EXPECT_EQ(at(out, 8, y), at(out, 7, y)) << y;  // last column flat
}

TEST_P(DrawTest, ScalingRefusesSourcesBeyondFixedPointRange) {
  ZVL_Bitmap &wide = make(32768, 1, 5);
  ZVL_Bitmap &dst = make(4, 4, kSentinel);
  testing::internal::CaptureStdout();
  ZVL_DrawScaledBitmap(0, 0, 4, 4, wide, dst, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "bitmap too large to scale\n");
  EXPECT_EQ(row(dst, 0), std::vector<uint32_t>(4, kSentinel));
}

TEST_P(DrawTest, ZoomScalesByPercent) {
  ZVL_Bitmap &src = make(4, 4, [](int32_t x, int32_t y) { return 1u + x + 4u * y; });
  ZVL_Bitmap &half = make(3, 3, kSentinel);
  ZVL_DrawZoomedBitmap(0, 0, 50, src, half);
  EXPECT_EQ(row(half, 0), (std::vector<uint32_t>{1, 3, kSentinel}));
  EXPECT_EQ(row(half, 1), (std::vector<uint32_t>{9, 11, kSentinel}));
  EXPECT_EQ(row(half, 2), std::vector<uint32_t>(3, kSentinel));

  ZVL_Bitmap &twice = make(8, 8, kSentinel);
  ZVL_DrawZoomedBitmap(0, 0, 200, src, twice);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) ASSERT_EQ(at(twice, x, y), 1u + x / 2 + 4u * (y / 2));

  // A zoom far beyond the destination fills it from the top-left source pixel.
  ZVL_Bitmap &huge = make(3, 2, kSentinel);
  ZVL_DrawZoomedBitmap(0, 0, INT32_MAX, src, huge);
  EXPECT_EQ(row(huge, 1), std::vector<uint32_t>(3, 1));
}

TEST_P(DrawTest, Scale2xModes) {
  // P R / B BR, all channels with even bytes so the average is exact.
  const uint32_t P = 0x00204060, R = 0x00A0C0E0, Bl = 0x00000000, BR = 0x00FEFEFE;
  ZVL_Bitmap &src = make(2, 2, [&](int32_t x, int32_t y) { return y ? (x ? BR : Bl) : (x ? R : P); });
  const uint32_t s = kSentinel;
  if (sixteen()) {
    ZVL_Bitmap &dst = make(4, 4, s);
    for (int32_t mode : {1, 2, 3, 4}) ZVL_ScaleBitmap2x(src, dst, mode);
    for (int32_t y = 0; y < 4; ++y) EXPECT_EQ(row(dst, y), std::vector<uint32_t>(4, s));
    return;
  }
  struct Case {
    int32_t mode;
    std::vector<std::vector<uint32_t>> want;
  };
  const Case cases[] = {
      {1, {{P, P, R, R}, {P, P, R, R}, {Bl, Bl, BR, BR}, {Bl, Bl, BR, BR}}},
      {-3, {{P, P, R, R}, {P, P, R, R}, {Bl, Bl, BR, BR}, {Bl, Bl, BR, BR}}},
      {2, {{s, s, s, s}, {P, 0x006080A0, s, s}, {0x00102030, 0x008F9FAF, s, s}, {s, s, s, s}}},
      {5, {{s, s, s, s}, {s, s, s, s}, {s, s, s, s}, {s, s, s, s}}},
  };
  for (const Case &c : cases) {
    ZVL_Bitmap &dst = make(4, 4, s);
    ZVL_ScaleBitmap2x(src, dst, c.mode);
    for (int32_t y = 0; y < 4; ++y) EXPECT_EQ(row(dst, y), c.want[y]) << "mode " << c.mode;
  }
  // A target smaller than twice the source is left alone.
  ZVL_Bitmap &narrow = make(3, 4, s);
  ZVL_ScaleBitmap2x(src, narrow, 1);
  EXPECT_EQ(row(narrow, 3), std::vector<uint32_t>(3, s));
}

// The 2x scalers draw in 32-bit mode only.
using Draw32Test = DrawTest;
INSTANTIATE_TEST_SUITE_P(Depths, Draw32Test, ::testing::Values(false),
                         [](const auto &) { return "Bits32"; });

TEST_P(Draw32Test, Scale2xEdgeRules) {
  const uint32_t X = 0x00111111, Y = 0x00222222, Z = 0x00333333, s = kSentinel;
  struct Case {
    const char *name;
    int32_t mode;
    uint32_t A, B, C, D, E, F, G, H, I;  // the 3 x 3 source, row by row
    uint32_t tl, tr, bl, br;             // the block at target (2, 2)
  };
  const Case cases[] = {
      {"lone pixel stays a block", 3, X, X, X, X, Z, X, X, X, X, Z, Z, Z, Z},
      {"corner top-left", 3, Z, X, Z, X, Z, Y, Z, Y, Z, X, Z, Z, Y},
      {"B equals H: all E", 3, Z, X, Z, Y, Z, Z, Z, X, Z, Z, Z, Z, Z},
      {"mode 4 without checkerboard acts as mode 3", 4, Y, X, Z, X, Z, Y, Z, Y, X, X, Z, Z, Y},
      {"mode 4 checkerboard from the top-left corner", 4, Z, X, Z, X, Z, Y, Z, Y, X, Z, Y, Y, Z},
      {"mode 4 checkerboard, even parity", 4, X, Z, X, Z, Z, Y, X, Y, Z, Z, Y, Y, Z},
  };
  for (const Case &c : cases) {
    const uint32_t img[9] = {c.A, c.B, c.C, c.D, c.E, c.F, c.G, c.H, c.I};
    ZVL_Bitmap &src = make(3, 3, [&](int32_t x, int32_t y) { return img[x + 3 * y]; });
    ZVL_Bitmap &dst = make(6, 6, s);
    ZVL_ScaleBitmap2x(src, dst, c.mode);
    EXPECT_EQ(row(dst, 2), (std::vector<uint32_t>{s, s, c.tl, c.tr, s, s})) << c.name;
    EXPECT_EQ(row(dst, 3), (std::vector<uint32_t>{s, s, c.bl, c.br, s, s})) << c.name;
    for (int32_t y : {0, 1, 4, 5}) EXPECT_EQ(row(dst, y), std::vector<uint32_t>(6, s)) << c.name;
  }
  // Odd parity (block x = 1, y = 0) swaps the checkerboard.
  const uint32_t img[12] = {X, X, X, X, X, X, Z, Y, X, X, Y, Z};
  ZVL_Bitmap &src = make(4, 3, [&](int32_t x, int32_t y) { return img[x + 4 * y]; });
  ZVL_Bitmap &dst = make(8, 6, s);
  ZVL_ScaleBitmap2x(src, dst, 4);
  EXPECT_EQ(at(dst, 4, 2), Y);
  EXPECT_EQ(at(dst, 5, 2), Z);
  EXPECT_EQ(at(dst, 4, 3), Z);
  EXPECT_EQ(at(dst, 5, 3), Y);
}

TEST_P(DrawTest, StereoPicture) {
  const uint32_t L = sixteen() ? 0x7C00 : 0x11223344, R = sixteen() ? 0x03FF : 0xAABBCCDD;
  struct Case {
    int32_t mode;
    uint32_t want32, want16;
  };
  // 16-bit pixels take the same channels: left 0x7C00 is all red, right 0x03FF green and blue.
  const Case cases[] = {{0, 0xAABB3344, 0x0000}, {1, 0xAA22CC44, 0x7FE0},
                        {2, 0x1122CCDD, 0x7FFF}, {3, 0xAABBCC44, 0x03E0}};
  for (const Case &c : cases) {
    ZVL_Bitmap &left = make(3, 2, L), &right = make(3, 2, R), &dst = make(3, 2, kSentinel);
    ZVL_DrawBitmap3D(left, right, dst, c.mode);
    EXPECT_EQ(row(dst, 1), std::vector<uint32_t>(3, sixteen() ? c.want16 : c.want32)) << c.mode;
  }
  EXPECT_EQ(zvl_draw.ZVL_stereoframe, 4u);

  // Row interlace alternates which view gives the even rows.
  ZVL_draw_reset();
  ZVL_Bitmap &left = make(2, 3, L), &right = make(2, 3, R), &dst = make(2, 3, kSentinel);
  ZVL_DrawBitmap3D(left, right, dst, 5);
  EXPECT_EQ(row(dst, 0), std::vector<uint32_t>(2, R));
  EXPECT_EQ(row(dst, 1), std::vector<uint32_t>(2, L));
  EXPECT_EQ(row(dst, 2), std::vector<uint32_t>(2, R));
  ZVL_DrawBitmap3D(left, right, dst, 5);
  EXPECT_EQ(row(dst, 0), std::vector<uint32_t>(2, L));
  EXPECT_EQ(row(dst, 1), std::vector<uint32_t>(2, R));

  // Side by side: each view squeezed into one half.
  ZVL_Bitmap &wide = make(4, 3, kSentinel);
  ZVL_DrawBitmap3D(left, right, wide, 6);
  EXPECT_EQ(row(wide, 2), (std::vector<uint32_t>{L, L, R, R}));

  // An unknown mode draws nothing but still counts the frame.
  const uint32_t before = zvl_draw.ZVL_stereoframe;
  ZVL_DrawBitmap3D(left, right, wide, 7);
  EXPECT_EQ(zvl_draw.ZVL_stereoframe, before + 1);
  EXPECT_EQ(row(wide, 2), (std::vector<uint32_t>{L, L, R, R}));
}

TEST_P(DrawTest, StereoFrameBlendingCyclesOverEightFrames) {
  ZVL_Bitmap &left = make(2, 1, grey(255)), &right = make(2, 1, 0), &dst = make(2, 1, kSentinel);
  // Frames 0-3 move from left towards right, 4-7 from right back towards left.
  const uint32_t want32[8] = {0xFEFEFE, 0xBEBEBE, 0x7E7E7E, 0x3E3E3E,
                              0x000000, 0x3F3F3F, 0x7F7F7F, 0xBFBFBF};
  zvl_draw.ZVL_stereoframe = 16;  // reduced to 0-7 before use
  for (int frame = 0; frame < 8; ++frame) {
    ZVL_DrawBitmap3D(left, right, dst, 4);
    if (!sixteen()) {
      EXPECT_EQ(at(dst, 1, 0), want32[frame]) << frame;
    }
    EXPECT_EQ(zvl_draw.ZVL_stereoframe, static_cast<uint32_t>(frame + 1));
  }
  if (sixteen()) {
    EXPECT_EQ(at(dst, 1, 0), 23u * 0x0421u);  // last frame, alpha 192: 31 * 192 >> 8
  }
}

TEST_P(DrawTest, FrontOperationsReportMissingData) {
  ZVL_Bitmap &good = make(4, 4, kSentinel);
  const ZVL_Bitmap none{4, 4, good.size, 16, nullptr};
  const std::function<void(ZVL_Bitmap, ZVL_Bitmap)> ops[] = {
      [](ZVL_Bitmap s, ZVL_Bitmap d) { ZVL_DrawBitmap(0, 0, s, d); },
      [](ZVL_Bitmap s, ZVL_Bitmap d) { ZVL_DrawBlendBitmap(0, 0, s, d, 1); },
      [](ZVL_Bitmap s, ZVL_Bitmap d) { ZVL_DrawFilteredBitmap(0, 0, s, d, 2); },
      [](ZVL_Bitmap s, ZVL_Bitmap d) { ZVL_DrawAntiAliasedBitmap(0, 0, s, d); },
      [](ZVL_Bitmap s, ZVL_Bitmap d) { ZVL_DrawScaledBitmap(0, 0, 2, 2, s, d, 1); },
      [](ZVL_Bitmap s, ZVL_Bitmap d) { ZVL_DrawZoomedBitmap(0, 0, 100, s, d); },
      [](ZVL_Bitmap s, ZVL_Bitmap d) { ZVL_ScaleBitmap2x(s, d, 1); },
      [](ZVL_Bitmap s, ZVL_Bitmap d) { ZVL_DrawBitmap3D(s, d, d, 0); },
  };
  for (size_t i = 0; i < std::size(ops); ++i) {
    testing::internal::CaptureStdout();
    ops[i](none, good);
    ops[i](good, none);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "bitmap has no data\nbitmap has no data\n")
        << "operation " << i;
    EXPECT_EQ(row(good, 0), std::vector<uint32_t>(4, kSentinel));
  }
  // Stereo modes that walk left's pixels leave a smaller right view or target alone, and walk
  // only left's pixels of larger ones.
  ZVL_Bitmap &small = make(2, 2, 1);
  ZVL_DrawBitmap3D(good, small, good, 0);
  ZVL_DrawBitmap3D(good, good, small, 5);
  EXPECT_EQ(row(good, 0), std::vector<uint32_t>(4, kSentinel));
  EXPECT_EQ(row(small, 0), std::vector<uint32_t>(2, 1));
  ZVL_DrawBitmap3D(small, good, good, 1);
  EXPECT_EQ(row(good, 0), std::vector<uint32_t>(4, sixteen() ? 0x0001 : 0x7001));
  EXPECT_EQ(row(good, 1), std::vector<uint32_t>(4, kSentinel));
}

using DrawDeathTest = DrawTest;
INSTANTIATE_TEST_SUITE_P(Depths, DrawDeathTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Bits16" : "Bits32"; });

// The workers behind the front operations stop the program on a source without pixel data.
// The report goes to standard output; the child sends it to stderr so that it can be matched.
TEST_P(DrawDeathTest, WorkersAssertTheSourceHasData) {
  ZVL_Bitmap &dst = make(4, 4);
  const ZVL_Bitmap none{4, 4, dst.size, 16, nullptr};
  const bool s16 = sixteen();
  const std::function<void()> workers[] = {
      [&] { (s16 ? DrawBitmap16 : DrawBitmap32)(0, 0, none, dst); },
      [&] { (s16 ? DrawBlendBitmap16 : DrawBlendBitmap32)(0, 0, none, dst, 1); },
      [&] { (s16 ? DrawFilteredBitmap16 : DrawFilteredBitmap32)(0, 0, none, dst, 2); },
  };
  for (const auto &worker : workers) {
    EXPECT_EXIT(
        {
          dup2(2, 1);
          worker();
          std::exit(0);
        },
        testing::ExitedWithCode(1), "^graphics/bitmap\\([0-9]+\\): assertion failed: src\\.data\n$");
  }
}

}  // namespace
