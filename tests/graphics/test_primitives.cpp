// Drawing primitives: pixels, lines, boxes, curves, circles and triangles, checked against the
// exact pictures they must make, with clipping over every edge and both pixel depths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/blitters.h"
#include "graphics/primitives.h"
#include "runtime/coremem.h"

namespace {

using Point = std::pair<int, int>;
using Points = std::set<Point>;

void set_depth(bool sixteen) {
  ZVL_bitmap_reset();
  if (sixteen) {
    ZVL_video.flags = ZVL_VIDEO_16BIT;
    ZVL_video.bpp = 16;
    CoreBlit_Initialise(5, 5, 5, 10, 5, 0);
  }
}

bool is16() { return (ZVL_video.flags & ZVL_VIDEO_16BIT) != 0; }

// The stored form of a colour in the current depth.
uint32_t stored(uint32_t colour) { return is16() ? CoreBlit_color24to16(colour) : colour; }

// A bitmap of the current depth filled with a background colour, freed at the end.
struct Canvas {
  ZVL_Bitmap b;
  Canvas(int32_t w, int32_t h, uint32_t background = 0x102030) {
    ZVL_CreateBitmap(w, h, &b);
    ZVL_ClearColorBitmap(b, background);
  }
  ~Canvas() { wrap_free(b.data); }
  Canvas(const Canvas &) = delete;
  Canvas &operator=(const Canvas &) = delete;

  uint32_t raw(int x, int y) const {
    const int64_t at = int64_t{y} * b.width + x;
    return is16() ? static_cast<const uint16_t *>(b.data)[at] : static_cast<const uint32_t *>(b.data)[at];
  }
  // Every pixel whose stored value differs from the background's.
  Points changed(uint32_t background = 0x102030) const {
    Points p;
    for (int y = 0; y < b.height; ++y)
      for (int x = 0; x < b.width; ++x)
        if (raw(x, y) != stored(background)) p.insert({x, y});
    return p;
  }
  std::vector<uint32_t> pixels() const {
    std::vector<uint32_t> v;
    for (int y = 0; y < b.height; ++y)
      for (int x = 0; x < b.width; ++x) v.push_back(raw(x, y));
    return v;
  }
};

Points rect(int x0, int y0, int x1, int y1) {  // inclusive corners
  Points p;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) p.insert({x, y});
  return p;
}

class PrimitivesTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ZVL_primitives_reset();
    set_depth(GetParam());
  }
  void TearDown() override {
    ZVL_primitives_reset();
    ZVL_bitmap_reset();
  }
};

