// What the image readers share and nothing else uses: a bounded cursor over a file held in
// memory, the pixel store in the library's pixel depth, the whole-file read through the file layer
// and the refusal report.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/bitmap.h"

// A read position over the whole file. Reads past the end give 0 and set the sticky overrun flag,
// so a reader can take a run of header fields and test the flag once.
struct ImageCursor {
  const uint8_t *data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  int overrun = 0;
};

inline ImageCursor image_cursor(const uint8_t *data, size_t size) {
  ImageCursor c;
  c.data = data;
  c.size = data != nullptr ? size : 0;
  return c;
}

// 1 when n more bytes lie between the position and the end of the file.
inline int image_has(const ImageCursor &c, uint64_t n) {
  return c.pos <= c.size && n <= static_cast<uint64_t>(c.size - c.pos);
}

inline uint8_t image_u8(ImageCursor &c) {
  if (c.pos >= c.size) {
    c.overrun = 1;
    return 0;
  }
  return c.data[c.pos++];
}

inline uint32_t image_u16(ImageCursor &c) {
  const uint32_t lo = image_u8(c);
  return lo | static_cast<uint32_t>(image_u8(c)) << 8;
}

inline uint32_t image_u32(ImageCursor &c) {
  const uint32_t lo = image_u16(c);
  return lo | image_u16(c) << 16;
}

// Moves to an absolute position; a position beyond the end stops at the end and sets overrun.
inline void image_seek(ImageCursor &c, uint64_t pos) {
  if (pos > c.size) {
    c.overrun = 1;
    c.pos = c.size;
  } else {
    c.pos = static_cast<size_t>(pos);
  }
}

inline void image_skip(ImageCursor &c, uint64_t n) {
  if (!image_has(c, n)) {
    c.overrun = 1;
    c.pos = c.size;
  } else {
    c.pos += static_cast<size_t>(n);
  }
}

// Little-endian fields at fixed positions of a buffer known to hold them.
inline uint32_t image_le16(const uint8_t *p) { return p[0] | static_cast<uint32_t>(p[1]) << 8; }
inline uint32_t image_le32(const uint8_t *p) { return image_le16(p) | image_le16(p + 2) << 16; }

// Where decoded pixels go: the bitmap's storage in the pixel depth in force when it was created.
struct ImageTarget {
  uint8_t *data = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int is16 = 0;
};

// 1 when the library runs in 16-bit mode.
int image_is16();

inline ImageTarget image_target(const ZVL_Bitmap &bitmap) {
  ImageTarget t;
  t.data = static_cast<uint8_t *>(bitmap.data);
  t.width = bitmap.width;
  t.height = bitmap.height;
  t.is16 = image_is16();
  return t;
}

// Stores one colour 0xAARRGGBB at (x, y): unchanged in 32-bit mode, converted in 16-bit mode.
// Positions outside the bitmap are ignored, as a drawn pixel would be.
void image_put(const ImageTarget &t, int32_t x, int32_t y, uint32_t colour);

// Creates the reader's bitmap. On failure (the allocator has reported it) the record is left
// empty and 0 is returned.
int image_create(ZVL_Bitmap *bitmap, int32_t width, int32_t height);

// Prints one line (printf-style, the caller supplies the line end), leaves the record empty and
// returns 0.
int image_refuse(ZVL_Bitmap *bitmap, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Reads the whole named file through the file layer into a new buffer taken under the reader's
// source tag (an empty file gives a buffer of size 0, which the reader then refuses). Returns null
// when the file cannot be opened or the buffer cannot be had; the record is then left untouched.
// Release with _wrap_free_dbg(buffer, tag, line).
uint8_t *image_readfile(const char *name, size_t *size, const char *tag, int line);
