// Fonts and text: cutting glyphs from marker-row pictures (widths, overfull and hostile rows),
// the built-in font, text drawing with its pen rules, centring, and loading a font from a file
// with the fall-back to the built-in font.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "corefile/corefile.h"
#include "graphics/bitmap.h"
#include "graphics/font.h"
#include "graphics/sprite.h"
#include "runtime/coremem.h"

namespace {

void set_depth(bool sixteen) {
  ZVL_bitmap_reset();
  if (sixteen) {
    ZVL_video.flags = ZVL_VIDEO_16BIT;
    ZVL_video.bpp = 16;
    CoreBlit_Initialise(5, 5, 5, 10, 5, 0);
  }
}

bool is16() { return (ZVL_video.flags & ZVL_VIDEO_16BIT) != 0; }
uint32_t stored(uint32_t colour) { return is16() ? CoreBlit_color24to16(colour) : colour; }

constexpr uint32_t kKey = 0xFF00FF;
constexpr uint32_t kMarker = 0x000000;
constexpr uint32_t kBackground = 0x102030;

// Each entry's pixels in its own colour (distinct in both depths, never the key colour).
uint32_t glyph_colour(int k) { return 0x080000u * (k % 32) + 0x000800u * (k / 32 + 1) + 0x10; }

// A bitmap of the current depth, freed at the end.
struct Canvas {
  ZVL_Bitmap b;
  Canvas(int32_t w, int32_t h, uint32_t fill = kBackground) {
    ZVL_CreateBitmap(w, h, &b);
    ZVL_ClearColorBitmap(b, fill);
  }
  ~Canvas() { wrap_free(b.data); }
  Canvas(const Canvas &) = delete;
  Canvas &operator=(const Canvas &) = delete;
  uint32_t raw(int x, int y) const {
    const int64_t at = int64_t{y} * b.width + x;
    return is16() ? static_cast<const uint16_t *>(b.data)[at] : static_cast<const uint32_t *>(b.data)[at];
  }
  void put(int x, int y, uint32_t colour) {
    const int64_t at = int64_t{y} * b.width + x;
    if (is16()) {
      static_cast<uint16_t *>(b.data)[at] = CoreBlit_color24to16(colour);
    } else {
      static_cast<uint32_t *>(b.data)[at] = colour;
    }
  }
};

uint32_t sprite_px(const ZVL_Sprite &s, int x, int y) {
  const int64_t at = int64_t{y} * s.width + x;
  return is16() ? static_cast<const uint16_t *>(s.data)[at] : static_cast<const uint32_t *>(s.data)[at];
}

// A font picture: key-coloured marker row with a marker at each given column, glyph pixels in
// the colour of the entry they belong to.
struct Picture {
  Canvas canvas;
  Picture(int32_t width, int32_t height, const std::vector<int> &markers) : canvas(width, height) {
    for (int x = 0; x < width; ++x) canvas.put(x, 0, kKey);
    for (int m : markers) canvas.put(m, 0, kMarker);
    int entry = 1;
    for (int x = 0; x < width; ++x) {
      if (x > 0 && canvas.raw(x, 0) != stored(kKey)) ++entry;
      for (int y = 1; y < height; ++y) canvas.put(x, y, glyph_colour(entry));
    }
  }
};

// A text font whose entry k (1 .. 94) is 1 + k % 3 pixels wide and 4 high.
struct TextFont {
  ZVL_Font font;
  explicit TextFont(int spacing = 0) {
    std::vector<int> markers;
    int x = 0;
    for (int k = 1; k <= 94; ++k) {
      if (k > 1) markers.push_back(x);
      x += 1 + k % 3;
    }
    Picture p(x, 5, markers);
    EXPECT_EQ(ZVL_CutFont(p.canvas.b, &font, ZVL_FONTCUT_PLAIN, 0), 1);
    ZVL_SetFontSpacing(spacing, &font);
  }
  ~TextFont() { ZVL_DeleteFont(&font); }
  static int width(char c) { return 1 + (c - 31) % 3; }
};

// Where each entry's colour shows on a row of the destination: entry -> first column.
std::vector<std::pair<int, int>> glyphs_on_row(const Canvas &c, int y) {
  std::vector<std::pair<int, int>> found;
  uint32_t previous = stored(kBackground);
  for (int x = 0; x < c.b.width; ++x) {
    const uint32_t v = c.raw(x, y);
    if (v != previous && v != stored(kBackground)) {
      for (int k = 1; k <= 94; ++k) {
        const uint32_t opaque = is16() ? CoreBlit_color24to16(glyph_colour(k))
                                       : (glyph_colour(k) - 0x01000000u);
        if (v == opaque) found.push_back({k, x});
      }
    }
    previous = v;
  }
  return found;
}

class FontTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    set_depth(GetParam());
    corefile_reset();
    baseline_ = g_mem_in_use;
  }
  void TearDown() override {
    corefile_reset();
    EXPECT_EQ(g_mem_in_use, baseline_);
    ZVL_bitmap_reset();
  }
  uint32_t baseline_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Depths, FontTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Bits16" : "Bits32"; });