INSTANTIATE_TEST_SUITE_P(Depths, PrimitivesTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Bits16" : "Bits32"; });

constexpr uint32_t kInk = 0xF0A050;

TEST(CircleTable, SinglePrecisionEntries) {
  EXPECT_EQ(ZVL_circletab[0], 65536);
  EXPECT_EQ(ZVL_circletab[512], 56755);
  EXPECT_EQ(ZVL_circletab[1023], 2895);
  // Where single precision rounds up past the exact value's truncation.
  for (int i : {8, 16, 89, 99, 356, 695}) {
    const double f = i / 1024.0;
    const auto exact = static_cast<int32_t>(65536.0 * std::sqrt(1.0 - f * f));
    EXPECT_EQ(ZVL_circletab[i], exact + 1) << i;
  }
  EXPECT_TRUE(std::is_sorted(ZVL_circletab.rbegin(), ZVL_circletab.rend()));
}

TEST_P(PrimitivesTest, PixelStoresReadsAndClipsEveryEdge) {
  Canvas c(6, 4);
  ZVL_DrawPixel(2, 1, 0xFFFFFF, c.b);
  ZVL_DrawPixel(5, 3, 0x123456, c.b);
  EXPECT_EQ(c.changed(), (Points{{2, 1}, {5, 3}}));
  // 16-bit pixels read back with the channels' low bits dropped and an opaque top byte.
  EXPECT_EQ(ZVL_GetPixel(2, 1, c.b), is16() ? 0xFFF8F8F8u : 0xFFFFFFu);
  EXPECT_EQ(ZVL_GetPixel(5, 3, c.b), is16() ? CoreBlit_color16to24(CoreBlit_color24to16(0x123456)) : 0x123456u);

  const Point outside[] = {{-1, 0}, {6, 0}, {0, -1}, {0, 4}, {-1, -1}, {6, 4}, {INT32_MIN, 0}, {0, INT32_MAX}};
  for (const Point &p : outside) {
    ZVL_DrawPixel(p.first, p.second, 0xFFFFFF, c.b);
    EXPECT_EQ(ZVL_GetPixel(p.first, p.second, c.b), 0u) << p.first << "," << p.second;
  }
  EXPECT_EQ(c.changed().size(), 2u);

  ZVL_Bitmap empty{6, 4, 0, 24, nullptr};
  ZVL_DrawPixel(1, 1, kInk, empty);
  EXPECT_EQ(ZVL_GetPixel(1, 1, empty), 0u);
}

TEST_P(PrimitivesTest, LinesDrawBresenhamPixelLists) {
  const struct {
    int x1, y1, x2, y2;
    std::vector<Point> pixels;
  } cases[] = {
      {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
      {4, 2, 0, 0, {{4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
      {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},                    // tie: x-major
      {0, 0, 2, 4, {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {2, 4}}},            // y-major
      {2, 4, 0, 0, {{2, 4}, {1, 3}, {1, 2}, {0, 1}, {0, 0}}},
      {5, 3, 5, 3, {{5, 3}}},                                            // one point
      {-2, 1, 2, 1, {{0, 1}, {1, 1}, {2, 1}}},                           // clipped left
      {6, 3, 9, 6, {{6, 3}, {7, 4}}},                                    // clipped right/bottom
      {1, -3, 1, 1, {{1, 0}, {1, 1}}},                                   // clipped top
      {-100000, 2, 100000, 2, {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}}},
  };
  for (const auto &t : cases) {
    Canvas c(8, 5);
    ZVL_DrawLine(t.x1, t.y1, t.x2, t.y2, kInk, c.b);
    EXPECT_EQ(c.changed(), Points(t.pixels.begin(), t.pixels.end()))
        << t.x1 << "," << t.y1 << " -> " << t.x2 << "," << t.y2;
    for (const Point &p : t.pixels) EXPECT_EQ(c.raw(p.first, p.second), stored(kInk));
  }
}

// A line through a small bitmap shows the same pixels as the same line on a canvas large enough
// to hold all of it, seen through a window; lines of any length take no longer than their
// visible part.
TEST_P(PrimitivesTest, LongLinesMatchAnUnclippedDrawing) {
  const struct {
    int x1, y1, x2, y2;
  } cases[] = {{-300, -100, 300, 107}, {300, 107, -300, -100}, {-20, 250, 30, -290},
               {17, -290, -13, 250}, {-250, 9, 250, 3}, {5, 200, 9, -200}, {-200, -199, 200, 201}};
  const int ox = 320, oy = 300;
  for (const auto &t : cases) {
    Canvas small(16, 12), big(680, 620);
    ZVL_DrawLine(t.x1, t.y1, t.x2, t.y2, kInk, small.b);
    ZVL_DrawLine(t.x1 + ox, t.y1 + oy, t.x2 + ox, t.y2 + oy, kInk, big.b);
    Points window;
    for (const Point &q : big.changed())
      if (q.first - ox >= 0 && q.first - ox < 16 && q.second - oy >= 0 && q.second - oy < 12)
        window.insert({q.first - ox, q.second - oy});
    EXPECT_FALSE(window.empty());
    EXPECT_EQ(small.changed(), window) << t.x1 << "," << t.y1 << " -> " << t.x2 << "," << t.y2;
  }
  // Corner to corner of the whole coordinate range: dx = dy, so the diagonal.
  Canvas c(16, 12);
  ZVL_DrawLine(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, kInk, c.b);
  Points diagonal;
  for (int i = 0; i < 12; ++i) diagonal.insert({i, i});
  EXPECT_EQ(c.changed(), diagonal);
  Canvas far(16, 12);
  ZVL_DrawLine(INT32_MIN, 0, INT32_MIN + 5, INT32_MAX, kInk, far.b);
  EXPECT_TRUE(far.changed().empty());
}

TEST_P(PrimitivesTest, FilledBoxClipsOverEveryEdge) {
  const struct {
    int x, y, w, h;
    Points covered;
  } cases[] = {
      {2, 1, 3, 2, rect(2, 1, 4, 2)},
      {-10, -10, 20, 20, rect(0, 0, 9, 7)},  // covers the whole 10 x 8 bitmap
      {-2, 3, 4, 2, rect(0, 3, 1, 4)},       // left
      {8, 3, 5, 2, rect(8, 3, 9, 4)},        // right
      {3, -4, 2, 5, rect(3, 0, 4, 0)},       // top
      {3, 6, 2, 9, rect(3, 6, 4, 7)},        // bottom
      {-3, 0, 3, 3, {}},                     // ends just left of column 0
      {0, -3, 3, 3, {}},                     // ends just above row 0
      {10, 0, 3, 3, {}},                     // starts at the width
      {0, 8, 3, 3, {}},                      // starts at the height
      {2, 2, 0, 3, {}},                      // w = 0
      {2, 2, -5, 3, {}},                     // negative w
      {2, 2, 3, -1, {}},                     // negative h
      {INT32_MAX - 1, 0, INT32_MAX, 2, {}},  // far right, huge size
      {INT32_MIN, 7, INT32_MAX, 1, {}},      // ends left of column 0
  };
  for (const auto &t : cases) {
    Canvas c(10, 8);
    ZVL_DrawFilledBox(t.x, t.y, t.w, t.h, kInk, c.b);
    EXPECT_EQ(c.changed(), t.covered) << t.x << "," << t.y << " " << t.w << "x" << t.h;
  }
}

TEST_P(PrimitivesTest, HorizontalAndVerticalLinesNeedTwoPixels) {
  const struct {
    bool vertical;
    int a, b, c;  // HLine x1, x2, y / VLine x, y1, y2
    Points covered;
  } cases[] = {
      {false, 2, 5, 1, rect(2, 1, 5, 1)},
      {false, 3, 3, 1, {}},                  // a single pixel draws nothing
      {false, 5, 2, 1, {}},                  // reversed
      {false, -5, 2, 0, rect(0, 0, 2, 0)},   // clipped left
      {false, 6, 50, 4, rect(6, 4, 7, 4)},   // clipped right
      {false, 7, 50, 4, {}},                 // one pixel left after clipping
      {false, 0, 7, 5, {}},                  // row below the bitmap
      {false, 0, 7, -1, {}},
      {true, 1, 1, 3, rect(1, 1, 1, 3)},
      {true, 1, 2, 2, {}},
      {true, 1, -9, 9, rect(1, 0, 1, 4)},    // clipped at both ends
      {true, 8, 0, 4, {}},                   // column right of the bitmap
      {true, -1, 0, 4, {}},
  };
  for (const auto &t : cases) {
    Canvas c(8, 5);
    if (t.vertical) {
      ZVL_DrawVLine(t.a, t.b, t.c, kInk, c.b);
    } else {
      ZVL_DrawHLine(t.a, t.b, t.c, kInk, c.b);
    }
    EXPECT_EQ(c.changed(), t.covered) << (t.vertical ? "V " : "H ") << t.a << " " << t.b << " " << t.c;
  }
}

TEST_P(PrimitivesTest, BoxOutlinesAndExtendsNegativeSizes) {
  Points outline = rect(2, 1, 5, 3);
  for (const Point &p : rect(3, 2, 4, 2)) outline.erase(p);  // the inside stays
  const struct {
    int x, y, w, h;
  } same[] = {{2, 1, 4, 3}, {6, 4, -4, -3}, {6, 1, -4, 3}, {2, 4, 4, -3}};
  for (const auto &t : same) {
    Canvas c(10, 8);
    ZVL_DrawBox(t.x, t.y, t.w, t.h, kInk, c.b);
    EXPECT_EQ(c.changed(), outline) << t.x << "," << t.y << " " << t.w << "x" << t.h;
  }
  // Partly outside: only the visible part of the outline; wholly outside: nothing.
  Canvas c(10, 8);
  ZVL_DrawBox(-2, -2, 4, 4, kInk, c.b);
  EXPECT_EQ(c.changed(), (Points{{1, 0}, {0, 1}, {1, 1}}));
  Canvas far(10, 8);
  ZVL_DrawBox(10, 0, 3, 3, kInk, far.b);
  ZVL_DrawBox(0, -5, 3, 4, kInk, far.b);
  EXPECT_TRUE(far.changed().empty());
}

TEST_P(PrimitivesTest, BlendPixelModes) {
  struct Case {
    int mode;
    uint32_t old_colour, colour;
    uint32_t want32;  // stored result in 32-bit mode
    uint16_t want16;  // stored result in 16-bit mode
  };
  const Case cases[] = {
      {0, 0x000000, 0x123456, 0x123456, CoreBlit_color24to16(0x123456)},
      {1, 0xFFFFFF, 0x000000, 0x7F7F7F, 0x3DEF},
      {1, 0x804020, 0x408020, 0x606020, static_cast<uint16_t>((16 + 8) << 9 | (8 + 16) << 4 | (4 + 4) >> 1)},
      {2, 0xF08010, 0x204020, 0xFFC030, static_cast<uint16_t>(31 << 10 | 24 << 5 | 6)},
      {3, 0x112233, 0xFFFFFF, 0x112233, CoreBlit_color24to16(0x112233)},
      {-1, 0x112233, 0xFFFFFF, 0x112233, CoreBlit_color24to16(0x112233)},
  };
  for (const Case &t : cases) {
    Canvas c(2, 2, t.old_colour);
    ZVL_DrawBlendPixel(1, 1, t.colour, c.b, t.mode);
    EXPECT_EQ(c.raw(1, 1), is16() ? t.want16 : t.want32) << "mode " << t.mode;
    EXPECT_EQ(c.raw(0, 0), stored(t.old_colour));
    ZVL_DrawBlendPixel(2, 1, t.colour, c.b, t.mode);  // outside: nothing
  }
  // The 32-bit average is taken over the whole word: a top byte joins in, and its carry is lost.
  if (!is16()) {
    Canvas c(1, 1, 0xFF000000);
    ZVL_DrawBlendPixel(0, 0, 0xFF000000, c.b, 1);
    EXPECT_EQ(c.raw(0, 0), 0x7E000000u);  // (0xFE000000 * 2) >> 1 without bit 32
  }
}

TEST_P(PrimitivesTest, CircleOutline) {
  Canvas c(32, 32);
  ZVL_DrawCircle(16, 16, 10, kInk, c.b);
  const Points drawn = c.changed();
  // It starts with the four axis points at distance r - 1.
  for (const Point &p : Points{{16, 7}, {16, 25}, {7, 16}, {25, 16}}) EXPECT_TRUE(drawn.count(p));
  for (const Point &p : Points{{16, 6}, {16, 26}, {6, 16}, {26, 16}, {16, 16}}) EXPECT_FALSE(drawn.count(p));
  for (const Point &p : drawn) {
    const int dx = p.first - 16, dy = p.second - 16;
    // Eight-way symmetric, every point close to the radius.
    EXPECT_TRUE(drawn.count({16 - dx, 16 + dy}) && drawn.count({16 + dy, 16 + dx}));
    const double d = std::hypot(dx, dy);
    EXPECT_GE(d, 8.5);
    EXPECT_LE(d, 10.0);
  }
  // No gaps: every column from 7 to 25 has a point on the upper half.
  for (int x = 7; x <= 25; ++x) {
    bool any = false;
    for (int y = 0; y <= 16; ++y) any = any || drawn.count({x, y});
    EXPECT_TRUE(any) << x;
  }
}

TEST_P(PrimitivesTest, SmallCirclesStayOnTheTable) {
  // Radii whose walk runs past the quarter-circle table's last entry.
  const struct {
    int r;
    Points drawn;
  } cases[] = {
      {0, {{5, 5}}},
      {1, {{5, 5}}},
      {-1, {{5, 5}}},
      {2, {{5, 4}, {5, 6}, {4, 5}, {6, 5}, {4, 4}, {6, 4}, {4, 6}, {6, 6}}},
  };
  for (const auto &t : cases) {
    Canvas c(11, 11);
    ZVL_DrawCircle(5, 5, t.r, kInk, c.b);
    EXPECT_EQ(c.changed(), t.drawn) << t.r;
  }
  Canvas clipped(4, 4);
  ZVL_DrawCircle(0, 0, 3, kInk, clipped.b);  // partly outside
  EXPECT_EQ(clipped.changed(), (Points{{0, 2}, {2, 0}, {1, 2}, {2, 1}, {2, 2}}));
}

TEST_P(PrimitivesTest, FilledCircles) {
  const struct {
    int r;
    Points drawn;
  } small[] = {{0, {{5, 5}}}, {1, {{5, 5}}}, {-1, {{5, 5}}}, {2, rect(5, 5, 6, 6)}, {-3, rect(5, 5, 6, 6)}};
  for (const auto &t : small) {
    Canvas c(11, 11);
    ZVL_DrawFilledCircle(5, 5, t.r, kInk, c.b);
    EXPECT_EQ(c.changed(), t.drawn) << t.r;
  }
  Canvas c(32, 32);
  ZVL_DrawFilledCircle(16, 16, 10, kInk, c.b);
  const Points drawn = c.changed();
  // The middle row spans the whole diameter; the disk is solid and symmetric.
  for (int x = 6; x <= 26; ++x) EXPECT_TRUE(drawn.count({x, 16})) << x;
  for (const Point &p : drawn) {
    const int dx = p.first - 16, dy = p.second - 16;
    EXPECT_LE(std::hypot(dx, dy), 10.0);
    EXPECT_TRUE(drawn.count({16 - dx, 16 + dy}) && drawn.count({16 + dx, 16 - dy}));
  }
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      if (std::hypot(x - 16, y - 16) <= 8.5) {
        EXPECT_TRUE(drawn.count({x, y})) << x << "," << y;
      }
}

TEST_P(PrimitivesTest, BezierSegmentsAreClampedAndStepOn64) {
  const auto picture = [](int segments) {
    Canvas c(40, 40);
    ZVL_DrawBezier(0, 0, 0, 32, 32, 32, 32, 0, segments, kInk, c.b);
    return c.changed();
  };
  const Points one = picture(1);
  // t = 128 lands on the curve's middle, (x0 + 3 x1 + 3 x2 + x3) / 8.
  EXPECT_TRUE(one.count({0, 0}) && one.count({16, 24}) && one.count({32, 0}));
  EXPECT_EQ(picture(0), one);
  EXPECT_EQ(picture(-7), one);
  EXPECT_EQ(picture(100), picture(64));
  EXPECT_NE(picture(2), one);

  // A straight run from x = 0 to 24: x(t) = 24 t / 256.
  const auto straight = [](int segments) {
    Canvas c(30, 3);
    ZVL_DrawBezier(0, 1, 8, 1, 16, 1, 24, 1, segments, kInk, c.b);
    return c.changed();
  };
  EXPECT_EQ(straight(1), rect(0, 1, 24, 1));
  // 64 / 3 = 21: the last point is t = 252, short of the end.
  EXPECT_EQ(straight(3), rect(0, 1, 23, 1));
}

// A triangle's coverage in a reference form: pixels whose centre lies inside or on the edges.
bool inside_triangle(double px, double py, const Vertex &a, const Vertex &b, const Vertex &c) {
  const auto side = [&](const Vertex &p, const Vertex &q) {
    return (q.x - p.x) * (py - p.y) - (q.y - p.y) * (px - p.x);
  };
  const double d1 = side(a, b), d2 = side(b, c), d3 = side(c, a);
  return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
}

TEST_P(PrimitivesTest, FlatTriangleFillsAndIgnoresCornerOrder) {
  const Vertex a{2, 1}, b{17, 6}, c{6, 14};
  Canvas first(20, 16);
  ZVL_DrawTriangle(a, b, c, kInk, first.b);
  const Points drawn = first.changed();
  for (const auto &order : {std::vector<Vertex>{b, c, a}, {c, a, b}, {c, b, a}, {a, c, b}}) {
    Canvas other(20, 16);
    ZVL_DrawTriangle(order[0], order[1], order[2], kInk, other.b);
    EXPECT_EQ(other.changed(), drawn);
  }
  // Everything well inside is filled; nothing well outside is touched.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 20; ++x) {
      if (inside_triangle(x, y, a, b, c) && inside_triangle(x + 1, y, a, b, c) &&
          inside_triangle(x - 1, y, a, b, c)) {
        EXPECT_TRUE(drawn.count({x, y})) << x << "," << y;
      }
      bool near = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -2; dx <= 2; ++dx) near = near || inside_triangle(x + dx, y + dy, a, b, c);
      if (!near) {
        EXPECT_FALSE(drawn.count({x, y})) << x << "," << y;
      }
    }
  EXPECT_TRUE(drawn.count({2, 1}) && drawn.count({6, 14}));
}

TEST_P(PrimitivesTest, FlatTriangleFlatTopAndDegenerateRows) {
  // Two corners on the top row: the top row runs between them, whichever way the third leans.
  for (int apex : {0, 5, 10, 16}) {
    Canvas c(20, 12);
    ZVL_DrawTriangle(Vertex{10, 1}, Vertex{0, 1}, Vertex{apex, 11}, kInk, c.b);
    const Points drawn = c.changed();
    for (int x = 0; x <= 10; ++x) EXPECT_TRUE(drawn.count({x, 1})) << "apex " << apex << " x " << x;
    EXPECT_TRUE(drawn.count({(apex + 5) / 2, 6})) << "apex " << apex;
    EXPECT_FALSE(drawn.count({(apex + 5) / 2, 0}));
  }
  // All corners on one row: that row from the leftmost to the rightmost corner.
  Canvas line(12, 5);
  ZVL_DrawTriangle(Vertex{5, 2}, Vertex{9, 2}, Vertex{1, 2}, kInk, line.b);
  EXPECT_EQ(line.changed(), rect(1, 2, 9, 2));
}

TEST_P(PrimitivesTest, FlatTriangleClipsFarCorners) {
  Canvas c(16, 16);
  ZVL_DrawTriangle(Vertex{-100, -100}, Vertex{200, -100}, Vertex{50, 200}, kInk, c.b);
  EXPECT_EQ(c.changed(), rect(0, 0, 15, 15));
  Canvas huge(16, 16);
  ZVL_DrawTriangle(Vertex{INT32_MIN, INT32_MIN}, Vertex{INT32_MAX, 3}, Vertex{0, INT32_MAX}, kInk,
                   huge.b);
  Canvas none(16, 16);
  ZVL_DrawTriangle(Vertex{20, 0}, Vertex{30, 0}, Vertex{25, 10}, kInk, none.b);
  EXPECT_TRUE(none.changed().empty());
  ZVL_Bitmap empty{16, 16, 0, 256, nullptr};
  ZVL_DrawTriangle(Vertex{0, 0}, Vertex{5, 0}, Vertex{0, 5}, kInk, empty);
}

TEST_P(PrimitivesTest, WireframeIsThreeLines) {
  const Vertex a{1, 1}, b{8, 3}, c{3, 7};
  Canvas w(10, 10), l(10, 10);
  ZVL_DrawTriangleWireframe(a, b, c, kInk, w.b);
  ZVL_DrawLine(1, 1, 8, 3, kInk, l.b);
  ZVL_DrawLine(8, 3, 3, 7, kInk, l.b);
  ZVL_DrawLine(3, 7, 1, 1, kInk, l.b);
  EXPECT_EQ(w.changed(), l.changed());
}

uint32_t grey_level(uint32_t raw) {
  return is16() ? ((raw & 0x1F) << 3) : (raw & 0xFF);
}

TEST_P(PrimitivesTest, ShadedTriangleLeavesBottomRowAndRightEnds) {
  // A right triangle: rows 0 .. 9 drawn (row 10 is the bottom corner's row and is left out).
  Vertex a{0, 0}, b{10, 10}, c{0, 10};
  a.shade = b.shade = c.shade = 128;
  Canvas flat(16, 16, 0x102030);
  ZVL_DrawTriangleShaded(a, b, c, flat.b);
  Points expect;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < y; ++x) expect.insert({x, y});  // right end x = y excluded
  EXPECT_EQ(flat.changed(), expect);
  for (const Point &p : expect) EXPECT_EQ(flat.raw(p.first, p.second), stored(0x808080));

  // A horizontal ramp: shade grows with x along each row.
  a = {0, 0}, b = {40, 0}, c = {0, 20};
  a.shade = c.shade = 0;
  b.shade = 200;
  Canvas ramp(48, 24);
  ZVL_DrawTriangleShaded(a, b, c, ramp.b);
  const Points ramped = ramp.changed();
  // The flat top row runs between its two corners, without the right end.
  EXPECT_TRUE(ramped.count({0, 0}) && ramped.count({39, 0}));
  EXPECT_FALSE(ramped.count({40, 0}) || ramped.count({0, 20}));
  for (int y = 0; y < 20; ++y) {
    uint32_t previous = 0;
    for (int x = 0; x < 48; ++x) {
      if (!ramped.count({x, y})) continue;
      const uint32_t level = grey_level(ramp.raw(x, y));
      EXPECT_GE(level, previous);
      EXPECT_NEAR(static_cast<double>(level), 5.0 * x, 9.0) << x << "," << y;
      previous = level;
    }
  }
}

// Drawing shifted partly off the bitmap shows the same pixels as drawing it whole.
TEST_P(PrimitivesTest, ShadedAndTexturedTrianglesClipLeftAndTop) {
  std::vector<uint32_t> texels(65536);
  for (int i = 0; i < 65536; ++i) texels[i] = is16() ? (i * 7) & 0x7FFF : 0x00100000u | static_cast<uint32_t>(i);
  std::vector<uint16_t> texels16(texels.begin(), texels.end());
  ZVL_Bitmap texture{256, 256, is16() ? 131072 : 262144, 65536,
                     is16() ? static_cast<void *>(texels16.data()) : static_cast<void *>(texels.data())};
  ZVL_SetPrimitiveTexture(texture);

  Vertex a{3, 2}, b{30, 9}, c{8, 25};
  a.shade = 10, b.shade = 250, c.shade = 90;
  a.u = 0, a.v = 0, b.u = 200, b.v = 30, c.u = 40, c.v = 220;
  for (bool textured : {false, true}) {
    for (const Point &shift : {Point{-6, 0}, Point{0, -5}, Point{-7, -4}, Point{-20, -15}}) {
      Canvas whole(40, 40), part(40, 40);
      const auto draw = [&](const Vertex &p, const Vertex &q, const Vertex &r, const ZVL_Bitmap &dst) {
        if (textured) {
          ZVL_DrawTriangleTextured(p, q, r, dst);
        } else {
          ZVL_DrawTriangleShaded(p, q, r, dst);
        }
      };
      draw(a, b, c, whole.b);
      Vertex pa = a, pb = b, pc = c;
      for (Vertex *v : {&pa, &pb, &pc}) v->x += shift.first, v->y += shift.second;
      draw(pa, pb, pc, part.b);
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
          const int sx = x - shift.first, sy = y - shift.second;
          if (sx < 40 && sy < 40) {
            ASSERT_EQ(part.raw(x, y), whole.raw(sx, sy)) << textured << " " << x << "," << y;
          }
        }
    }
  }
}

