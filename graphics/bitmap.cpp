// Bitmaps and pixel formats: the video record, the library-wide channel layout, the conversions
// between 0xRRGGBB colours and 16-bit pixels, and the operations on whole bitmaps (create, delete,
// clear, fill, copy, grey, blend, fade, crossfade, threshold wipe).
//
// The pixel depth is read from ZVL_video.flags once per call. Blend, fade, crossfade and wipe
// treat a bitmap as one span of numpixels pixels and hand it to the span blitters.
#include "graphics/bitmap.h"

#include <algorithm>
#include <cstring>

#include "graphics/blitters.h"
#include "runtime/coremem.h"
#include "runtime/debug.h"

namespace {

// Source tag of this unit's allocations, as the memory reports name it.
constexpr const char *kTag = "graphics/bitmap";

constexpr ZVL_VideoInfo kVideoStartup = {
    0, 0, 0, 32, 4, 0xFF0000, 0x00FF00, 0x0000FF, 16, 8, 0, 8, 8, 8, 0, 0,
};

bool is16bit() { return (ZVL_video.flags & ZVL_VIDEO_16BIT) != 0; }

int32_t min_pixels(const ZVL_Bitmap &a, const ZVL_Bitmap &b) {
  return std::min(a.numpixels, b.numpixels);
}

}  // namespace

ZVL_VideoInfo ZVL_video = kVideoStartup;

int32_t coreblit_redbits = 8, coreblit_greenbits = 8, coreblit_bluebits = 8;
int32_t coreblit_redshift = 16, coreblit_greenshift = 8, coreblit_blueshift = 0;
int32_t coreblit_redmask = 0xFF0000, coreblit_greenmask = 0xFF00, coreblit_bluemask = 0xFF;

void CoreBlit_Initialise(int32_t redbits, int32_t greenbits, int32_t bluebits, int32_t redshift,
                         int32_t greenshift, int32_t blueshift) {
  coreblit_redbits = redbits;
  coreblit_greenbits = greenbits;
  coreblit_bluebits = bluebits;
  coreblit_redshift = redshift;
  coreblit_greenshift = greenshift;
  coreblit_blueshift = blueshift;
  coreblit_redmask = static_cast<int32_t>(((1u << redbits) - 1) << redshift);
  coreblit_greenmask = static_cast<int32_t>(((1u << greenbits) - 1) << greenshift);
  coreblit_bluemask = static_cast<int32_t>(((1u << bluebits) - 1) << blueshift);
}

// Keeps the top bits of each channel; the dropped low bits are not rounded.
uint16_t CoreBlit_color24to16(uint32_t colour) {
  const uint32_t r = (colour & 0xFF0000u) >> (24 - coreblit_redbits);
  const uint32_t g = (colour & 0xFF00u) >> (16 - coreblit_greenbits);
  const uint32_t b = (colour & 0xFFu) >> (8 - coreblit_bluebits);
  return static_cast<uint16_t>((r << coreblit_redshift) | (g << coreblit_greenshift) |
                               (b << coreblit_blueshift));
}

// The channel bits land at the top of each byte (not repeated into the low bits); the top byte
// is always 0xFF.
uint32_t CoreBlit_color16to24(uint32_t pixel) {
  const uint32_t r = (pixel & static_cast<uint32_t>(coreblit_redmask)) >> coreblit_redshift;
  const uint32_t g = (pixel & static_cast<uint32_t>(coreblit_greenmask)) >> coreblit_greenshift;
  const uint32_t b = (pixel & static_cast<uint32_t>(coreblit_bluemask)) >> coreblit_blueshift;
  return (r << (24 - coreblit_redbits)) | (g << (16 - coreblit_greenbits)) |
         (b << (8 - coreblit_bluebits)) | 0xFF000000u;
}

int32_t abscolor(int32_t v) {
  // Through unsigned so that the most negative value does not overflow.
  return v < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(v)) : v;
}