TEST_P(FontTest, CuttingWidthsFromTheMarkerRow) {
  std::vector<int> every;
  for (int x = 1; x < 130; ++x) every.push_back(x);
  std::vector<int> ones(96, 1);
  ones[0] = 0;
  const struct {
    const char *what;
    int width, height;
    std::vector<int> markers;
    std::vector<int> widths;
  } cases[] = {
      {"two markers", 30, 6, {10, 18}, {0, 10, 8, 12}},
      {"black at x = 0 is not a second marker", 30, 6, {0, 10, 18}, {0, 10, 8, 12}},
      {"no markers", 7, 3, {}, {0, 7}},
      {"markers at both ends", 9, 3, {1, 8}, {0, 1, 7, 1}},
      {"adjacent markers", 6, 2, {2, 3, 4}, {0, 2, 1, 1, 2}},
      {"a one-row picture", 5, 1, {3}, {0, 3, 2}},
      {"more than 95 markers", 130, 3, every, ones},
  };
  for (const auto &c : cases) {
    Picture p(c.width, c.height, c.markers);
    ZVL_Font font;
    ASSERT_EQ(ZVL_CutFont(p.canvas.b, &font, ZVL_FONTCUT_PLAIN, 0), 1) << c.what;
    EXPECT_EQ(font.numglyphs, static_cast<int>(c.widths.size())) << c.what;
    EXPECT_EQ(font.height, c.height - 1) << c.what;
    EXPECT_EQ(font.spacing, 0);
    for (size_t k = 0; k < c.widths.size(); ++k) {
      EXPECT_EQ(font.glyphwidth[k], c.widths[k]) << c.what << " entry " << k;
      ASSERT_NE(font.glyph[k].data, nullptr);
      EXPECT_EQ(font.glyph[k].width, c.widths[k]);
      EXPECT_EQ(font.glyph[k].height, c.height - 1);
      // Each entry is the slice of rows 1 .. height - 1 that starts at its marker.
      for (int y = 0; y < font.glyph[k].height; ++y)
        for (int x = 0; x < font.glyph[k].width; ++x) {
          const uint32_t colour = glyph_colour(static_cast<int>(k));
          EXPECT_EQ(sprite_px(font.glyph[k], x, y), is16() ? CoreBlit_color24to16(colour) : colour - 0x01000000u);
        }
    }
    for (size_t k = c.widths.size(); k < 96; ++k) {
      EXPECT_EQ(font.glyph[k].data, nullptr);
      EXPECT_EQ(font.glyphwidth[k], 0);
    }
    ZVL_DeleteFont(&font);
  }
}

