// Drawing primitives: pixels, lines, Bezier curves, boxes, circles, the three triangle fillers and
// the perspective-correct texture span. Every primitive chooses its 16- or 32-bit path once per
// call and stores pixels directly (clipped exactly as a pixel-by-pixel ZVL_DrawPixel would be);
// rows of filled shapes go to the span fills of the blitters.
//
// Coordinates are widened to 64 bits inside, so shapes far outside the bitmap or with extreme
// sizes neither overflow nor wrap round onto it.
#include "graphics/primitives.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "graphics/blitters.h"

ZVL_PrimitiveState zvl_primitives;

namespace {

bool is16bit() { return (ZVL_video.flags & ZVL_VIDEO_16BIT) != 0; }

// The quarter circle, each step rounded to a 32-bit float as the table is defined.
std::array<int32_t, 1024> make_circletab() {
  std::array<int32_t, 1024> tab{};
  for (int i = 0; i < 1024; ++i) {
    const float f = static_cast<float>(i) / 1024.0f;
    const float square = f * f;
    const float rest = 1.0f - square;
    const float root = std::sqrt(rest);
    const float value = 65536.0f * root;
    tab[i] = static_cast<int32_t>(value);
  }
  return tab;
}

// The circle walk runs one step past the last drawn point; an index past the table is the end
// of the quarter circle, whose height there is 0.
int64_t circle_height(int64_t index) {
  return index >= 0 && index < 1024 ? ZVL_circletab[static_cast<size_t>(index)] : 0;
}

// One colour stored into one bitmap in the depth chosen once for the call.
struct Plotter {
  ZVL_Bitmap dst;
  bool sixteen;
  uint16_t pixel16;
  uint32_t pixel32;

  Plotter(const ZVL_Bitmap &bitmap, uint32_t colour)
      : dst(bitmap),
        sixteen(is16bit()),
        pixel16(sixteen ? CoreBlit_color24to16(colour) : 0),
        pixel32(colour) {}

  bool inside(int64_t x, int64_t y) const {
    return dst.data != nullptr && x >= 0 && y >= 0 && x < dst.width && y < dst.height;
  }

  void plot(int64_t x, int64_t y) const {
    if (!inside(x, y)) return;
    const int64_t at = y * dst.width + x;
    if (sixteen) {
      static_cast<uint16_t *>(dst.data)[at] = pixel16;
    } else {
      static_cast<uint32_t *>(dst.data)[at] = pixel32;
    }
  }

