// Shared body of the picture readers' fuzz targets: any bytes go through an in-memory reader, once
// in 32-bit and once in 16-bit pixel depth. It must refuse or accept them without reading outside
// the input; an accepted picture must hold exactly width x height pixels, all of which are read
// back, and its storage is released.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/bitmap.h"
#include "graphics/loadimage.h"
#include "runtime/coremem.h"

using ImageReader = int (*)(const uint8_t *data, size_t size, ZVL_Bitmap *bitmap, int verbose);

inline void fuzz_image_once(ImageReader reader, const uint8_t *data, size_t size) {
  ZVL_Bitmap bitmap;
  if (!reader(data, size, &bitmap, 0)) {
    if (bitmap.data != nullptr) __builtin_trap();  // a refusal leaves the record empty
    return;
  }
  const int bytes = (ZVL_video.flags & ZVL_VIDEO_16BIT) ? 2 : 4;
  if (bitmap.width < 1 || bitmap.height < 1 || bitmap.width > ZVL_IMAGE_MAXSIDE ||
      bitmap.height > ZVL_IMAGE_MAXSIDE ||
      static_cast<int64_t>(bitmap.width) * bitmap.height * bytes != bitmap.size)
    __builtin_trap();
  const auto *p = static_cast<const uint8_t *>(bitmap.data);
  volatile uint32_t sum = 0;
  for (int32_t i = 0; i < bitmap.size; ++i) sum = sum + p[i];
  wrap_free(bitmap.data);
}

inline int fuzz_image(ImageReader reader, const uint8_t *data, size_t size) {
  ZVL_bitmap_reset();
  fuzz_image_once(reader, data, size);
  ZVL_video.flags |= ZVL_VIDEO_16BIT;
  CoreBlit_Initialise(5, 5, 5, 10, 5, 0);
  fuzz_image_once(reader, data, size);
  ZVL_bitmap_reset();
  return 0;
}