TEST_P(FontTest, HostilePictures) {
  // A glyph wider than a byte: its width is cut to 255, its place in the picture is kept.
  Picture wide(300, 3, {280});
  ZVL_Font font;
  ASSERT_EQ(ZVL_CutFont(wide.canvas.b, &font, ZVL_FONTCUT_PLAIN, 0), 1);
  EXPECT_EQ(font.numglyphs, 3);
  EXPECT_EQ(font.glyphwidth[1], 255);
  EXPECT_EQ(font.glyphwidth[2], 20);
  EXPECT_EQ(sprite_px(font.glyph[2], 0, 0), is16() ? CoreBlit_color24to16(glyph_colour(2)) : glyph_colour(2) - 0x01000000u);
  ZVL_DeleteFont(&font);

  // Pictures without pixels are refused with one line and leave the font empty.
  const ZVL_Bitmap refused[] = {ZVL_Bitmap{}, ZVL_Bitmap{4, 0, 0, 0, wide.canvas.b.data},
                                ZVL_Bitmap{400, 400, 16, 4, wide.canvas.b.data}};
  for (const ZVL_Bitmap &b : refused) {
    font.numglyphs = 7;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ZVL_CutFont(b, &font, ZVL_FONTCUT_PLAIN, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "font picture has no pixels\n");
    EXPECT_EQ(font.numglyphs, 0);
    EXPECT_EQ(font.glyph[1].data, nullptr);
  }
  // A zero-width picture: only the empty entry 0.
  Canvas thin(1, 4);
  ZVL_Bitmap none = thin.b;
  none.width = 0;
  ASSERT_EQ(ZVL_CutFont(none, &font, ZVL_FONTCUT_PLAIN, 0), 1);
  EXPECT_EQ(font.numglyphs, 1);
  EXPECT_EQ(font.glyphwidth[0], 0);
  ZVL_DeleteFont(&font);
}

TEST_P(FontTest, DarkAndTintedCutters) {
  Picture p(12, 4, {5});
  p.canvas.put(1, 2, kKey);
  for (int32_t cutter : {ZVL_FONTCUT_DARK, ZVL_FONTCUT_COLOR}) {
    ZVL_Font font;
    ASSERT_EQ(ZVL_CutFont(p.canvas.b, &font, cutter, 0x8040FF), 1);
    ZVL_Sprite want;
    if (cutter == ZVL_FONTCUT_DARK) {
      ZVL_GetDarkSprite(0, 1, 5, 3, p.canvas.b, &want);
    } else {
      ZVL_GetColorSprite(0, 1, 5, 3, 0x8040FF, p.canvas.b, &want);
    }
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(sprite_px(font.glyph[1], x, y), sprite_px(want, x, y));
    EXPECT_EQ(sprite_px(font.glyph[1], 1, 1), 0u);  // the key colour is transparent
    EXPECT_NE(sprite_px(font.glyph[1], 0, 0), sprite_px(font.glyph[2], 0, 0));
    ZVL_DeleteSprite(&want);
    ZVL_DeleteFont(&font);
  }
}