  // Columns x1 .. x2 of row y, already known to lie inside the bitmap.
  void span(int64_t x1, int64_t x2, int64_t y, uint32_t colour) const {
    const int64_t at = y * dst.width + x1;
    const auto count = static_cast<int32_t>(x2 - x1 + 1);
    if (sixteen) {
      CoreBlit_BlitFill16(static_cast<uint16_t *>(dst.data) + at, count, colour);
    } else {
      CoreBlit_BlitFill32(static_cast<uint32_t *>(dst.data) + at, count, colour);
    }
  }
};

// Bresenham from (x1, y1) to (x2, y2), both ends drawn. Straight horizontal and vertical lines
// are clipped first, which leaves their pictures unchanged and keeps huge boxes cheap.
void line(const Plotter &p, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  if (p.dst.data == nullptr) return;
  const int64_t dx = x2 > x1 ? x2 - x1 : x1 - x2;
  const int64_t dy = y2 > y1 ? y2 - y1 : y1 - y2;
  const int64_t sx = x1 > x2 ? -1 : 1;
  const int64_t sy = y1 > y2 ? -1 : 1;
  if (dy == 0) {
    if (y1 < 0 || y1 >= p.dst.height) return;
    const int64_t lo = std::max<int64_t>(std::min(x1, x2), 0);
    const int64_t hi = std::min<int64_t>(std::max(x1, x2), p.dst.width - 1);
    for (int64_t x = lo; x <= hi; ++x) p.plot(x, y1);
    return;
  }
  if (dx == 0) {
    if (x1 < 0 || x1 >= p.dst.width) return;
    const int64_t lo = std::max<int64_t>(std::min(y1, y2), 0);
    const int64_t hi = std::min<int64_t>(std::max(y1, y2), p.dst.height - 1);
    for (int64_t y = lo; y <= hi; ++y) p.plot(x1, y);
    return;
  }
  // The walk starts at the first step whose major coordinate lies inside the bitmap and ends at
  // the last: the other steps could draw nothing. After k steps the minor coordinate has moved
  // floor((2 minor k + major) / (2 major)) times, which puts the walk where it would have been.
  const bool xmajor = dx >= dy;
  const int64_t major = xmajor ? dx : dy, minor = xmajor ? dy : dx;
  const int64_t start = xmajor ? x1 : y1, smajor = xmajor ? sx : sy;
  const int64_t limit = (xmajor ? p.dst.width : p.dst.height) - 1;
  int64_t first = 0, last = major;
  if (smajor > 0) {
    first = std::max<int64_t>(first, -start);
    last = std::min<int64_t>(last, limit - start);
  } else {
    first = std::max<int64_t>(first, start - limit);
    last = std::min<int64_t>(last, start);
  }
  if (first > last) return;
  const auto moves = static_cast<int64_t>((static_cast<__int128>(2 * minor) * first + major) /
                                          (2 * static_cast<__int128>(major)));
  int64_t d = static_cast<int64_t>(2 * minor - major + static_cast<__int128>(2 * minor) * first -
                                   static_cast<__int128>(2 * major) * moves);
  int64_t x = x1 + (xmajor ? sx * first : sx * moves);
  int64_t y = y1 + (xmajor ? sy * moves : sy * first);
  for (int64_t n = first; n <= last; ++n) {
    p.plot(x, y);
    if (d < 0) {
      d += 2 * minor;
    } else {
      d += 2 * (minor - major);
      if (xmajor) {
        y += sy;
      } else {
        x += sx;
      }
    }
    if (xmajor) {
      x += sx;
    } else {
      y += sy;
    }
  }
}

// Row y from x1 to x2, clipped; nothing unless x2 > x1 after clipping.
void hline(const Plotter &p, int64_t x1, int64_t x2, int64_t y, uint32_t colour) {
  if (p.dst.data == nullptr || y < 0 || y >= p.dst.height) return;
  x1 = std::max<int64_t>(x1, 0);
  x2 = std::min<int64_t>(x2, p.dst.width - 1);
  if (x2 > x1) p.span(x1, x2, y, colour);
}

// ---- triangles --------------------------------------------------------------------------------

// The triangle's corners sorted top first, and the two sides at any row. x positions are 16.16;
// each side also carries up to two interpolated values (shade, or u and v) in fixed point.
struct TriangleWalk {
  struct Corner {
    int64_t x, y;
    int64_t value[2];
  };
  Corner top, mid, bot;
  int64_t longstep, upperstep, lowerstep;     // x per row
  int64_t longval[2], upperval[2], lowerval[2];  // values per row

  struct Side {
    int64_t x;  // 16.16
    int64_t value[2];
  };

  static int64_t per_row(int64_t difference, int64_t height) {
    return height > 0 ? difference / height : 0;
  }

  TriangleWalk(Vertex a, Vertex b, Vertex c, int nvalues, int fraction) {
    if (a.y > b.y) std::swap(a, b);
    if (a.y > c.y) std::swap(a, c);
    if (b.y > c.y) std::swap(b, c);
    // Two corners on the top row: the left one is the top corner.
    if (a.y == b.y && b.x < a.x) std::swap(a, b);
    const auto corner = [&](const Vertex &v) {
      Corner k{v.x, v.y, {0, 0}};
      if (nvalues == 1) k.value[0] = static_cast<int64_t>(v.shade & 0xFF) << fraction;
      if (nvalues == 2) {
        k.value[0] = static_cast<int64_t>(v.u & 0xFF) << fraction;
        k.value[1] = static_cast<int64_t>(v.v & 0xFF) << fraction;
      }
      return k;
    };
    top = corner(a);
    mid = corner(b);
    bot = corner(c);
    longstep = per_row((bot.x - top.x) * 65536, bot.y - top.y);
    upperstep = per_row((mid.x - top.x) * 65536, mid.y - top.y);
    lowerstep = per_row((bot.x - mid.x) * 65536, bot.y - mid.y);
    for (int i = 0; i < 2; ++i) {
      longval[i] = per_row(bot.value[i] - top.value[i], bot.y - top.y);
      upperval[i] = per_row(mid.value[i] - top.value[i], mid.y - top.y);
      lowerval[i] = per_row(bot.value[i] - mid.value[i], bot.y - mid.y);
    }
  }

  // The long side (top to bottom corner) on row y.
  Side long_side(int64_t y) const {
    const int64_t k = y - top.y;
    return {top.x * 65536 + k * longstep,
            {top.value[0] + k * longval[0], top.value[1] + k * longval[1]}};
  }

