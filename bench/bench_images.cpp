// Decoding speed of the image readers, in pixels per second: TGA (the format of the start-up
// pictures) plain and run-length encoded in both pixel depths and corners, and BMP, PCX and SCX
// for comparison. Each iteration decodes a whole picture held in memory into a new bitmap and
// releases it; the bar for TGA is 100 Mpixel/s.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/loadimage.h"
#include "runtime/coremem.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Reader = int (*)(const uint8_t *, size_t, ZVL_Bitmap *, int);

// Every picture is 320 x 240, 76,800 pixels. Both values fit the 16-bit little-endian header
// fields.
constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;

// Low byte first. Bits above 16 are dropped.
void put16(Bytes &b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// A picture with smooth gradients and flat bands, so run-length packets come in both kinds.
uint32_t picture(uint32_t x, uint32_t y) {
  // Rows whose 16-row band index is a multiple of 3 (y 0-15, 48-63, ...) are one colour, which
  // makes long runs. Elsewhere red grows with x, green with y, and blue is the low byte of x ^ y.
  // For example, x=160, y=16 gives 0x7F11B0.
  if ((y / 16) % 3 == 0) return 0x204080;  // flat band
  return (x * 255 / kWidth) << 16 | (y * 255 / kHeight) << 8 | ((x ^ y) & 0xFF);
}

// An 18-byte TGA header: zeros apart from the image type at offset 2 (2 plain, 10 run-length),
// then width, height, bits per pixel and the descriptor byte. 0x20 sets a top-left origin; 0x10
// alone sets a bottom-right one.
Bytes tga_header(uint32_t type, uint32_t depth, uint32_t descriptor) {
  Bytes b = {0, 0, static_cast<uint8_t>(type), 0, 0, 0, 0, 0, 0, 0, 0, 0};
  put16(b, kWidth);
  put16(b, kHeight);
  b.push_back(static_cast<uint8_t>(depth));
  b.push_back(static_cast<uint8_t>(descriptor));
  return b;
}

// Blue, green, red order. The 4-byte form adds an opaque alpha of 0xFF.
void put_pixel(Bytes &b, uint32_t c, uint32_t bytes) {
  b.push_back(static_cast<uint8_t>(c));
  b.push_back(static_cast<uint8_t>(c >> 8));
  b.push_back(static_cast<uint8_t>(c >> 16));
  if (bytes == 4) b.push_back(0xFF);
}

Bytes tga_plain(uint32_t depth, uint32_t descriptor) {
  Bytes b = tga_header(2, depth, descriptor);
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) put_pixel(b, picture(x, y), depth / 8);
  return b;
}

// Runs of equal pixels become run packets, everything else raw packets (both at most 128).
Bytes tga_rle(uint32_t depth) {
  Bytes b = tga_header(10, depth, 0x20);
  std::vector<uint32_t> pixels;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) pixels.push_back(picture(x, y));
  size_t i = 0;
  while (i < pixels.size()) {
    // A run counts equal pixels up to 128. Its header is 0x80 | (run - 1), so 128 equal pixels
    // give 0xFF. The pixel list is flat, so packets can span row ends.
    size_t run = 1;
    while (i + run < pixels.size() && run < 128 && pixels[i + run] == pixels[i]) ++run;
    if (run > 1) {
      b.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
      put_pixel(b, pixels[i], depth / 8);
      i += run;
      continue;
    }
    // A raw packet grows while each pixel differs from the one before. The first pixel equal to
    // its predecessor starts the next packet. The header is raw - 1, with the high bit clear.
    size_t raw = 1;
    while (i + raw < pixels.size() && raw < 128 && pixels[i + raw] != pixels[i + raw - 1]) ++raw;
    b.push_back(static_cast<uint8_t>(raw - 1));
    for (size_t k = 0; k < raw; ++k) put_pixel(b, pixels[i + k], depth / 8);
    i += raw;
  }
  return b;
}

// The BMP header holds 'BM', the data offset 54, an info size of 40, width, a positive height and
// 24 bits per pixel. Everything else is zero. A 320-pixel row is 960 bytes, already a multiple of
// 4, so rows need no padding.
Bytes bmp24() {
  Bytes b(54, 0);
  b[0] = 'B';
  b[1] = 'M';
  b[10] = 54;
  b[14] = 40;
  b[18] = kWidth & 0xFF, b[19] = kWidth >> 8;
  b[22] = kHeight & 0xFF, b[23] = kHeight >> 8;
  b[28] = 24;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) put_pixel(b, picture(x, y), 3);
  return b;
}