TEST_P(FontTest, PenRules) {
  const struct {
    const char *text;
    int spacing;
    std::vector<std::pair<int, int>> glyphs;  // entry, first column (text starts at x = 3)
  } cases[] = {
      {"A", 0, {{34, 3}}},
      {"AB", 0, {{34, 3}, {35, 3 + TextFont::width('A')}}},
      {"AB", 2, {{34, 3}, {35, 3 + TextFont::width('A') + 2}}},
      {"}~A", 0, {{34, 3}}},                  // codes 125 and 126: not drawn, the pen stays
      {"\x1F" "A", 3, {{34, 3 + 3}}},         // code 31: the pen moves by the spacing only
      {"\x01\x1E\x9F\xFF" "A", 3, {{34, 3}}}, // codes 0-30 and 159-255: neither drawn nor moving
      {"|", 0, {{93, 3}}},                    // code 124 is the last entry drawn
      {" A", 1, {{1, 3}, {34, 3 + TextFont::width(' ') + 1}}},
  };
  for (const auto &c : cases) {
    TextFont tf(c.spacing);
    Canvas dst(40, 8);
    ZVL_DrawText(3, 2, tf.font, dst.b, "%s", c.text);
    EXPECT_EQ(glyphs_on_row(dst, 3), c.glyphs) << c.text << " spacing " << c.spacing;
    for (int x = 0; x < 40; ++x) EXPECT_EQ(dst.raw(x, 1), stored(kBackground));  // row above y
    for (int x = 0; x < 40; ++x) EXPECT_EQ(dst.raw(x, 6), stored(kBackground));  // height 4
  }
  // Formatting, clipping at the right edge and at negative positions.
  TextFont tf;
  Canvas dst(10, 6);
  ZVL_DrawText(-1, -2, tf.font, dst.b, "%c%d", 'A', 7);
  EXPECT_EQ(glyphs_on_row(dst, 0), (std::vector<std::pair<int, int>>{{34, 0}, {24, 1}}));
  ZVL_DrawText(9, 4, tf.font, dst.b, "BBBB");
  EXPECT_EQ(dst.raw(9, 4), stored(glyph_colour(35)) - (is16() ? 0 : 0x01000000u));
}

TEST_P(FontTest, TransparentGlyphPixelsKeepTheBackground) {
  std::vector<int> markers;
  for (int k = 2; k <= 40; ++k) markers.push_back(2 * (k - 1));
  Picture p(80, 4, markers);
  p.canvas.put(66, 1, kKey);  // top-left pixel of entry 34, 'A'
  ZVL_Font font;
  ASSERT_EQ(ZVL_CutFont(p.canvas.b, &font, ZVL_FONTCUT_PLAIN, 0), 1);
  Canvas dst(10, 6);
  ZVL_DrawText(2, 1, font, dst.b, "A");
  EXPECT_EQ(dst.raw(2, 1), stored(kBackground));
  EXPECT_NE(dst.raw(3, 1), stored(kBackground));
  // Entries the font did not fill (past its 40) are skipped rather than drawn.
  ZVL_DrawText(0, 0, font, dst.b, "zz");
  ZVL_DrawCenteredText(0, font, dst.b, "zz");
  EXPECT_EQ(dst.raw(0, 0), stored(kBackground));
  ZVL_DeleteFont(&font);
}

TEST_P(FontTest, Centring) {
  TextFont tf;
  const int wa = TextFont::width('A');
  ZVL_SetFontSpacing(101 - wa, &tf.font);  // "A" measures 101 pixels, spacing included
  const struct {
    int dstwidth;
    const char *text;
    int x, w;  // band for the XW form; w < 0 centres on the whole width
    int start;
  } cases[] = {
      {320, "A", 0, -1, 160 - 50},
      {321, "A", 0, -1, 160 - 50},
      {320, "\x01" "A}", 0, -1, 160 - 50},  // bytes that are not drawn are not measured
      {320, "AA", 0, -1, 160 - 101},
      {320, "A", 20, 200, 20 + 100 - 50},
      {320, "A", 20, 201, 20 + 100 - 50},
      {320, "A", 49, 0, 49 + 0 - 50},  // starts one pixel left of the bitmap
  };
  for (const auto &c : cases) {
    Canvas dst(c.dstwidth, 6);
    if (c.w < 0) {
      ZVL_DrawCenteredText(1, tf.font, dst.b, "%s", c.text);
    } else {
      ZVL_DrawCenteredTextXW(c.x, 1, c.w, tf.font, dst.b, "%s", c.text);
    }
    const auto found = glyphs_on_row(dst, 2);
    const int visible_start = c.start < 0 ? (c.start + wa > 0 ? 0 : -1) : c.start;
    if (visible_start < 0) {
      EXPECT_TRUE(found.empty() || found[0].second != 0) << c.text;
    } else {
      ASSERT_FALSE(found.empty()) << c.text;
      EXPECT_EQ(found[0], (std::pair<int, int>{34, visible_start})) << c.text << " in " << c.dstwidth;
    }
  }
  // Nothing to draw: the bitmap is left alone.
  Canvas dst(320, 6);
  ZVL_DrawCenteredText(1, tf.font, dst.b, "%s", "");
  ZVL_DrawText(0, 1, tf.font, dst.b, "%s", "");
  EXPECT_TRUE(glyphs_on_row(dst, 2).empty());
}

