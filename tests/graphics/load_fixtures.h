// Fixtures for the image reader tests: byte builders that lay out BMP, PCX, SCX and TGA files
// field by field, and a fixture that puts the pixel depth back and frees the loaded bitmap.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/loadimage.h"
#include "runtime/coremem.h"

namespace imgtest {

using Bytes = std::vector<uint8_t>;

inline void put8(Bytes &b, uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
inline void put16(Bytes &b, uint32_t v) {
  put8(b, v);
  put8(b, v >> 8);
}
inline void put32(Bytes &b, uint32_t v) {
  put16(b, v);
  put16(b, v >> 16);
}
inline void set16(Bytes &b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void set32(Bytes &b, size_t at, uint32_t v) {
  set16(b, at, v);
  set16(b, at + 2, v >> 16);
}
// Byte by byte: GCC 12 at -O3 takes the range insert's reallocation for a write past the end of
// the header it grows (a false -Warray-bounds), which a build with warnings as errors refuses.
inline void append(Bytes &b, const Bytes &more) {
  b.reserve(b.size() + more.size());
  for (uint8_t v : more) b.push_back(v);
}

// 18-byte TGA header.
struct TgaSpec {
  uint32_t type = 2;
  uint32_t width = 1, height = 1;
  uint32_t depth = 24;
  uint32_t descriptor = 0x20;
  uint32_t idlength = 0;
  uint32_t maptype = 0, mapfirst = 0, maplength = 0, mapbits = 0;
};
inline Bytes tga_header(const TgaSpec &s) {
  Bytes b;
  put8(b, s.idlength);
  put8(b, s.maptype);
  put8(b, s.type);
  put16(b, s.mapfirst);
  put16(b, s.maplength);
  put8(b, s.mapbits);
  put32(b, 0);  // origin
  put16(b, s.width);
  put16(b, s.height);
  put8(b, s.depth);
  put8(b, s.descriptor);
  return b;
}
// A 24-bit TGA pixel (blue, green, red) for a colour 0xRRGGBB.
inline void put_bgr(Bytes &b, uint32_t rgb) {
  put8(b, rgb);
  put8(b, rgb >> 8);
  put8(b, rgb >> 16);
}

// 54-byte BMP headers (file header and 40-byte info header), pixel data at `offset`.
struct BmpSpec {
  int32_t width = 1, height = 1;
  uint32_t bpp = 24;
  uint32_t compression = 0;
  uint32_t colours = 0;
  uint32_t offset = 54;
  uint32_t headersize = 40;
};
inline Bytes bmp_header(const BmpSpec &s) {
  Bytes b;
  put8(b, 'B');
  put8(b, 'M');
  put32(b, 0);  // file size: not read
  put32(b, 0);
  put32(b, s.offset);
  put32(b, s.headersize);
  put32(b, static_cast<uint32_t>(s.width));
  put32(b, static_cast<uint32_t>(s.height));
  put16(b, 1);
  put16(b, s.bpp);
  put32(b, s.compression);
  put32(b, 0);
  put32(b, 0);
  put32(b, 0);
  put32(b, s.colours);
  put32(b, 0);
  return b;
}

// 128-byte PCX header: window end (width - 1, height - 1), planes, bytes per line.
inline Bytes pcx_header(uint32_t width, uint32_t height, uint32_t planes, uint32_t bytesperline = 0) {
  Bytes b(128, 0);
  b[0] = 0x0A;
  b[1] = 5;
  b[2] = 1;
  b[3] = 8;
  set16(b, 8, width - 1);
  set16(b, 10, height - 1);
  b[65] = static_cast<uint8_t>(planes);
  set16(b, 66, bytesperline != 0 ? bytesperline : width);
  return b;
}
// 769-byte PCX palette trailer: marker 0x0C, then entry i = (i, 255 - i, i / 2) unless set.
inline Bytes pcx_palette() {
  Bytes b;
  put8(b, 0x0C);
  for (uint32_t i = 0; i < 256; ++i) {
    put8(b, i);
    put8(b, 255 - i);
    put8(b, i / 2);
  }
  return b;
}
inline uint32_t pcx_palette_colour(uint32_t i) {
  return 0xFF000000u | i << 16 | (255 - i) << 8 | (i / 2);
}

// 778-byte SCX header and palette; entry i = (i & 63, (i >> 1) & 63, 63 - (i & 63)).
inline Bytes scx_header(uint32_t width, uint32_t height) {
  Bytes b;
  for (char c : std::string("RIX3")) put8(b, static_cast<uint8_t>(c));
  put16(b, width);
  put16(b, height);
  put16(b, 0xAF);
  for (uint32_t i = 0; i < 256; ++i) {
    put8(b, i & 63);
    put8(b, (i >> 1) & 63);
    put8(b, 63 - (i & 63));
  }
  return b;
}

// Puts the library in the pixel depth a test asks for; 32-bit is the start-up state.
inline void set_depth16(bool sixteen) {
  ZVL_bitmap_reset();
  if (sixteen) {
    ZVL_video.flags = ZVL_VIDEO_16BIT;
    ZVL_video.bpp = 16;
    CoreBlit_Initialise(5, 5, 5, 10, 5, 0);
  }
}

class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZVL_bitmap_reset();
    baseline_ = g_mem_in_use.load();
  }
  void TearDown() override {
    free_bitmap();
    ZVL_bitmap_reset();
    // Every buffer a reader took is returned.
    EXPECT_EQ(g_mem_in_use.load(), baseline_);
  }
  // Frees the loaded bitmap, its delete message kept out of the captured output.
  void free_bitmap() {
    if (bm.data == nullptr) return;
    ::testing::internal::CaptureStdout();
    ZVL_DeleteBitmap(&bm);
    ::testing::internal::GetCapturedStdout();
    bm = ZVL_Bitmap{};
  }
  // The stored pixel at (x, y) in the current depth.
  uint32_t px(int x, int y) const {
    const size_t i = static_cast<size_t>(y) * bm.width + x;
    if (ZVL_video.flags & ZVL_VIDEO_16BIT) return static_cast<const uint16_t *>(bm.data)[i];
    return static_cast<const uint32_t *>(bm.data)[i];
  }
  // Runs a reader's core on the bytes with its output captured.
  int load(int (*reader)(const uint8_t *, size_t, ZVL_Bitmap *, int), const Bytes &file) {
    free_bitmap();
    ::testing::internal::CaptureStdout();
    const int ok = reader(file.data(), file.size(), &bm, 1);
    printed = ::testing::internal::GetCapturedStdout();
    return ok;
  }

  ZVL_Bitmap bm{};
  std::string printed;
  uint32_t baseline_ = 0;
};

}  // namespace imgtest