TEST_P(PrimitivesTest, TexturedTriangleMapsTexelsAndNeedsAFullTexture) {
  std::vector<uint32_t> texels(65536);
  std::vector<uint16_t> texels16(65536);
  for (int i = 0; i < 65536; ++i) {
    texels[i] = 0xAB000000u | static_cast<uint32_t>(i);
    texels16[i] = static_cast<uint16_t>(i & 0x7FFF);
  }
  void *store = is16() ? static_cast<void *>(texels16.data()) : static_cast<void *>(texels.data());
  ZVL_SetPrimitiveTexture(ZVL_Bitmap{256, 256, is16() ? 131072 : 262144, 65536, store});

  // u and v follow x and y one texel per pixel.
  Vertex a{0, 0}, b{20, 0}, c{0, 20};
  a.u = 0, a.v = 0, b.u = 20, b.v = 0, c.u = 0, c.v = 20;
  Canvas d(24, 24);
  ZVL_DrawTriangleTextured(a, b, c, d.b);
  const Points drawn = d.changed();
  EXPECT_FALSE(drawn.empty());
  EXPECT_FALSE(drawn.count({0, 20}));  // the bottom row is left out
  for (const Point &p : drawn) {
    const uint32_t texel = static_cast<uint32_t>(p.second * 256 + p.first);
    EXPECT_EQ(d.raw(p.first, p.second), is16() ? (texel & 0x7FFF) : (0xAB000000u | texel));
  }
  for (int y = 0; y < 20; ++y) EXPECT_TRUE(drawn.count({0, y}) && drawn.count({19 - y, y})) << y;

  // A texture smaller than 256 x 256 would be read past its end: nothing is drawn.
  ZVL_SetPrimitiveTexture(ZVL_Bitmap{16, 16, is16() ? 512 : 1024, 256, store});
  Canvas small(24, 24);
  ZVL_DrawTriangleTextured(a, b, c, small.b);
  EXPECT_TRUE(small.changed().empty());
  ZVL_SetPrimitiveTexture(ZVL_Bitmap{});
  ZVL_DrawTriangleTextured(a, b, c, small.b);
  EXPECT_TRUE(small.changed().empty());
}

