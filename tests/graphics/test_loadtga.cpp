// TGA reader: first-pixel corners, pixel kinds, run-length packets across rows, colour maps with
// a first index, and both pixel depths.
#include <gtest/gtest.h>

#include "load_fixtures.h"

namespace {

using namespace imgtest;

class TgaTest : public LoadTest {};

// A 24-bit picture whose stored pixels are 0x000001, 0x000002, ... in file order.
Bytes numbered_tga(uint32_t width, uint32_t height, uint32_t descriptor) {
  TgaSpec s;
  s.width = width;
  s.height = height;
  s.descriptor = descriptor;
  Bytes b = tga_header(s);
  for (uint32_t i = 1; i <= width * height; ++i) put_bgr(b, i);
  return b;
}

TEST_F(TgaTest, CornerBitsPlaceTheFileRowsAndColumns) {
  // 3 x 2 picture, stored pixels 1..6; expected bitmap rows top to bottom.
  struct Case {
    uint32_t descriptor;
    uint32_t rows[2][3];
  } cases[] = {
      {0x00, {{4, 5, 6}, {1, 2, 3}}},  // bottom left
      {0x10, {{6, 5, 4}, {3, 2, 1}}},  // bottom right
      {0x20, {{1, 2, 3}, {4, 5, 6}}},  // top left
      {0x30, {{3, 2, 1}, {6, 5, 4}}},  // top right
      {0xC0, {{4, 5, 6}, {1, 2, 3}}},  // interleave bits are ignored
  };
  for (const Case &c : cases) {
    ASSERT_EQ(load(ZVL_LoadTGAMemory, numbered_tga(3, 2, c.descriptor)), 1);
    ASSERT_EQ(bm.width, 3);
    ASSERT_EQ(bm.height, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        EXPECT_EQ(px(x, y), 0xFF000000u | c.rows[y][x]) << "descriptor " << c.descriptor << " at " << x << "," << y;
  }
}

TEST_F(TgaTest, PixelKindsDecodeToArgbInPlainAndRunLengthFiles) {
  struct Case {
    const char *what;
    uint32_t type, depth;
    Bytes pixel;
    uint32_t colour;
  } cases[] = {
      {"grey 0x80", 3, 8, {0x80}, 0xFF808080u},
      {"16-bit 0x7C00", 2, 16, {0x00, 0x7C}, 0xFFF80000u},
      {"15-bit, top bit ignored", 2, 15, {0xFF, 0xFF}, 0xFFF8F8F8u},
      {"16-bit 5-5-5 green", 2, 16, {0xE0, 0x03}, 0xFF00F800u},
      {"24-bit blue green red", 2, 24, {0x11, 0x22, 0x33}, 0xFF332211u},
      {"32-bit keeps alpha", 2, 32, {0x11, 0x22, 0x33, 0x44}, 0x44332211u},
  };
  for (const Case &c : cases) {
    for (uint32_t rle : {0u, 8u}) {
      TgaSpec s;
      s.type = c.type + rle;
      s.depth = c.depth;
      Bytes b = tga_header(s);
      if (rle) put8(b, 0x80);  // run of one
      append(b, c.pixel);
      ASSERT_EQ(load(ZVL_LoadTGAMemory, b), 1) << c.what;
      EXPECT_EQ(px(0, 0), c.colour) << c.what << (rle ? " (run-length)" : "");
    }
  }
}

TEST_F(TgaTest, RunLengthPacketsRunAcrossRowEnds) {
  // 4 x 3, top left. Packets: a run of 4 (0x83), two stored pixels (0x01), a run of 3 that starts
  // two pixels before the end of row 1 (0x82), one stored pixel (0x00), and a run of 7 (0x86)
  // that completes the picture with 5 pixels to spare.
  TgaSpec s;
  s.type = 10;
  s.width = 4;
  s.height = 3;
  Bytes b = tga_header(s);
  put8(b, 0x83);
  put_bgr(b, 0xA);
  put8(b, 0x01);
  put_bgr(b, 0xB1);
  put_bgr(b, 0xB2);
  put8(b, 0x82);
  put_bgr(b, 0xC);
  put8(b, 0x00);
  put_bgr(b, 0xD);
  put8(b, 0x86);
  put_bgr(b, 0xE);
  ASSERT_EQ(load(ZVL_LoadTGAMemory, b), 1);
  EXPECT_NE(printed.find("TGA is RLE packed."), std::string::npos);
  const uint32_t expect[3][4] = {{0xA, 0xA, 0xA, 0xA}, {0xB1, 0xB2, 0xC, 0xC}, {0xC, 0xD, 0xE, 0xE}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(px(x, y), 0xFF000000u | expect[y][x]) << x << "," << y;
}

TEST_F(TgaTest, RunLengthRowsFollowTheCornerToo) {
  // 2 x 2 bottom right, one run of 3 then one stored pixel: the run fills file row 0 (the
  // bitmap's bottom row) and the right pixel of the top row.
  TgaSpec s;
  s.type = 10;
  s.width = 2;
  s.height = 2;
  s.descriptor = 0x10;
  Bytes b = tga_header(s);
  put8(b, 0x82);
  put_bgr(b, 0x1);
  put8(b, 0x00);
  put_bgr(b, 0x2);
  ASSERT_EQ(load(ZVL_LoadTGAMemory, b), 1);
  EXPECT_EQ(px(0, 1), 0xFF000001u);
  EXPECT_EQ(px(1, 1), 0xFF000001u);
  EXPECT_EQ(px(1, 0), 0xFF000001u);
  EXPECT_EQ(px(0, 0), 0xFF000002u);
}

TEST_F(TgaTest, ColourMapEntriesStartAtTheFirstIndex) {
  // First index 16, 16 stored entries; the ID field in front is skipped.
  struct Case {
    uint32_t bits;
    uint32_t type;
  } cases[] = {{24, 1}, {16, 1}, {15, 9}, {32, 1}};
  for (const Case &c : cases) {
    TgaSpec s;
    s.type = c.type;
    s.width = 4;
    s.depth = 8;
    s.idlength = 3;
    s.maptype = 1;
    s.mapfirst = 16;
    s.maplength = 16;
    s.mapbits = c.bits;
    Bytes b = tga_header(s);
    append(b, {'i', 'd', '!'});
    uint32_t expect[16];
    for (uint32_t k = 0; k < 16; ++k) {
      if (c.bits == 24) {
        put_bgr(b, 0x10000 * k + 0x0100 + 0x40);
        expect[k] = 0xFF000000u | (0x10000 * k + 0x0140);
      } else if (c.bits == 32) {
        put_bgr(b, 0x0000FF + 0x100 * k);
        put8(b, 0x80);
        expect[k] = 0x80000000u | (0x0000FF + 0x100 * k);
      } else {
        put16(b, 0x8000 | k << 10 | 3);  // red k, blue 3, top bit ignored
        expect[k] = 0xFF000000u | (k << 3) << 16 | 3 << 3;
      }
    }
    const Bytes indices = {16, 17, 31, 0};
    if (c.type == 9) {
      put8(b, 0x03);  // raw packet of four
    }
    append(b, indices);
    ASSERT_EQ(load(ZVL_LoadTGAMemory, b), 1) << c.bits;
    EXPECT_EQ(px(0, 0), expect[0]) << c.bits;
    EXPECT_EQ(px(1, 0), expect[1]) << c.bits;
    EXPECT_EQ(px(2, 0), expect[15]) << c.bits;
    EXPECT_EQ(px(3, 0), 0u) << "index no entry covers, " << c.bits;
  }
}

TEST_F(TgaTest, ColourMapEntriesBeyondThePaletteAreSkipped) {
  // First index 250, 10 entries: positions 250..255 are kept, the four beyond are read past so
  // the pixels that follow are still found.
  TgaSpec s;
  s.type = 1;
  s.width = 2;
  s.depth = 8;
  s.maptype = 1;
  s.mapfirst = 250;
  s.maplength = 10;
  s.mapbits = 24;
  Bytes b = tga_header(s);
  for (uint32_t k = 0; k < 10; ++k) put_bgr(b, 0x111111 * (k + 1));
  append(b, {255, 250});
  ASSERT_EQ(load(ZVL_LoadTGAMemory, b), 1);
  EXPECT_EQ(px(0, 0), 0xFF666666u);
  EXPECT_EQ(px(1, 0), 0xFF111111u);
}

TEST_F(TgaTest, SixteenBitModeStoresConvertedPixels) {
  set_depth16(true);
  TgaSpec s;
  s.width = 3;
  Bytes b = tga_header(s);
  put_bgr(b, 0xFFFFFF);
  put_bgr(b, 0xFF0000);
  put_bgr(b, 0x070707);
  ASSERT_EQ(load(ZVL_LoadTGAMemory, b), 1);
  EXPECT_EQ(bm.size, 6);
  EXPECT_EQ(px(0, 0), 0x7FFFu);
  EXPECT_EQ(px(1, 0), 0x7C00u);
  EXPECT_EQ(px(2, 0), 0x0000u);

  // The run-length path converts as well.
  s.type = 10;
  Bytes r = tga_header(s);
  put8(r, 0x82);
  put_bgr(r, 0x00FF00);
  ASSERT_EQ(load(ZVL_LoadTGAMemory, r), 1);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(px(x, 0), 0x03E0u);
}

TEST_F(TgaTest, QuietLoadPrintsNothing) {
  TgaSpec s;
  s.type = 10;
  Bytes b = tga_header(s);
  put8(b, 0x80);
  put_bgr(b, 1);
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(ZVL_LoadTGAMemory(b.data(), b.size(), &bm, 0), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

}  // namespace
