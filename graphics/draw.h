// Drawing one bitmap into another at a position: plain copy, blended with the destination,
// filtered, scaled (nearest pixel or bilinear), zoomed, doubled with a 2x scaler, and the stereo
// picture built from a left and a right view. Everything clips to the destination and hands each
// visible row to one span blitter.
#pragma once

#include <cstdint>

#include "graphics/bitmap.h"

// The visible part of a w x h rectangle placed at (x, y) on a dw x dh destination.
struct ZVL_Clip {
  int32_t dstx, dsty;  // first destination pixel drawn
  int32_t srcx, srcy;  // offset into the placed rectangle of that pixel (unscaled source pixel)
  int32_t cols, rows;  // visible span length and number of visible rows
};

// Clips a w x h rectangle at (x, y) against a dw x dh destination. Returns 1 and fills *clip when
// some of it is visible (-h < y < dh and -w < x < dw), 0 otherwise. Shared by every positioned
// drawing operation (bitmaps and sprites).
int ZVL_ClipRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t dw, int32_t dh,
                 ZVL_Clip *clip);

// Front operations: report "bitmap has no data" and draw nothing when either bitmap lacks
// storage, then run the 16- or 32-bit worker by the pixel depth.
void ZVL_DrawBitmap(int32_t x, int32_t y, ZVL_Bitmap src, ZVL_Bitmap dst);
// mode 1 mix, 2 add, 3 multiply, 4 3/4 dst + 1/4 src, 5 3/4 src + 1/4 dst, 6 darkened src,
// 7 brightened src, anything else a plain copy.
void ZVL_DrawBlendBitmap(int32_t x, int32_t y, ZVL_Bitmap src, ZVL_Bitmap dst, uint8_t mode);
// filter 2 blur, 3 edge smoothing, anything else a plain copy.
void ZVL_DrawFilteredBitmap(int32_t x, int32_t y, ZVL_Bitmap src, ZVL_Bitmap dst, uint8_t filter);
void ZVL_DrawAntiAliasedBitmap(int32_t x, int32_t y, ZVL_Bitmap src, ZVL_Bitmap dst);
// src scaled to w x h at (x, y): filter <= 0 nearest pixel, > 0 bilinear. Sizes <= 0 count as 1.
void ZVL_DrawScaledBitmap(int32_t x, int32_t y, int32_t w, int32_t h, ZVL_Bitmap src,
                          ZVL_Bitmap dst, int32_t filter);
// Scaled by zoom percent (integer division), nearest pixel.
void ZVL_DrawZoomedBitmap(int32_t x, int32_t y, int32_t zoom, ZVL_Bitmap src, ZVL_Bitmap dst);
// src doubled into dst (2 * src.width by 2 * src.height): mode <= 1 pixel doubling,
// 2 interpolation, 3 Scale2x, 4 Scale2x with checkerboard detection, >= 5 nothing. 32-bit only:
// does nothing in 16-bit mode.
void ZVL_ScaleBitmap2x(ZVL_Bitmap src, ZVL_Bitmap dst, int32_t mode);
void ZVL_ScaleBitmap2x32(ZVL_Bitmap src, ZVL_Bitmap dst, int32_t mode);
// Stereo picture from a left and a right view: 0-3 channel mixes, 4 frame blending, 5 row
// interlace, 6 side by side. Adds 1 to the stereo frame counter on every call.
void ZVL_DrawBitmap3D(ZVL_Bitmap left, ZVL_Bitmap right, ZVL_Bitmap dst, int32_t mode);

// Workers of one pixel depth; the copy, blend and filter workers assert that src has data.
void DrawBitmap16(int32_t x, int32_t y, ZVL_Bitmap src, ZVL_Bitmap dst);
void DrawBitmap32(int32_t x, int32_t y, ZVL_Bitmap src, ZVL_Bitmap dst);
void DrawBlendBitmap16(int32_t x, int32_t y, ZVL_Bitmap src, ZVL_Bitmap dst, uint8_t mode);
void DrawBlendBitmap32(int32_t x, int32_t y, ZVL_Bitmap src, ZVL_Bitmap dst, uint8_t mode);
void DrawFilteredBitmap16(int32_t x, int32_t y, ZVL_Bitmap src, ZVL_Bitmap dst, uint8_t filter);
void DrawFilteredBitmap32(int32_t x, int32_t y, ZVL_Bitmap src, ZVL_Bitmap dst, uint8_t filter);
void DrawScaledBitmap16(int32_t x, int32_t y, int32_t w, int32_t h, ZVL_Bitmap src,
                        ZVL_Bitmap dst, int32_t filter);
void DrawScaledBitmap32(int32_t x, int32_t y, int32_t w, int32_t h, ZVL_Bitmap src,
                        ZVL_Bitmap dst, int32_t filter);

// Module state of the drawing operations.
struct ZVL_DrawState {
  uint32_t ZVL_stereoframe = 0;  // frames drawn by ZVL_DrawBitmap3D
};
extern ZVL_DrawState zvl_draw;

// Puts the drawing state back to its start-up state (tests only).
void ZVL_draw_reset();
