// Rotated drawing: bitmaps and sprites turned by whole degrees and scaled, about their centre or
// about a pivot. Positive angles turn the picture clockwise on the screen; zoom 128 is the natural
// size, 256 twice it. Bitmaps are drawn opaque, sprites with their transparency.
#pragma once

#include <array>
#include <cstdint>

#include "graphics/bitmap.h"
#include "graphics/sprite.h"

// Entry i (0 .. 449) is -sin(i degrees) * 32767 truncated towards zero; entry a + 90 is -cos(a).
// The two tables are identical.
extern const std::array<int32_t, 450> bitmaprotate_sincos;
extern const std::array<int32_t, 450> spriterotate_sincos;

// About the bitmap's centre, drawn where the unrotated bitmap would be centred. The bitmap forms
// report "bitmap has no data" and draw nothing when either bitmap lacks storage.
void ZVL_DrawRotatedBitmap(int32_t x, int32_t y, ZVL_Bitmap src, ZVL_Bitmap dst, int32_t angle);
void ZVL_DrawRotatedBitmapZoom(int32_t x, int32_t y, ZVL_Bitmap src, ZVL_Bitmap dst,
                               int32_t angle, int32_t zoom);
// About the pivot (cx, cy) of the source, which lands where the unrotated centre would be.
void ZVL_DrawRotatedBitmapXY(int32_t x, int32_t y, ZVL_Bitmap src, ZVL_Bitmap dst, int32_t angle,
                             int32_t zoom, int32_t cx, int32_t cy);
// The sprite forms stop the program when the sprite has no storage.
void ZVL_DrawRotatedSprite(int32_t x, int32_t y, ZVL_Sprite sprite, ZVL_Bitmap dst, int32_t angle);
void ZVL_DrawRotatedSpriteZoom(int32_t x, int32_t y, ZVL_Sprite sprite, ZVL_Bitmap dst,
                               int32_t angle, int32_t zoom);
// About the pivot (cx, cy) of the sprite, which stays where it would be drawn unrotated.
void ZVL_DrawRotatedSpriteXY(int32_t x, int32_t y, ZVL_Sprite sprite, ZVL_Bitmap dst,
                             int32_t angle, int32_t zoom, int32_t cx, int32_t cy);

// Workers of one pixel depth; each asserts that its source has storage.
void DrawRotatedBitmap16(int32_t x, int32_t y, ZVL_Bitmap src, ZVL_Bitmap dst, int32_t angle,
                         int32_t zoom);
void DrawRotatedBitmap32(int32_t x, int32_t y, ZVL_Bitmap src, ZVL_Bitmap dst, int32_t angle,
                         int32_t zoom);
void DrawRotatedBitmapXY16(int32_t x, int32_t y, ZVL_Bitmap src, ZVL_Bitmap dst, int32_t angle,
                           int32_t zoom, int32_t cx, int32_t cy);
void DrawRotatedBitmapXY32(int32_t x, int32_t y, ZVL_Bitmap src, ZVL_Bitmap dst, int32_t angle,
                           int32_t zoom, int32_t cx, int32_t cy);
void DrawRotatedSprite16(int32_t x, int32_t y, ZVL_Sprite src, ZVL_Bitmap dst, int32_t angle,
                         int32_t zoom);
void DrawRotatedSprite32(int32_t x, int32_t y, ZVL_Sprite src, ZVL_Bitmap dst, int32_t angle,
                         int32_t zoom);
void DrawRotatedSpriteXY16(int32_t x, int32_t y, ZVL_Sprite src, ZVL_Bitmap dst, int32_t angle,
                           int32_t zoom, int32_t cx, int32_t cy);
void DrawRotatedSpriteXY32(int32_t x, int32_t y, ZVL_Sprite src, ZVL_Bitmap dst, int32_t angle,
                           int32_t zoom, int32_t cx, int32_t cy);
