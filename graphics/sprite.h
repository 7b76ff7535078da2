// Sprites: small images with transparency cut from bitmaps. Pixels of the transparent key colour
// (red > 240, green < 16, blue > 240) become transparent (stored 0); every other pixel is stored
// so that it tests opaque: a 16-bit pixel is never 0 (black is stored as 1), a 32-bit pixel has a
// non-zero top byte. Sprites are drawn clipped: plain, mirrored, blended, scaled, zoomed or as a
// stereo pair.
#pragma once

#include <cstdint>

#include "graphics/bitmap.h"

struct ZVL_Sprite {
  int32_t width = 0;
  int32_t height = 0;
  void *data = nullptr;  // rows top to bottom, pitch `width` pixels of the current depth, or null
};

// 1 when the colour (0xRRGGBB, top byte ignored) is the transparent key colour.
int ZVL_CheckSpriteTransparency(uint32_t colour);
// 1 when the two rectangles overlap; rectangles that only touch do not.
int ZVL_CheckSpriteCollision(int32_t x1, int32_t y1, int32_t w1, int32_t h1, int32_t x2,
                             int32_t y2, int32_t w2, int32_t h2);

// Cut a w x h sprite at (x, y) of src: as it is, with every channel halved, or tinted by a colour
// (each channel multiplied by the colour's, / 256). A region that does not lie inside src gives
// a sprite of that size that is wholly transparent.
void ZVL_GetSprite(int32_t x, int32_t y, int32_t w, int32_t h, ZVL_Bitmap src, ZVL_Sprite *out);
void ZVL_GetDarkSprite(int32_t x, int32_t y, int32_t w, int32_t h, ZVL_Bitmap src,
                       ZVL_Sprite *out);
void ZVL_GetColorSprite(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                        ZVL_Bitmap src, ZVL_Sprite *out);

// A sprite from a whole image file; left empty (no storage) when the file does not load.
void ZVL_LoadSprite(const char *name, ZVL_Sprite *out);
// A w x h sprite, all transparent.
void ZVL_CreateSprite(int32_t w, int32_t h, ZVL_Sprite *out);
void ZVL_ClearSprite(ZVL_Sprite sprite);
// A copy of src with every pixel and-ed with the colour (converted in 16-bit mode). A 32-bit mask
// without a top byte makes every pixel transparent.
void CreateMaskedSprite(ZVL_Sprite src, ZVL_Sprite *out, uint32_t colour);
// A bitmap record sharing the sprite's storage (not to be deleted on its own).
ZVL_Bitmap ZVL_GetBitmapFromSprite(ZVL_Sprite sprite);
void ZVL_DeleteSprite(ZVL_Sprite *sprite);

// The plain, mirrored and blended forms stop the program when the sprite has no storage.
void ZVL_DrawSprite(int32_t x, int32_t y, ZVL_Sprite sprite, ZVL_Bitmap dst);
// Flipped left to right.
void ZVL_DrawMirroredSprite(int32_t x, int32_t y, ZVL_Sprite sprite, ZVL_Bitmap dst);
// Where the sprite is opaque: 0 sprite, 1 average, 2 saturated sum, 3 product, 4 3/4 dst +
// 1/4 sprite, 5 1/4 dst + 3/4 sprite; other modes draw nothing.
void ZVL_DrawBlendSprite(int32_t x, int32_t y, ZVL_Sprite sprite, ZVL_Bitmap dst, uint8_t mode);
// Scaled to w x h (sizes <= 0 count as 1), nearest pixel.
void ZVL_DrawScaledSprite(int32_t x, int32_t y, int32_t w, int32_t h, ZVL_Sprite sprite,
                          ZVL_Bitmap dst);
// Scaled by zoom percent (integer division).
void ZVL_DrawZoomedSprite(int32_t x, int32_t y, int32_t zoom, ZVL_Sprite sprite, ZVL_Bitmap dst);
// Zoomed by z + 100 percent, shifted by (z - 100) >> 4 pixels left in the left view and right in
// the right view.
void ZVL_DrawSprite3D(int32_t x, int32_t y, int32_t z, ZVL_Sprite sprite, ZVL_Bitmap left,
                      ZVL_Bitmap right);
