// Whole-bitmap operations, the channel layout and the colour conversions, in both pixel depths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "graphics/bitmap.h"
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

class BitmapTest : public ::testing::Test {
 protected:
  void SetUp() override { ZVL_bitmap_reset(); }
  void TearDown() override { ZVL_bitmap_reset(); }
};

TEST_F(BitmapTest, InitialiseDerivesLayoutInBothDepths) {
  struct Case {
    int32_t bits, shift;  // same bits per channel; red/green/blue shifts = 2s, s, 0
    int32_t redmask, greenmask, bluemask;
  };
  const Case cases[] = {{5, 5, 0x7C00, 0x03E0, 0x001F}, {8, 8, 0xFF0000, 0xFF00, 0x00FF}};
  for (const Case &c : cases) {
    CoreBlit_Initialise(c.bits, c.bits, c.bits, 2 * c.shift, c.shift, 0);
    EXPECT_EQ(coreblit_redmask, c.redmask);
    EXPECT_EQ(coreblit_greenmask, c.greenmask);
    EXPECT_EQ(coreblit_bluemask, c.bluemask);
    EXPECT_EQ(coreblit_redshift, 2 * c.shift);
  }
  ZVL_bitmap_reset();
  EXPECT_EQ(ZVL_video.flags, 0u);
  EXPECT_EQ(ZVL_video.bpp, 32u);
  EXPECT_EQ(coreblit_redmask, 0xFF0000);
}

TEST_F(BitmapTest, CreateSizesByDepthAndDeleteTwicePrintsOnce) {
  for (bool sixteen : {false, true}) {
    set_depth(sixteen);
    ZVL_Bitmap b;
    ASSERT_NE(ZVL_CreateBitmap(128, 64, &b), nullptr);
    EXPECT_EQ(b.numpixels, 8192);
    EXPECT_EQ(b.size, sixteen ? 16384 : 32768);
    testing::internal::CaptureStdout();
    ZVL_DeleteBitmap(&b);
    ZVL_DeleteBitmap(&b);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "deleting bitmap\n");
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.width, 128);
  }
}
}  // namespace
