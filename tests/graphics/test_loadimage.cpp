// Loading by file name: the extension dispatch and its messages, the readers reached through the
// file layer over a mounted scratch directory, and raw palette files.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "corefile/corefile.h"
#include "load_fixtures.h"

namespace {

using namespace imgtest;

// Tests for ZVL_LoadBitmap and ZVL_LoadPal when pictures are named by file. LoadByNameTest writes
// small fixture files into a fresh scratch directory, mounts that directory through the file
// layer, and then takes the memory baseline. Each case goes through load_named, which frees the
// previous bitmap, loads by name and returns what was printed. A failed load always ends its
// output with kError, the name and " not loaded.\n", after whatever the reader printed first.
const std::string kError = "\xFE ERROR: Image ";

class LoadByNameTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    char tmpl[] = "/tmp/loadimage-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    write("bg.bmp", bmp_pixel());
    write("juliabg.tga", tga_rle_pixel());
    write("pic.pcx", pcx_pixel());
    write("pic.scx", scx_pixel());
    write("broken.tga", Bytes(5, 0));
    write("empty.bmp", {});
    Bytes pal;
    // 800 bytes of i * 7, each cut to a byte; that is more than 768, so the palette test can show
    // that the bytes past 768 are not copied.
    for (uint32_t i = 0; i < 800; ++i) put8(pal, i * 7);
    write("game.pal", pal);
    // Fewer than 768 bytes, for the short-file case.
    write("short.pal", Bytes(700, 1));
    corefile_reset();
    ::testing::internal::CaptureStdout();
    const int mounted = corefile_mountimage(root_.c_str(), 2);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(mounted, 1);
    // Mounting took its own buffers; the readers' balance is measured from here.
    baseline_ = g_mem_in_use.load();
  }
  void TearDown() override {
    LoadTest::TearDown();
    corefile_reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  void write(const std::string &name, const Bytes &data) const {
    std::ofstream(root_ / name, std::ios::binary)
        .write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
  }

  static Bytes bmp_pixel() {
    BmpSpec s;
    Bytes b = bmp_header(s);
    // One 24-bit pixel in blue, green, red order, then one padding byte to fill the 4-byte row; it
    // loads as 0xFF302010.
    append(b, {0x10, 0x20, 0x30, 0x00});
    return b;
  }
  static Bytes tga_rle_pixel() {
    TgaSpec s;
    s.type = 10;
    s.width = 2;
    Bytes b = tga_header(s);
    // In TGA run-length data, the high bit marks a run, and the low bits plus one give the count,
    // here 2, which matches the width of 2.
    put8(b, 0x81);
    put_bgr(b, 0x405060);
    return b;
  }
  static Bytes pcx_pixel() {
    Bytes b = pcx_header(1, 1, 1);
    // 0x21 is below 0xC0, so PCX reads it as a literal index and not as a run count.
    put8(b, 0x21);
    append(b, pcx_palette());
    return b;
  }
  static Bytes scx_pixel() {
    Bytes b = scx_header(1, 1);
    put8(b, 2);
    return b;
  }

  // Loads by name into a fresh record and returns what was printed.
  std::string load_named(const char *name) {
    // Freeing first means the null check after each load shows only that load's result.
    free_bitmap();
    ::testing::internal::CaptureStdout();
    ZVL_LoadBitmap(name, &bm);
    return ::testing::internal::GetCapturedStdout();
  }

  std::filesystem::path root_;
};

TEST_F(LoadByNameTest, ExtensionsWithoutAReaderPrintTheirMessageAndTheError) {
  struct Case {
    const char *name;
    std::string printed;
  } cases[] = {
      {"pic.gif", "No GIF supported.\n"},
      {"pic.PNG", "No PNG supported.\n"},
      {"photo.Jpg", "No JPG supported. Use ZVLJPEG Extension\n"},
      {"screen.raw", "Loading Direct-RAW image.\n"},
      {"missing.tga", "Loading TGA image."},  // no file: only the announcement, no line end
      {"pic.bmp2", ""},
      {"noextension", ""},
      {".tga", ""},  // a leading dot does not start an extension
      {"dir.tga/file", ""},
      {"pic.jpeg", ""},
  };
  for (const Case &c : cases) {
    // The expected output is the reader's own message, if any, followed by the error line.
    EXPECT_EQ(load_named(c.name), c.printed + kError + c.name + " not loaded.\n") << c.name;
    EXPECT_EQ(bm.data, nullptr) << c.name;
  }
}

TEST_F(LoadByNameTest, EachReaderIsReachedThroughTheFileLayerInAnyCase) {
  struct Case {
    const char *name;
    std::string printed;
    uint32_t colour;  // of pixel (0, 0)
  } cases[] = {
      {"BG.Bmp", "Loading BMP image.\n", 0xFF302010u},
      {"JuliaBG.TGA", "Loading TGA image.TGA is RLE packed.", 0xFF405060u},
      {"pic.pcx", "Loading PCX image.\nwidth: 1, height: 1, bpp: 8\n", pcx_palette_colour(0x21)},
      {"PIC.SCX", "Loading RIX/SCX image.\nwidth: 1, height: 1, bpp: 8\n", 0xFF000000u | 2 << 18 | 1 << 10 | 61 << 2},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(load_named(c.name), c.printed) << c.name;
    ASSERT_NE(bm.data, nullptr) << c.name;
    EXPECT_EQ(px(0, 0), c.colour) << c.name;
  }
}

TEST_F(LoadByNameTest, RefusedFilesAreReportedAfterTheReadersLine) {
  for (const char *name : {"broken.tga", "empty.bmp"}) {
    const std::string out = load_named(name);
    EXPECT_EQ(bm.data, nullptr) << name;
    EXPECT_NE(out.find("refused"), std::string::npos) << out;
    // The last kError size + name length + 13 bytes must be the error line; 13 is the length of "
    // not loaded.\n", so the error line comes after the reader's refusal.
    EXPECT_EQ(out.substr(out.size() - (kError.size() + std::strlen(name) + 13)),
              kError + name + " not loaded.\n");
  }
}

TEST_F(LoadByNameTest, PaletteFilesCopyTheirFirst768Bytes) {
  uint8_t palette[770];
  std::memset(palette, 0xAB, sizeof palette);
  ZVL_LoadPal("GAME.PAL", palette);
  for (uint32_t i = 0; i < 768; ++i) ASSERT_EQ(palette[i], static_cast<uint8_t>(i * 7)) << i;
  // The byte past 768 keeps its fill value.
  EXPECT_EQ(palette[768], 0xAB);

  // Short or missing files leave the palette as it was; the short one says why.
  uint8_t untouched[768];
  std::memset(untouched, 0x5C, sizeof untouched);
  for (const char *name : {"short.pal", "missing.pal"}) {
    ::testing::internal::CaptureStdout();
    ZVL_LoadPal(name, untouched);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Only the short file prints a reason; the missing one prints nothing.
    EXPECT_EQ(out.empty(), std::strcmp(name, "missing.pal") == 0) << out;
    for (uint8_t v : untouched) ASSERT_EQ(v, 0x5C) << name;
  }
}

}  // namespace