// The PCX header holds x and y maxima of width-1 and height-1 and 3 planes. Each row is written as
// its red, green and blue planes in turn. A byte of 0xC0 or more would read as a run count, so it
// is written as a run of one, 0xC1, followed by the value.
Bytes pcx24() {
  Bytes b(128, 0);
  b[8] = (kWidth - 1) & 0xFF, b[9] = (kWidth - 1) >> 8;
  b[10] = (kHeight - 1) & 0xFF, b[11] = (kHeight - 1) >> 8;
  b[65] = 3;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (int shift : {16, 8, 0})
      for (uint32_t x = 0; x < kWidth; ++x) {
        const uint8_t v = static_cast<uint8_t>(picture(x, y) >> shift);
        if (v >= 0xC0) b.push_back(0xC1);
        b.push_back(v);
      }
  return b;
}

Bytes scx() {
  Bytes b = {'R', 'I', 'X', '3'};
  put16(b, kWidth);
  put16(b, kHeight);
  put16(b, 0xAF);
  // 256 palette entries of three bytes each. Each pixel is then one byte, the low byte of
  // picture(), its blue value.
  for (int i = 0; i < 768; ++i) b.push_back(static_cast<uint8_t>(i % 64));
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) b.push_back(static_cast<uint8_t>(picture(x, y)));
  return b;
}

void set_depth(bool sixteen) {
  ZVL_bitmap_reset();
  if (sixteen) {
    ZVL_video.flags |= ZVL_VIDEO_16BIT;
    CoreBlit_Initialise(5, 5, 5, 10, 5, 0);
  }
}

// The file is built before this call, in the caller's arguments, so only decoding is timed. Each
// decoded bitmap is freed inside the loop, so memory does not grow with iterations.
void decode(benchmark::State &state, Reader reader, const Bytes &file, bool sixteen) {
  set_depth(sixteen);
  for (auto _ : state) {
    ZVL_Bitmap bitmap;
    if (!reader(file.data(), file.size(), &bitmap, 0)) {
      state.SkipWithError("picture refused");
      break;
    }
    benchmark::DoNotOptimize(bitmap.data);
    // Released straight through the allocator: the bitmap delete prints a line per call.
    wrap_free(bitmap.data);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                                                  benchmark::Counter::kIsRate);
  // Reset again so the next benchmark starts from the default bitmap state, without a 16-bit setup
  // left behind.
  ZVL_bitmap_reset();
}

void BM_TgaPlain24(benchmark::State &s) { decode(s, ZVL_LoadTGAMemory, tga_plain(24, 0x20), false); }
void BM_TgaPlain24BottomRight(benchmark::State &s) { decode(s, ZVL_LoadTGAMemory, tga_plain(24, 0x10), false); }
void BM_TgaPlain32(benchmark::State &s) { decode(s, ZVL_LoadTGAMemory, tga_plain(32, 0x20), false); }
void BM_TgaPlain24To16Bit(benchmark::State &s) { decode(s, ZVL_LoadTGAMemory, tga_plain(24, 0x20), true); }
void BM_TgaRle24(benchmark::State &s) { decode(s, ZVL_LoadTGAMemory, tga_rle(24), false); }
void BM_TgaRle32(benchmark::State &s) { decode(s, ZVL_LoadTGAMemory, tga_rle(32), false); }
void BM_TgaRle24To16Bit(benchmark::State &s) { decode(s, ZVL_LoadTGAMemory, tga_rle(24), true); }
void BM_Bmp24(benchmark::State &s) { decode(s, ZVL_LoadBMPMemory, bmp24(), false); }
void BM_Pcx24(benchmark::State &s) { decode(s, ZVL_LoadPCXMemory, pcx24(), false); }
void BM_Scx(benchmark::State &s) { decode(s, ZVL_LoadSCXMemory, scx(), false); }

BENCHMARK(BM_TgaPlain24);
BENCHMARK(BM_TgaPlain24BottomRight);
BENCHMARK(BM_TgaPlain32);
BENCHMARK(BM_TgaPlain24To16Bit);
BENCHMARK(BM_TgaRle24);
BENCHMARK(BM_TgaRle32);
BENCHMARK(BM_TgaRle24To16Bit);
BENCHMARK(BM_Bmp24);
BENCHMARK(BM_Pcx24);
BENCHMARK(BM_Scx);

}  // namespace
