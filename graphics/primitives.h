// Drawing primitives: single pixels (set, read, blended), lines, Bezier curves, boxes, circles and
// triangles (wireframe, flat, grey-shaded and textured), plus the perspective-correct texture span.
// Every primitive takes its target bitmap by value as the last argument (the blended pixel takes
// its mode after it), clips to it and never writes a bitmap without pixel storage. Colours are
// 0xRRGGBB values; the pixel depth is read from ZVL_video.flags on every call.
#pragma once

#include <array>
#include <cstdint>

#include "graphics/bitmap.h"

// A triangle corner. Of u, v and shade only the low byte (0-255) is used.
struct Vertex {
  int32_t x = 0;
  int32_t y = 0;
  int32_t u = 0;  // texture column
  int32_t v = 0;  // texture row
  int32_t reserved0 = 0;
  int32_t reserved1 = 0;
  int32_t shade = 0;  // grey level
};

// Settings of the primitives. Stored for the library's callers; only the textured triangle reads
// anything here (ZVL_texture1, a 256 x 256 texel bitmap in the current depth).
struct ZVL_PrimitiveState {
  uint8_t ZVL_opacity = 0;
  ZVL_Bitmap ZVL_texture1;
  ZVL_Bitmap ZVL_texture2;
};
extern ZVL_PrimitiveState zvl_primitives;

// Quarter circle for the circle drawers: entry i = 65536 * sqrt(1 - (i / 1024)^2), evaluated in
// single precision and truncated (entry 0 is 65536, entry 1023 is 2895).
extern const std::array<int32_t, 1024> ZVL_circletab;

void ZVL_DrawPixel(int32_t x, int32_t y, uint32_t colour, ZVL_Bitmap dst);
// 0 outside the bitmap or without storage; in 16-bit mode the converted colour (top byte 0xFF),
// in 32-bit mode the stored word.
uint32_t ZVL_GetPixel(int32_t x, int32_t y, ZVL_Bitmap src);
// mode 0 stores the colour, 1 the average with the old pixel, 2 the per-channel saturated sum;
// other modes store nothing.
void ZVL_DrawBlendPixel(int32_t x, int32_t y, uint32_t colour, ZVL_Bitmap dst, int32_t mode);

// Bresenham, both end points drawn; ties (dx == dy) step along x.
void ZVL_DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                  ZVL_Bitmap dst);
// Row y from x1 to x2 (clipped); draws nothing unless x2 > x1 after clipping.
void ZVL_DrawHLine(int32_t x1, int32_t x2, int32_t y, uint32_t colour, ZVL_Bitmap dst);
// Column x from y1 to y2; draws nothing unless y2 > y1.
void ZVL_DrawVLine(int32_t x, int32_t y1, int32_t y2, uint32_t colour, ZVL_Bitmap dst);
// Cubic curve through 1-64 straight pieces (segments is clamped); t steps by 64 / segments on a
// 0-256 scale, so a count that does not divide 64 stops short of the end point.
void ZVL_DrawBezier(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    int32_t x3, int32_t y3, int32_t segments, uint32_t colour, ZVL_Bitmap dst);

// Outline of the w x h box at (x, y); a negative w or h extends it left or up.
void ZVL_DrawBox(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, ZVL_Bitmap dst);
// Columns x .. x + w - 1, rows y .. y + h - 1, clipped; a negative size draws nothing.
void ZVL_DrawFilledBox(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                       ZVL_Bitmap dst);

// Eight-way symmetric outline; the axis points lie at distance r - 1 from the centre.
void ZVL_DrawCircle(int32_t cx, int32_t cy, int32_t r, uint32_t colour, ZVL_Bitmap dst);
void ZVL_DrawFilledCircle(int32_t cx, int32_t cy, int32_t r, uint32_t colour, ZVL_Bitmap dst);

void ZVL_DrawTriangleWireframe(Vertex a, Vertex b, Vertex c, uint32_t colour, ZVL_Bitmap dst);
void ZVL_DrawTriangle(Vertex a, Vertex b, Vertex c, uint32_t colour, ZVL_Bitmap dst);
// Grey levels from the corners' shade bytes; the bottom row and each span's right end are left
// out.
void ZVL_DrawTriangleShaded(Vertex a, Vertex b, Vertex c, ZVL_Bitmap dst);
// Texels of ZVL_texture1 from the corners' u and v bytes; the bottom row is left out. Draws
// nothing unless ZVL_texture1 holds 256 x 256 texels.
void ZVL_DrawTriangleTextured(Vertex a, Vertex b, Vertex c, ZVL_Bitmap dst);

void ZVL_SetPrimitiveOpacity(int32_t value);
void ZVL_SetPrimitiveTexture(ZVL_Bitmap texture);
// The second bitmap becomes ZVL_texture1; the first is not kept.
void ZVL_SetPrimitiveDualTexture(ZVL_Bitmap texture1, ZVL_Bitmap texture2);

// Perspective-correct span over a 256 x 256 texel 32-bit texture: (u, v, z) step by (du, dv, dz)
// per pixel; the texel position (u / z, v / z), in texels, is worked out exactly at every 16th
// pixel and at the span's end and interpolated linearly in between. Positions wrap at 256.
void persptextfill_c(uint32_t *dst, const uint32_t *texture, int32_t count, float u, float v,
                     float z, float du, float dv, float dz);

// Puts the primitive settings back to their start-up state (tests only).
void ZVL_primitives_reset();