  // The short side: along the upper edge down to the middle row, then set to the middle corner
  // and stepped along the lower edge after each later row. With no upper edge (a flat top) it
  // starts at the middle corner, so the top row runs between the two top corners.
  Side short_side(int64_t y) const {
    if (y <= mid.y) {
      if (mid.y == top.y) return {mid.x * 65536, {mid.value[0], mid.value[1]}};
      const int64_t k = y - top.y;
      return {top.x * 65536 + k * upperstep,
              {top.value[0] + k * upperval[0], top.value[1] + k * upperval[1]}};
    }
    const int64_t k = y - mid.y - 1;
    return {mid.x * 65536 + k * lowerstep,
            {mid.value[0] + k * lowerval[0], mid.value[1] + k * lowerval[1]}};
  }

  // The change of value i per pixel across a span, taken once from the middle corner and the long
  // side on the middle row.
  int64_t across(int i) const {
    const Side l = long_side(mid.y);
    const int64_t dx = mid.x - (l.x >> 16);
    return dx != 0 ? (mid.value[i] - l.value[i]) / dx : 0;
  }

  // The rows from first to last (inclusive) that lie inside a bitmap of the given height.
  static void clip_rows(int64_t &first, int64_t &last, int32_t height) {
    first = std::max<int64_t>(first, 0);
    last = std::min<int64_t>(last, static_cast<int64_t>(height) - 1);
  }
};

// One row's span: its integer ends and the values at its left end.
struct Span {
  int64_t left, right;
  int64_t value[2];
};

Span span_on_row(const TriangleWalk &w, int64_t y) {
  const TriangleWalk::Side l = w.long_side(y);
  const TriangleWalk::Side s = w.short_side(y);
  const TriangleWalk::Side &first = s.x < l.x ? s : l;
  const TriangleWalk::Side &second = s.x < l.x ? l : s;
  return {first.x >> 16, second.x >> 16, {first.value[0], first.value[1]}};
}

// A bitmap that can serve as the 256 x 256 texture in the current depth.
bool texture_ok(const ZVL_Bitmap &t, bool sixteen) {
  return t.data != nullptr && t.numpixels >= 65536 &&
         static_cast<int64_t>(t.size) >= 65536 * (sixteen ? 2 : 4);
}

// A texel position of the perspective span in 16.16, kept far inside the 64-bit range; only its
// low 8 integer bits select the texel.
int64_t persp_position(float numerator, float z) {
  if (z == 0.0f) return 0;
  const double t = static_cast<double>(numerator) / static_cast<double>(z);
  if (!std::isfinite(t)) return 0;
  return static_cast<int64_t>(std::clamp(t, -1.0e9, 1.0e9) * 65536.0);
}

}  // namespace

const std::array<int32_t, 1024> ZVL_circletab = make_circletab();

void ZVL_DrawPixel(int32_t x, int32_t y, uint32_t colour, ZVL_Bitmap dst) {
  Plotter(dst, colour).plot(x, y);
}

uint32_t ZVL_GetPixel(int32_t x, int32_t y, ZVL_Bitmap src) {
  if (src.data == nullptr || x < 0 || y < 0 || x >= src.width || y >= src.height) return 0;
  const int64_t at = static_cast<int64_t>(y) * src.width + x;
  if (is16bit()) return CoreBlit_color16to24(static_cast<const uint16_t *>(src.data)[at]);
  return static_cast<const uint32_t *>(src.data)[at];
}