TEST(PrimitiveSettings, StoredAsGiven) {
  ZVL_primitives_reset();
  ZVL_SetPrimitiveOpacity(0x1234);
  EXPECT_EQ(zvl_primitives.ZVL_opacity, 0x34);
  int first = 0, second = 0;
  ZVL_SetPrimitiveDualTexture(ZVL_Bitmap{1, 1, 4, 1, &first}, ZVL_Bitmap{2, 2, 16, 4, &second});
  EXPECT_EQ(zvl_primitives.ZVL_texture1.data, &second);
  EXPECT_EQ(zvl_primitives.ZVL_texture2.data, nullptr);
  ZVL_primitives_reset();
  EXPECT_EQ(zvl_primitives.ZVL_texture1.data, nullptr);
  EXPECT_EQ(zvl_primitives.ZVL_opacity, 0);
}

TEST(PerspectiveSpan, SamplesEvery16thPixelAndWraps) {
  std::vector<uint32_t> texture(65536);
  for (int i = 0; i < 65536; ++i) texture[i] = static_cast<uint32_t>(i);
  const auto texel = [](int u, int v) { return static_cast<uint32_t>((v & 255) * 256 + (u & 255)); };

  // Constant z: an affine walk. u / z goes 0, 1, 2 ... and wraps at 256; v / z is 3.
  std::vector<uint32_t> span(300, 0xDEADBEEF);
  persptextfill_c(span.data(), texture.data(), 290, 0.0f, 6.0f, 2.0f, 2.0f, 0.0f, 0.0f);
  for (int i = 0; i < 290; ++i) ASSERT_EQ(span[i], texel(i, 3)) << i;
  EXPECT_EQ(span[290], 0xDEADBEEFu);

  // Growing z: exact at pixels 0, 16, 32 and the end, in between on the straight line.
  std::vector<uint32_t> persp(40, 0);
  persptextfill_c(persp.data(), texture.data(), 40, 0.0f, 0.0f, 1.0f, 4.0f, 0.0f, 0.05f);
  for (int i : {0, 16, 32}) EXPECT_EQ(persp[i], texel(static_cast<int>(4.0 * i / (1.0 + 0.05 * i)), 0)) << i;
  for (int i = 1; i < 40; ++i) EXPECT_GE(persp[i], persp[i - 1]);
  // z = 0 or a null destination are no faults.
  persptextfill_c(persp.data(), texture.data(), 4, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(persp[0], texel(0, 0));
  persptextfill_c(nullptr, texture.data(), 4, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
}

}  // namespace
