// Hostile and broken files for every reader: each is refused with one line, leaves the record
// empty and returns every buffer it took.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "load_fixtures.h"

namespace {

using namespace imgtest;

using Reader = int (*)(const uint8_t *, size_t, ZVL_Bitmap *, int);

// One hostile input: a label used in failure messages, the reader to call, the file bytes, and a
// piece of text that the single printed refusal line must contain.
struct Refusal {
  const char *what;
  Reader reader;
  Bytes file;
  const char *reason;  // part of the printed line
};

// Builds a TGA header with the given image type, size and depth, and leaves every other TgaSpec
// field at its default. It then appends rest as the body, so a test controls exactly how many data
// bytes follow.
Bytes tga(uint32_t type, uint32_t width, uint32_t height, uint32_t depth, const Bytes &rest = {}) {
  TgaSpec s;
  s.type = type;
  s.width = width;
  s.height = height;
  s.depth = depth;
  Bytes b = tga_header(s);
  append(b, rest);
  return b;
}

// Builds a colour-mapped header (type 1, 8-bit indices) that declares a map of length entries,
// each of bits bits, but follows it with only 10 bytes. A map of 200 entries of 24 bits would need
// 600 bytes, so it cannot fit.
Bytes tga_map(uint32_t length, uint32_t bits) {
  TgaSpec s;
  s.type = 1;
  s.depth = 8;
  s.maptype = 1;
  s.maplength = length;
  s.mapbits = bits;
  Bytes b = tga_header(s);
  append(b, Bytes(10, 0));
  return b;
}

// The header declares an ID field of idlength bytes, but only 3 bytes follow it. An ID of 200
// bytes therefore runs past the end.
Bytes tga_id(uint32_t idlength) {
  TgaSpec s;
  s.idlength = idlength;
  Bytes b = tga_header(s);
  append(b, {1, 2, 3});
  return b;
}

// The header is followed by pixels bytes of 0x55. offset is the position where the header says
// pixel data begins, 54 by default.
Bytes bmp(int32_t width, int32_t height, uint32_t bpp, uint32_t compression = 0, size_t pixels = 64,
          uint32_t offset = 54) {
  BmpSpec s;
  s.width = width;
  s.height = height;
  s.bpp = bpp;
  s.compression = compression;
  s.offset = offset;
  Bytes b = bmp_header(s);
  append(b, Bytes(pixels, 0x55));
  return b;
}

// When palette is false, no palette goes after the run-length data. An 8-bit file then has nothing
// where its palette should be.
Bytes pcx(uint32_t width, uint32_t height, uint32_t planes, const Bytes &data, bool palette) {
  Bytes b = pcx_header(width, height, planes);
  append(b, data);
  if (palette) append(b, pcx_palette());
  return b;
}

// The header is followed by pixels index bytes, each of value 1.
Bytes scx(uint32_t width, uint32_t height, size_t pixels) {
  Bytes b = scx_header(width, height);
  append(b, Bytes(pixels, 1));
  return b;
}

// Cuts the file to at most size bytes, so a size larger than the file leaves it unchanged.
Bytes truncated(Bytes b, size_t size) {
  b.resize(std::min(size, b.size()));
  return b;
}

class RefusalTest : public LoadTest {};

TEST_F(RefusalTest, HostileHeadersAreRefusedWithOneLine) {
  // Each case runs short in one specific way. A 2 x 2 24-bit TGA needs 12 plain bytes but gets 11.
  // A 4 x 4 24-bit BMP needs four 12-byte rows (48 bytes) but gets 47. A 4 x 4 SCX needs 16
  // indices but gets 15. The 16384 x 16384 cases pass the size check, since 16385 is refused as
  // "size". Their refusal must therefore come from running out of data.
  const Refusal cases[] = {
      {"TGA shorter than its header", ZVL_LoadTGAMemory, Bytes(17, 2), "header"},
      {"TGA width 0", ZVL_LoadTGAMemory, tga(2, 0, 4, 24, Bytes(64, 0)), "size"},
      {"TGA height above the limit", ZVL_LoadTGAMemory, tga(2, 1, 16385, 24, Bytes(64, 0)), "size"},
      {"TGA 7 bits per pixel", ZVL_LoadTGAMemory, tga(2, 1, 1, 7, Bytes(4, 0)), "bits per pixel"},
      {"TGA ID runs past the end", ZVL_LoadTGAMemory, tga_id(200), "short"},
      {"TGA colour map runs past the end", ZVL_LoadTGAMemory, tga_map(200, 24), "colour map"},
      {"TGA plain pixels cut short", ZVL_LoadTGAMemory, tga(2, 2, 2, 24, Bytes(11, 0)), "pixel data"},
      {"TGA run packet without its pixel", ZVL_LoadTGAMemory, tga(10, 2, 2, 24, {0x83, 1, 2}), "run-length"},
      {"TGA packets cover 3 of 4 pixels", ZVL_LoadTGAMemory, tga(10, 2, 2, 24, {0x82, 1, 2, 3}), "run-length"},
      {"TGA 16384 x 16384 from a few bytes", ZVL_LoadTGAMemory,
       tga(10, 16384, 16384, 32, {0xFF, 1, 2, 3, 4}), "run-length"},
      {"TGA raw packet cut short", ZVL_LoadTGAMemory, tga(9, 4, 1, 8, {0x03, 1, 2}), "run-length"},

      {"BMP shorter than its header", ZVL_LoadBMPMemory, Bytes(49, 0), "header"},
      {"BMP width 0", ZVL_LoadBMPMemory, bmp(0, 1, 24), "size"},
      {"BMP negative width", ZVL_LoadBMPMemory, bmp(-5, 1, 24), "size"},
      {"BMP height INT_MIN", ZVL_LoadBMPMemory, bmp(1, INT_MIN, 24), "size"},
      {"BMP width above the limit", ZVL_LoadBMPMemory, bmp(16385, 1, 8), "size"},
      {"BMP 7 bits per pixel", ZVL_LoadBMPMemory, bmp(1, 1, 7), "bits per pixel"},
      {"BMP 0 bits per pixel", ZVL_LoadBMPMemory, bmp(1, 1, 0), "bits per pixel"},
      {"BMP run-length compression", ZVL_LoadBMPMemory, bmp(4, 4, 8, 1), "compressed"},
      {"BMP pixel offset past the end", ZVL_LoadBMPMemory, bmp(1, 1, 24, 0, 64, 0xFFFFFFF0u), "pixel data"},
      {"BMP rows cut short", ZVL_LoadBMPMemory, bmp(4, 4, 24, 0, 4 * 12 - 1), "pixel data"},
      {"BMP 16384 x 16384 from a few bytes", ZVL_LoadBMPMemory, bmp(16384, -16384, 32), "pixel data"},

      {"PCX shorter than its header", ZVL_LoadPCXMemory, Bytes(127, 0), "header"},
      {"PCX window end 65535 gives width 0", ZVL_LoadPCXMemory, pcx(65536, 1, 3, {1, 2, 3}, false), "size"},
      {"PCX width above the limit", ZVL_LoadPCXMemory, pcx(16385, 1, 3, Bytes(64, 0), false), "size"},
      {"PCX 256 colours without room for the palette", ZVL_LoadPCXMemory,
       pcx(1, 1, 1, Bytes(600, 1), false), "palette"},
      {"PCX data ends before the last row", ZVL_LoadPCXMemory, pcx(4, 2, 3, {0xD7, 9}, false), "run-length"},
      {"PCX repeat byte without its value", ZVL_LoadPCXMemory, pcx(4, 1, 3, {0xC3}, false), "run-length"},
      {"PCX 16384 x 16384 from a few bytes", ZVL_LoadPCXMemory,
       pcx(16384, 16384, 3, {0xFF, 1, 0xFF, 2}, false), "run-length"},

      {"SCX shorter than its palette", ZVL_LoadSCXMemory, truncated(scx(1, 1, 1), 777), "palette"},
      {"SCX width 0", ZVL_LoadSCXMemory, scx(0, 5, 16), "size"},
      {"SCX width above the limit", ZVL_LoadSCXMemory, scx(20000, 1, 16), "size"},
      {"SCX pixels cut short", ZVL_LoadSCXMemory, scx(4, 4, 15), "pixel data"},
      {"SCX 16384 x 16384 from a few bytes", ZVL_LoadSCXMemory, scx(16384, 16384, 3), "pixel data"},
  };
  // Every case starts from a fresh record with a nonzero width. A refusal that left the record as
  // it was would then fail the zero checks below.
  for (const Refusal &c : cases) {
    bm = ZVL_Bitmap{};
    bm.width = 77;  // a stale field that the refusal must clear
    ASSERT_EQ(load(c.reader, c.file), 0) << c.what;
    EXPECT_EQ(bm.data, nullptr) << c.what;
    EXPECT_EQ(bm.width, 0) << c.what;
    EXPECT_EQ(bm.height, 0) << c.what;
    EXPECT_EQ(bm.size, 0) << c.what;
    // The refusal prints exactly one line: a count of two newlines would mean extra output, and
    // zero would mean none.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << c.what << ": " << printed;
    EXPECT_NE(printed.find("refused"), std::string::npos) << c.what << ": " << printed;
    EXPECT_NE(printed.find(c.reason), std::string::npos) << c.what << ": " << printed;
    // The memory in use must return to the fixture's baseline, so every buffer taken before the
    // refusal has been given back.
    EXPECT_EQ(g_mem_in_use.load(), baseline_) << c.what;
  }
}

// A null data pointer with a nonzero length of 1000 must be refused before any byte is read. The
// last argument 1 asks for printing, while the quiet-load test passes 0 and gets no output.
TEST_F(RefusalTest, NoBytesAtAllAreRefused) {
  for (Reader reader : {ZVL_LoadTGAMemory, ZVL_LoadBMPMemory, ZVL_LoadPCXMemory, ZVL_LoadSCXMemory}) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(reader(nullptr, 1000, &bm, 1), 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(bm.data, nullptr);
    EXPECT_NE(out.find("refused"), std::string::npos) << out;
  }
}

}  // namespace