void *ZVL_CreateBitmap(int32_t width, int32_t height, ZVL_Bitmap *bitmap) {
  if (bitmap == nullptr) return nullptr;
  const int64_t bytes = is16bit() ? 2 : 4;
  const int64_t pixels = static_cast<int64_t>(width) * height;
  if (width < 0 || height < 0 || pixels * bytes > INT32_MAX) {
    // A negative or overflowing size would allocate the wrong amount and let every later
    // drawing run off the end: refuse it and leave an empty record.
    _dbg_printf("bitmap size %dx%d out of range\n", static_cast<int>(width),
                static_cast<int>(height));
    *bitmap = ZVL_Bitmap{};
    return nullptr;
  }
  bitmap->width = width;
  bitmap->height = height;
  bitmap->numpixels = static_cast<int32_t>(pixels);
  bitmap->size = static_cast<int32_t>(pixels * bytes);
  bitmap->data = _wrap_malloc_dbg(static_cast<size_t>(bitmap->size), kTag, __LINE__);
  // New storage starts black, so a bitmap never shows leftover heap contents.
  if (bitmap->data != nullptr) std::memset(bitmap->data, 0, static_cast<size_t>(bitmap->size));
  return bitmap->data;
}

void ZVL_DeleteBitmap(ZVL_Bitmap *bitmap) {
  if (bitmap == nullptr || bitmap->data == nullptr) return;
  _dbg_printf("deleting bitmap\n");
  _wrap_free_dbg(bitmap->data, kTag, __LINE__);
  bitmap->data = nullptr;
}

void ZVL_ClearBitmap(ZVL_Bitmap bitmap) {
  if (bitmap.data == nullptr || bitmap.size <= 0) return;
  std::memset(bitmap.data, 0, static_cast<size_t>(bitmap.size));
}

void ZVL_ClearColorBitmap(ZVL_Bitmap bitmap, uint32_t colour) {
  if (bitmap.data == nullptr || bitmap.numpixels <= 0) return;
  if (is16bit()) {
    CoreBlit_BlitFill16(static_cast<uint16_t *>(bitmap.data), bitmap.numpixels, colour);
  } else {
    CoreBlit_BlitFill32(static_cast<uint32_t *>(bitmap.data), bitmap.numpixels, colour);
  }
}

void ZVL_CopyBitmap(ZVL_Bitmap src, ZVL_Bitmap dst) {
  if (src.data == nullptr || dst.data == nullptr) {
    _dbg_printf("bitmap has no data\n");
    return;
  }
  if (src.size != dst.size || src.size <= 0) return;
  std::memmove(dst.data, src.data, static_cast<size_t>(src.size));
}

void ZVL_GreyBitmap(ZVL_Bitmap src, ZVL_Bitmap dst) {
  if (src.data == nullptr || dst.data == nullptr) {
    _dbg_printf("bitmap has no data\n");
    return;
  }
  if (is16bit()) return;
  const auto *s = static_cast<const uint32_t *>(src.data);
  auto *d = static_cast<uint32_t *>(dst.data);
  // Only the pixels both bitmaps hold: a smaller source is never read past its end.
  const int32_t n = min_pixels(src, dst);
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t p = s[i];
    // Grey level: luma with the integer weights 77, 150, 29 (sum 256, so white stays 255).
    const uint32_t grey =
        (((p >> 16) & 0xFF) * 77 + ((p >> 8) & 0xFF) * 150 + (p & 0xFF) * 29) >> 8;
    d[i] = 0xFF000000u | (grey * 0x010101u);
  }
}

void ZVL_BlendBitmap(ZVL_Bitmap src1, ZVL_Bitmap src2, ZVL_Bitmap dst, uint8_t mode) {
  if (src1.size != dst.size) return;
  if (src1.data == nullptr || src2.data == nullptr || dst.data == nullptr) return;
  // The modes that read src2 would run past a smaller second source.
  if (mode >= 1 && mode <= 5 && src2.size < dst.size) return;
  const int32_t n = dst.numpixels;
  if (is16bit()) {
    auto *d = static_cast<uint16_t *>(dst.data);
    const auto *a = static_cast<const uint16_t *>(src1.data);
    const auto *b = static_cast<const uint16_t *>(src2.data);
    switch (mode) {
      case 0: CoreBlit_BlitCopy16(d, a, n); break;
      case 1: CoreBlit_BlitMix16(d, a, b, n); break;
      case 2: CoreBlit_BlitAdd16(d, a, b, n); break;
      case 3: CoreBlit_BlitMul16(d, a, b, n); break;
      case 4: CoreBlit_BlitQMix16(d, a, b, n); break;
      case 5: CoreBlit_BlitQMix16(d, b, a, n); break;
      case 6: CoreBlit_BlitDarken16(d, a, n); break;
      case 7: CoreBlit_BlitBrighten16(d, a, n); break;
      default: break;
    }
  } else {
    auto *d = static_cast<uint32_t *>(dst.data);
    const auto *a = static_cast<const uint32_t *>(src1.data);
    const auto *b = static_cast<const uint32_t *>(src2.data);
    switch (mode) {
      case 0: CoreBlit_BlitCopy32(d, a, n); break;
      case 1: CoreBlit_BlitMix32(d, a, b, n); break;
      case 2: CoreBlit_BlitAdd32(d, a, b, n); break;
      case 3: CoreBlit_BlitMul32(d, a, b, n); break;
      case 4: CoreBlit_BlitQMix32(d, a, b, n); break;
      case 5: CoreBlit_BlitQMix32(d, b, a, n); break;
      case 6: CoreBlit_BlitDarken32(d, a, n); break;
      case 7: CoreBlit_BlitBrighten32(d, a, n); break;
      default: break;
    }
  }
}