void ZVL_DrawBlendPixel(int32_t x, int32_t y, uint32_t colour, ZVL_Bitmap dst, int32_t mode) {
  if (dst.data == nullptr || x < 0 || y < 0 || x >= dst.width || y >= dst.height) return;
  if (mode < 0 || mode > 2) return;
  const int64_t at = static_cast<int64_t>(y) * dst.width + x;
  if (is16bit()) {
    uint16_t &pixel = static_cast<uint16_t *>(dst.data)[at];
    const uint32_t c = CoreBlit_color24to16(colour);
    const uint32_t old = pixel;
    const uint32_t masks[3] = {static_cast<uint32_t>(coreblit_redmask),
                               static_cast<uint32_t>(coreblit_greenmask),
                               static_cast<uint32_t>(coreblit_bluemask)};
    const int32_t shifts[3] = {coreblit_redshift, coreblit_greenshift, coreblit_blueshift};
    uint32_t result = c;
    if (mode == 1) {
      uint32_t half = 0;
      for (int i = 0; i < 3; ++i) half |= (masks[i] - (1u << shifts[i])) & masks[i];
      result = ((old & half) + (c & half)) >> 1;
    } else if (mode == 2) {
      result = 0;
      for (uint32_t m : masks) result |= std::min((old & m) + (c & m), m);
    }
    pixel = static_cast<uint16_t>(result);
  } else {
    uint32_t &pixel = static_cast<uint32_t *>(dst.data)[at];
    const uint32_t old = pixel;
    if (mode == 0) {
      pixel = colour;
    } else if (mode == 1) {
      pixel = ((old & 0xFEFEFEFEu) + (colour & 0xFEFEFEFEu)) >> 1;
    } else {
      const uint32_t r = std::min((old & 0xFF0000u) + (colour & 0xFF0000u), 0xFF0000u);
      const uint32_t g = std::min((old & 0xFF00u) + (colour & 0xFF00u), 0xFF00u);
      const uint32_t b = std::min((old & 0xFFu) + (colour & 0xFFu), 0xFFu);
      pixel = r | g | b;
    }
  }
}

void ZVL_DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                  ZVL_Bitmap dst) {
  line(Plotter(dst, colour), x1, y1, x2, y2);
}

void ZVL_DrawHLine(int32_t x1, int32_t x2, int32_t y, uint32_t colour, ZVL_Bitmap dst) {
  hline(Plotter(dst, colour), x1, x2, y, colour);
}

void ZVL_DrawVLine(int32_t x, int32_t y1, int32_t y2, uint32_t colour, ZVL_Bitmap dst) {
  if (dst.data == nullptr || x < 0 || x >= dst.width || !(y2 > y1)) return;
  const Plotter p(dst, colour);
  const int64_t lo = std::max<int64_t>(y1, 0);
  const int64_t hi = std::min<int64_t>(y2, static_cast<int64_t>(dst.height) - 1);
  for (int64_t y = lo; y <= hi; ++y) p.plot(x, y);
}

void ZVL_DrawBezier(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    int32_t x3, int32_t y3, int32_t segments, uint32_t colour, ZVL_Bitmap dst) {
  const Plotter p(dst, colour);
  segments = std::clamp(segments, 1, 64);
  const int64_t step = 64 / segments;
  const int64_t ax = int64_t{x3} - 3 * int64_t{x2} + 3 * int64_t{x1} - x0;
  const int64_t bx = 3 * int64_t{x0} - 6 * int64_t{x1} + 3 * int64_t{x2};
  const int64_t cx = 3 * (int64_t{x1} - x0);
  const int64_t ay = int64_t{y3} - 3 * int64_t{y2} + 3 * int64_t{y1} - y0;
  const int64_t by = 3 * int64_t{y0} - 6 * int64_t{y1} + 3 * int64_t{y2};
  const int64_t cy = 3 * (int64_t{y1} - y0);
  // t runs over 0 .. 256 (8 fraction bits); Horner's rule with a shift after each product.
  const auto at = [](int64_t a, int64_t b, int64_t c, int64_t origin, int64_t t) {
    return ((((((a * t) >> 8) + b) * t >> 8) + c) * t >> 8) + origin;
  };
  int64_t px = x0, py = y0;
  for (int64_t t = step; t <= 256; t += step) {
    const int64_t nx = at(ax, bx, cx, x0, t);
    const int64_t ny = at(ay, by, cy, y0, t);
    line(p, px, py, nx, ny);
    px = nx;
    py = ny;
  }
}

void ZVL_DrawBox(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, ZVL_Bitmap dst) {
  const int64_t xa = x, xb = int64_t{x} + w, ya = y, yb = int64_t{y} + h;
  const int64_t x1 = std::min(xa, xb), x2 = std::max(xa, xb);
  const int64_t y1 = std::min(ya, yb), y2 = std::max(ya, yb);
  if (x2 < 0 || y2 < 0 || x1 >= dst.width || y1 >= dst.height) return;
  const Plotter p(dst, colour);
  line(p, x1, y1, x2 - 1, y1);
  line(p, x1, y2 - 1, x2 - 1, y2 - 1);
  line(p, x1, y1, x1, y2 - 1);
  line(p, x2 - 1, y1, x2 - 1, y2 - 1);
}

