// The library's image record, the video record whose flags choose the pixel depth, the channel
// layout and whole-bitmap operations.
#pragma once

#include <cstdint>

struct ZVL_Bitmap {
  int32_t width = 0;
  int32_t height = 0;
  int32_t size = 0;       // bytes of pixel storage
  int32_t numpixels = 0;  // width * height
  void *data = nullptr;   // pixel storage, or null
};

// Flag bits shared by ZVL_InitVideo's argument and ZVL_video.flags.
constexpr uint32_t ZVL_VIDEO_FULLSCREEN = 0x0001;
constexpr uint32_t ZVL_VIDEO_16BIT = 0x0010;
constexpr uint32_t ZVL_VIDEO_DIRECT = 0x0100;

// The video record: sixteen 32-bit fields in this order. Video start fills it; every drawing
// routine tests flags & ZVL_VIDEO_16BIT to choose its 16- or 32-bit path.
struct ZVL_VideoInfo {
  uint32_t width, height, pitch, bpp, bytesperpixel;
  uint32_t redmask, greenmask, bluemask;
  uint32_t redshift, greenshift, blueshift;
  uint32_t redbits, greenbits, bluebits;
  uint32_t flags;
  uint32_t scalemode;
};
extern ZVL_VideoInfo ZVL_video;

// Channel layout, written only by CoreBlit_Initialise.
extern int32_t coreblit_redbits, coreblit_greenbits, coreblit_bluebits;
extern int32_t coreblit_redshift, coreblit_greenshift, coreblit_blueshift;
extern int32_t coreblit_redmask, coreblit_greenmask, coreblit_bluemask;

void CoreBlit_Initialise(int32_t redbits, int32_t greenbits, int32_t bluebits, int32_t redshift,
                         int32_t greenshift, int32_t blueshift);
uint16_t CoreBlit_color24to16(uint32_t colour);
uint32_t CoreBlit_color16to24(uint32_t pixel);
int32_t abscolor(int32_t v);

void *ZVL_CreateBitmap(int32_t width, int32_t height, ZVL_Bitmap *bitmap);
void ZVL_DeleteBitmap(ZVL_Bitmap *bitmap);
void ZVL_ClearBitmap(ZVL_Bitmap bitmap);
void ZVL_ClearColorBitmap(ZVL_Bitmap bitmap, uint32_t colour);
void ZVL_CopyBitmap(ZVL_Bitmap src, ZVL_Bitmap dst);
void ZVL_GreyBitmap(ZVL_Bitmap src, ZVL_Bitmap dst);
void ZVL_BlendBitmap(ZVL_Bitmap src1, ZVL_Bitmap src2, ZVL_Bitmap dst, uint8_t mode);
void ZVL_FadeBitmap(ZVL_Bitmap src, ZVL_Bitmap dst, uint8_t level, uint8_t mode);
void ZVL_CrossfadeBitmap(ZVL_Bitmap src1, ZVL_Bitmap src2, ZVL_Bitmap dst, uint8_t alpha);
void ZVL_AlphawipeBitmap(ZVL_Bitmap src, ZVL_Bitmap map, ZVL_Bitmap dst, uint8_t level);

// Puts the video record and channel layout back to their start-up state: 32-bit, flags 0
// (tests only).
void ZVL_bitmap_reset();