void ZVL_FadeBitmap(ZVL_Bitmap src, ZVL_Bitmap dst, uint8_t level, uint8_t mode) {
  if (src.size != dst.size || src.data == nullptr || dst.data == nullptr) {
    _dbg_printf("bitmap has no data\n");
    return;
  }
  const int32_t n = dst.numpixels;
  // Mode 3 wipes src over dst where src's own blue channel is at most level (src is the map).
  if (is16bit()) {
    auto *d = static_cast<uint16_t *>(dst.data);
    const auto *s = static_cast<const uint16_t *>(src.data);
    switch (mode) {
      case 0: CoreBlit_BlitFade16(d, s, level, n); break;
      case 1: CoreBlit_BlitFadeWhite16(d, s, level, n); break;
      case 2: CoreBlit_BlitCrossfade16(d, d, s, level, n); break;
      case 3: CoreBlit_BlitAlphawipe16(d, s, s, level, n); break;
      default: break;
    }
  } else {
    auto *d = static_cast<uint32_t *>(dst.data);
    const auto *s = static_cast<const uint32_t *>(src.data);
    switch (mode) {
      case 0: CoreBlit_BlitFade32(d, s, level, n); break;
      case 1: CoreBlit_BlitFadeWhite32(d, s, level, n); break;
      case 2: CoreBlit_BlitCrossfade32(d, d, s, level, n); break;
      case 3: CoreBlit_BlitAlphawipe32(d, s, s, level, n); break;
      default: break;
    }
  }
}

void ZVL_CrossfadeBitmap(ZVL_Bitmap src1, ZVL_Bitmap src2, ZVL_Bitmap dst, uint8_t alpha) {
  // A second source smaller than dst counts as a mismatch too: it would be read past its end.
  if (src1.size != dst.size || src2.size < dst.size || src1.data == nullptr ||
      src2.data == nullptr || dst.data == nullptr) {
    _dbg_printf("bitmap has no data\n");
    return;
  }
  const int32_t n = dst.numpixels;
  if (is16bit()) {
    CoreBlit_BlitCrossfade16(static_cast<uint16_t *>(dst.data),
                             static_cast<const uint16_t *>(src1.data),
                             static_cast<const uint16_t *>(src2.data), alpha, n);
  } else {
    CoreBlit_BlitCrossfade32(static_cast<uint32_t *>(dst.data),
                             static_cast<const uint32_t *>(src1.data),
                             static_cast<const uint32_t *>(src2.data), alpha, n);
  }
}

void ZVL_AlphawipeBitmap(ZVL_Bitmap src, ZVL_Bitmap map, ZVL_Bitmap dst, uint8_t level) {
  if (src.size != dst.size) return;
  if (src.data == nullptr || map.data == nullptr || dst.data == nullptr) return;
  if (map.size < dst.size) return;  // a smaller map would be read past its end
  const int32_t n = dst.numpixels;
  if (is16bit()) {
    CoreBlit_BlitAlphawipe16(static_cast<uint16_t *>(dst.data),
                             static_cast<const uint16_t *>(src.data),
                             static_cast<const uint16_t *>(map.data), level, n);
  } else {
    CoreBlit_BlitAlphawipe32(static_cast<uint32_t *>(dst.data),
                             static_cast<const uint32_t *>(src.data),
                             static_cast<const uint32_t *>(map.data), level, n);
  }
}

void ZVL_bitmap_reset() {
  ZVL_video = kVideoStartup;
  CoreBlit_Initialise(8, 8, 8, 16, 8, 0);
}