void ZVL_DrawFilledBox(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                       ZVL_Bitmap dst) {
  if (dst.data == nullptr || w <= 0 || h <= 0) return;
  const int64_t left = std::max<int64_t>(x, 0);
  const int64_t top = std::max<int64_t>(y, 0);
  const int64_t right = std::min<int64_t>(int64_t{x} + w, dst.width);    // exclusive
  const int64_t bottom = std::min<int64_t>(int64_t{y} + h, dst.height);  // exclusive
  if (right <= left || bottom <= top) return;
  const Plotter p(dst, colour);
  for (int64_t row = top; row < bottom; ++row) p.span(left, right - 1, row, colour);
}

void ZVL_DrawCircle(int32_t cx, int32_t cy, int32_t r, uint32_t colour, ZVL_Bitmap dst) {
  const Plotter p(dst, colour);
  if (dst.data == nullptr) return;
  const int64_t radius = std::llabs(int64_t{r});
  if (radius == 0) {
    p.plot(cx, cy);
    return;
  }
  const int64_t step = 65536 / radius;
  int64_t i = 0, a = 0, j = radius - 1;
  do {
    p.plot(cx + i, cy + j);
    p.plot(cx - i, cy + j);
    p.plot(cx + i, cy - j);
    p.plot(cx - i, cy - j);
    p.plot(cx + j, cy + i);
    p.plot(cx - j, cy + i);
    p.plot(cx + j, cy - i);
    p.plot(cx - j, cy - i);
    ++i;
    a += step;
    j = (radius * circle_height(a >> 6)) >> 16;
  } while (i <= j);
}

void ZVL_DrawFilledCircle(int32_t cx, int32_t cy, int32_t r, uint32_t colour, ZVL_Bitmap dst) {
  const Plotter p(dst, colour);
  if (dst.data == nullptr) return;
  const int64_t radius = std::llabs(int64_t{r});
  if (radius <= 1) {
    p.plot(cx, cy);
    return;
  }
  if (radius <= 3) {
    p.plot(cx, cy);
    p.plot(int64_t{cx} + 1, cy);
    p.plot(cx, int64_t{cy} + 1);
    p.plot(int64_t{cx} + 1, int64_t{cy} + 1);
    return;
  }
  const int64_t step = 65536 / radius;
  int64_t i = 0, a = 0, j = radius;
  do {
    hline(p, cx - i, cx + i, cy + j, colour);
    hline(p, cx - i, cx + i, cy - j, colour);
    hline(p, cx - j, cx + j, cy + i, colour);
    hline(p, cx - j, cx + j, cy - i, colour);
    ++i;
    a += step;
    j = (radius * circle_height(a >> 6)) >> 16;
  } while (i <= j);
}

void ZVL_DrawTriangleWireframe(Vertex a, Vertex b, Vertex c, uint32_t colour, ZVL_Bitmap dst) {
  ZVL_DrawLine(a.x, a.y, b.x, b.y, colour, dst);
  ZVL_DrawLine(b.x, b.y, c.x, c.y, colour, dst);
  ZVL_DrawLine(c.x, c.y, a.x, a.y, colour, dst);
}

void ZVL_DrawTriangle(Vertex a, Vertex b, Vertex c, uint32_t colour, ZVL_Bitmap dst) {
  if (dst.data == nullptr) return;
  const Plotter p(dst, colour);
  const TriangleWalk w(a, b, c, 0, 0);
  const auto fill = [&](int64_t left, int64_t right, int64_t y) {
    left = std::max<int64_t>(left, 0);
    right = std::min<int64_t>(right, static_cast<int64_t>(dst.width) - 1);
    if (right >= left) p.span(left, right, y, colour);
  };
  if (w.top.y == w.bot.y) {
    // All corners on one row: the row from the leftmost to the rightmost corner.
    if (w.top.y >= 0 && w.top.y < dst.height) {
      fill(std::min({w.top.x, w.mid.x, w.bot.x}), std::max({w.top.x, w.mid.x, w.bot.x}),
           w.top.y);
    }
    return;
  }
  int64_t first = w.top.y, last = w.bot.y;
  TriangleWalk::clip_rows(first, last, dst.height);
  for (int64_t y = first; y <= last; ++y) {
    const Span s = span_on_row(w, y);
    fill(s.left, s.right, y);
  }
}