TEST_P(FontTest, LongTextIsCutToTheBuffer) {
  TextFont tf;
  const std::string text(300, 'A');
  const int wa = TextFont::width('A');
  Canvas dst(700, 5);
  ZVL_DrawText(0, 0, tf.font, dst.b, "%s", text.c_str());
  // 259 characters fit the 260-byte buffer with its terminating NUL.
  EXPECT_NE(dst.raw(259 * wa - 1, 1), stored(kBackground));
  EXPECT_EQ(dst.raw(259 * wa, 1), stored(kBackground));
}

TEST_P(FontTest, BuiltInFont) {
  // The two cells the character set is defined by.
  EXPECT_EQ(ZVL_defaultfont[1], (std::array<uint8_t, 8>{0x30, 0x78, 0x78, 0x30, 0x30, 0x00, 0x30, 0x00}));
  EXPECT_EQ(ZVL_defaultfont[33], (std::array<uint8_t, 8>{0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00}));
  EXPECT_EQ(ZVL_defaultfont[0], (std::array<uint8_t, 8>{}));
  // Every printable character has a shape of its own.
  std::set<std::array<uint8_t, 8>> shapes;
  for (int k = 1; k <= 94; ++k) {
    EXPECT_NE(ZVL_defaultfont[k], (std::array<uint8_t, 8>{})) << "code " << 32 + k;
    shapes.insert(ZVL_defaultfont[k]);
  }
  EXPECT_EQ(shapes.size(), 94u);

  ZVL_Font font;
  testing::internal::CaptureStdout();
  ZVL_InitDefaultFont(0x00FF00, &font);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "deleting bitmap\n");
  EXPECT_EQ(font.numglyphs, 94);
  EXPECT_EQ(font.height, 8);
  EXPECT_EQ(font.spacing, 1);
  EXPECT_EQ(font.glyphwidth[0], 0);
  // White tinted by the colour: each channel times the colour's, / 256 (0xFF becomes 0xFE).
  const uint32_t ink = is16() ? CoreBlit_color24to16(0x00F700) : 0xFF00FE00u;
  const uint32_t paper = is16() ? 1u : 0xFF000000u;  // opaque black
  for (int d = 1; d <= 93; ++d) {
    ASSERT_EQ(font.glyphwidth[d], 8) << d;
    ASSERT_EQ(font.glyph[d].width, 8);
    ASSERT_EQ(font.glyph[d].height, 8);
    for (int r = 0; r < 8; ++r)
      for (int j = 0; j < 8; ++j) {
        const bool set = (ZVL_defaultfont[d - 1][r] & (0x80 >> j)) != 0;
        ASSERT_EQ(sprite_px(font.glyph[d], j, r), set ? ink : paper) << "entry " << d;
      }
  }
  // Text: 'A' at x, '!' one cell and the spacing further on.
  Canvas dst(20, 8);
  ZVL_DrawText(0, 0, font, dst.b, "A!");
  EXPECT_EQ(dst.raw(2, 0), ink);
  EXPECT_EQ(dst.raw(0, 0), paper);
  EXPECT_EQ(dst.raw(8, 0), stored(kBackground));  // the spacing column is not drawn
  EXPECT_EQ(dst.raw(9 + 2, 0), ink);
  EXPECT_EQ(dst.raw(9 + 1, 0), paper);
  ZVL_DeleteFont(&font);
  ZVL_DeleteFont(&font);
}