void ZVL_DrawTriangleShaded(Vertex a, Vertex b, Vertex c, ZVL_Bitmap dst) {
  if (dst.data == nullptr) return;
  const bool sixteen = is16bit();
  const TriangleWalk w(a, b, c, 1, 16);
  const int64_t dshade = w.across(0);
  int64_t first = w.top.y, last = w.bot.y - 1;  // the bottom row is not drawn
  TriangleWalk::clip_rows(first, last, dst.height);
  for (int64_t y = first; y <= last; ++y) {
    const Span s = span_on_row(w, y);
    int64_t left = s.left, shade = s.value[0];
    if (left < 0) {
      shade += -left * dshade;
      left = 0;
    }
    const int64_t end = std::min<int64_t>(s.right, dst.width);  // the right end is not drawn
    if (end <= left) continue;
    const int64_t at = y * dst.width + left;
    const auto count = static_cast<int32_t>(end - left);
    if (sixteen) {
      CoreBlit_BlitFillShade16(static_cast<uint16_t *>(dst.data) + at, count,
                               static_cast<int32_t>(shade), static_cast<int32_t>(dshade));
    } else {
      CoreBlit_BlitFillShade32(static_cast<uint32_t *>(dst.data) + at, count,
                               static_cast<int32_t>(shade), static_cast<int32_t>(dshade));
    }
  }
}

void ZVL_DrawTriangleTextured(Vertex a, Vertex b, Vertex c, ZVL_Bitmap dst) {
  const bool sixteen = is16bit();
  const ZVL_Bitmap &texture = zvl_primitives.ZVL_texture1;
  if (dst.data == nullptr || !texture_ok(texture, sixteen)) return;
  const TriangleWalk w(a, b, c, 2, 8);
  const int64_t du = w.across(0), dv = w.across(1);
  int64_t first = w.top.y, last = w.bot.y - 1;  // the bottom row is not drawn
  TriangleWalk::clip_rows(first, last, dst.height);
  for (int64_t y = first; y <= last; ++y) {
    const Span s = span_on_row(w, y);
    int64_t left = s.left, u = s.value[0], v = s.value[1];
    if (left < 0) {
      u += -left * du;
      v += -left * dv;
      left = 0;
    }
    const int64_t right = std::min<int64_t>(s.right, static_cast<int64_t>(dst.width) - 1);
    if (right < left) continue;
    const int64_t at = y * dst.width + left;
    const auto count = static_cast<int32_t>(right - left + 1);
    if (sixteen) {
      CoreBlit_BlitFillTexture16(static_cast<uint16_t *>(dst.data) + at,
                                 static_cast<const uint16_t *>(texture.data), count,
                                 static_cast<int32_t>(u), static_cast<int32_t>(v),
                                 static_cast<int32_t>(du), static_cast<int32_t>(dv));
    } else {
      CoreBlit_BlitFillTexture32(static_cast<uint32_t *>(dst.data) + at,
                                 static_cast<const uint32_t *>(texture.data), count,
                                 static_cast<int32_t>(u), static_cast<int32_t>(v),
                                 static_cast<int32_t>(du), static_cast<int32_t>(dv));
    }
  }
}

void ZVL_SetPrimitiveOpacity(int32_t value) {
  zvl_primitives.ZVL_opacity = static_cast<uint8_t>(value & 0xFF);
}

void ZVL_SetPrimitiveTexture(ZVL_Bitmap texture) { zvl_primitives.ZVL_texture1 = texture; }

void ZVL_SetPrimitiveDualTexture(ZVL_Bitmap texture1, ZVL_Bitmap texture2) {
  (void)texture1;
  zvl_primitives.ZVL_texture1 = texture2;
}

void persptextfill_c(uint32_t *dst, const uint32_t *texture, int32_t count, float u, float v,
                     float z, float du, float dv, float dz) {
  if (dst == nullptr || texture == nullptr || count <= 0) return;
  int64_t su = persp_position(u, z), sv = persp_position(v, z);
  for (int32_t done = 0; done < count;) {
    const int32_t run = std::min(16, count - done);
    u += du * static_cast<float>(run);
    v += dv * static_cast<float>(run);
    z += dz * static_cast<float>(run);
    const int64_t eu = persp_position(u, z), ev = persp_position(v, z);
    const int64_t stepu = (eu - su) / run, stepv = (ev - sv) / run;
    for (int32_t k = 0; k < run; ++k) {
      const int64_t column = (su >> 16) & 0xFF, row = (sv >> 16) & 0xFF;
      dst[done + k] = texture[row * 256 + column];
      su += stepu;
      sv += stepv;
    }
    su = eu;
    sv = ev;
    done += run;
  }
}

void ZVL_primitives_reset() { zvl_primitives = ZVL_PrimitiveState{}; }