// A font picture as an uncompressed 24-bit top-down TGA file in a scratch directory.
class FontFileTest : public FontTest {
 protected:
  void SetUp() override {
    FontTest::SetUp();
    char tmpl[] = "/tmp/font-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    FontTest::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  void write_tga(const std::string &name, int w, int h, const std::vector<uint32_t> &rgb) {
    std::vector<uint8_t> b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8),
                              static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), 24, 0x20};
    for (uint32_t c : rgb) {
      b.push_back(static_cast<uint8_t>(c));
      b.push_back(static_cast<uint8_t>(c >> 8));
      b.push_back(static_cast<uint8_t>(c >> 16));
    }
    std::ofstream(root_ / name, std::ios::binary).write(reinterpret_cast<const char *>(b.data()),
                                                         static_cast<std::streamsize>(b.size()));
  }
  std::filesystem::path root_;
};

INSTANTIATE_TEST_SUITE_P(Depths, FontFileTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Bits16" : "Bits32"; });

TEST_P(FontFileTest, InitialisersLoadOrFallBack) {
  // 30 x 3: markers at 10 and 18, glyph rows white.
  std::vector<uint32_t> rgb(30 * 3, 0xFFFFFF);
  for (int x = 0; x < 30; ++x) rgb[x] = (x == 10 || x == 18) ? 0x000000 : kKey;
  write_tga("font.tga", 30, 3, rgb);
  testing::internal::CaptureStdout();
  ASSERT_EQ(corefile_mountimage(root_.c_str(), 2), 1);
  ZVL_Font plain, dark, missing, darkmissing;
  ZVL_InitFont("font.tga", &plain);
  ZVL_InitDarkFont("font.tga", &dark);
  ZVL_InitFont("nothere.tga", &missing);
  ZVL_InitDarkFont("nothere.tga", &darkmissing);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("font nothere.tga not loaded, using the built-in font\n"), std::string::npos) << out;

  EXPECT_EQ(plain.numglyphs, 4);
  EXPECT_EQ(plain.height, 2);
  EXPECT_EQ(std::vector<int>(plain.glyphwidth, plain.glyphwidth + 4), (std::vector<int>{0, 10, 8, 12}));
  EXPECT_EQ(sprite_px(plain.glyph[2], 0, 0), is16() ? CoreBlit_color24to16(0xFFFFFF) : 0xFEFFFFFFu);
  EXPECT_EQ(dark.numglyphs, 4);
  EXPECT_EQ(sprite_px(dark.glyph[2], 0, 0), is16() ? CoreBlit_color24to16(0x7F7C7C7C) : 0x7E7F7F7Fu);

  // A picture that cannot be loaded gives the built-in font: white, or grey for the dark form.
  EXPECT_EQ(missing.numglyphs, 94);
  EXPECT_EQ(missing.spacing, 1);
  const int a = 'A' - 31, row = 4;  // 'A' row 4 is FC: columns 0-5 set
  EXPECT_EQ(sprite_px(missing.glyph[a], 0, row), is16() ? CoreBlit_color24to16(0xF7F7F7) : 0xFFFEFEFEu);
  EXPECT_EQ(sprite_px(darkmissing.glyph[a], 0, row), is16() ? CoreBlit_color24to16(0x7E7E7E) : 0xFF7E7E7Eu);

  // Text never stops on a missing glyph picture.
  Canvas dst(40, 10);
  ZVL_DrawText(0, 0, missing, dst.b, "Hi!");
  ZVL_DrawText(0, 0, plain, dst.b, "Hi!");
  for (ZVL_Font *f : {&plain, &dark, &missing, &darkmissing}) ZVL_DeleteFont(f);
}

}  // namespace
