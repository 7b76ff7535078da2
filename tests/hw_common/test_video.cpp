// Refresh pacing and frame counting over the headless virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "hw_common/timer.h"
#include "hw_common/video.h"
#include "hw_common/zvl_ll.h"
#include "hw_headless/headless.h"

namespace {

class VideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_install();
    ZVL_video_reset();
    ZVL_bitmap_reset();
    ZVL_Initialise();
  }
  void TearDown() override { ZVL_video_reset(); }
};

TEST_F(VideoTest, InitVideoOpensThirtyTwoBitsAndPresentsOneBlackFrame) {
  ASSERT_EQ(ZVL_InitVideo(320, 240, 32, 0), 1);
  EXPECT_EQ(ZVL_video.bpp, 32u);
  EXPECT_EQ(ZVL_video.flags, 0u);
  EXPECT_EQ(ZVL_video.scalemode, 0u);
  EXPECT_EQ(ZVL_video.redmask, 0xFF0000u);
  EXPECT_EQ(ZVL_video_updatespeed, 20u);
  ASSERT_EQ(headless_frame().size(), 320u * 240u);
  for (uint32_t p : headless_frame()) ASSERT_EQ(p, 0u);
  EXPECT_EQ(ZVL_GetFPS(), 0u);  // no second has passed
}

TEST_F(VideoTest, DepthAndScaleModeFromFlags) {
  struct Case {
    int bpp;
    uint32_t flags, expect_bpp, expect_scale;
  } cases[] = {{16, 0, 32, 0},      {16, 0x10, 16, 0},     {32, 0x10, 32, 0},
               {32, 0x1000, 32, 1}, {32, 0x2000, 32, 2},   {32, 0x3000, 32, 3},
               {32, 0x4000, 32, 4}, {32, 0x7000, 32, 4}};
  for (const auto &c : cases) {
    ZVL_video_reset();
    ZVL_InitVideo(32, 24, c.bpp, c.flags);
    EXPECT_EQ(ZVL_video.bpp, c.expect_bpp) << c.bpp << " " << std::hex << c.flags;
    EXPECT_EQ(ZVL_video.scalemode, c.expect_scale) << std::hex << c.flags;
    EXPECT_EQ(ZVL_video.flags & 0x10, c.expect_bpp == 16 ? 0x10u : 0u);
  }
}

TEST_F(VideoTest, ScaleModePresentsTheFrameDoubled) {
  ZVL_InitVideo(32, 24, 32, 0x1000);  // pixel doubling
  static_cast<uint32_t *>(ZVL_screenbitmap.data)[1] = 0x123456;  // pixel (1, 0)
  ZVL_SwapBuffers();
  ASSERT_EQ(headless_framewidth(), 64);
  ASSERT_EQ(headless_frameheight(), 48);
  const std::vector<uint32_t> &f = headless_frame();
  EXPECT_EQ(f[1] & 0xFFFFFF, 0u);
  for (int i : {2, 3, 64 + 2, 64 + 3}) EXPECT_EQ(f[i] & 0xFFFFFF, 0x123456u) << i;
}

// A driver that only counts the frames handed to it (and their width) and full-screen requests.
int g_presents = 0, g_presented_width = 0, g_fullscreens = 0;
void count_present(const uint32_t *, int width, int) {
  ++g_presents;
  g_presented_width = width;
}
void count_fullscreen() { ++g_fullscreens; }
const ZVL_ll_driver kCountingDriver = {"counting", nullptr, nullptr, nullptr, count_present,   nullptr,
                                       nullptr,    nullptr, nullptr, nullptr, count_fullscreen, nullptr};

TEST_F(VideoTest, FullScreenAndDirectDrawingFlags) {
  ZVL_ll_setdriver(&kCountingDriver);
  struct Case {
    uint32_t flags;
    int fullscreens, presented_width;
    bool direct;
  } cases[] = {{0, 0, 32, false},
               {ZVL_VIDEO_FULLSCREEN, 1, 32, false},
               {0x1000, 0, 64, false},                    // scaled: the driver gets the doubled frame
               {ZVL_VIDEO_DIRECT | 0x1000, 0, 32, true},  // direct: the screen bitmap as it is
               {ZVL_VIDEO_DIRECT | ZVL_VIDEO_FULLSCREEN, 1, 32, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.flags);
    ZVL_video_reset();
    g_fullscreens = 0;
    ZVL_InitVideo(32, 24, 32, c.flags);
    EXPECT_EQ(g_fullscreens, c.fullscreens);
    EXPECT_EQ(g_presented_width, c.presented_width);
    EXPECT_EQ((ZVL_video.flags & ZVL_VIDEO_DIRECT) != 0, c.direct);
    EXPECT_EQ(ZVL_video.flags & ZVL_VIDEO_FULLSCREEN, 0u);  // a request, not a pixel-format flag
  }
  ZVL_ll_setdriver(nullptr);
  headless_install();
}

TEST_F(VideoTest, SetColorsPacksInTheVideoFormat) {
  const uint8_t rgb[] = {0x00, 0x00, 0x00, 0xFF, 0x80, 0x08, 0x12, 0x34, 0x56};
  ZVL_InitVideo(32, 24, 32, 0);
  ZVL_SetColors(rgb, 2, 1);  // entries 1 and 2 of the array
  EXPECT_EQ(ZVL_colortab[1], 0xFF8008u);
  EXPECT_EQ(ZVL_colortab[2], 0x123456u);
  ZVL_video_reset();
  ZVL_InitVideo(32, 24, 16, ZVL_VIDEO_16BIT);
  ZVL_SetColors(rgb, 2, 1);
  EXPECT_EQ(ZVL_colortab[1], (0x1Fu << 10) | (0x10u << 5) | 0x01u);
  EXPECT_EQ(ZVL_colortab[2], (0x02u << 10) | (0x06u << 5) | 0x0Au);
  // A range running off the table stops at entry 255 (and reads nothing past the palette).
  const std::vector<uint8_t> palette(256 * 3, 0xFF);
  ZVL_SetColors(palette.data(), 300, 200);
  EXPECT_EQ(ZVL_colortab[200], 0x7FFFu);
  EXPECT_EQ(ZVL_colortab[255], 0x7FFFu);
}

TEST_F(VideoTest, OnlyChangedFramesAreHandedToTheDriver) {
  ZVL_ll_setdriver(&kCountingDriver);
  g_presents = 0;
  ZVL_InitVideo(32, 24, 32, 0);
  EXPECT_EQ(g_presents, 1);  // the black first frame
  ZVL_SwapBuffers();
  EXPECT_EQ(g_presents, 1);
  // The same changed frame drawn twice (the last pixel): handed over once.
  for (int i = 0; i < 2; ++i) {
    ZVL_ClearScreen();
    static_cast<uint32_t *>(ZVL_screenbitmap.data)[32 * 24 - 1] = 0xFF;
    ZVL_SwapBuffers();
  }
  EXPECT_EQ(g_presents, 2);
  int w = 0, h = 0;
  EXPECT_EQ(ZVL_video_lastframe(&w, &h).back(), 0xFFu);
  EXPECT_EQ(ZVL_video_numframes, 3u);  // every swap after opening counts as a frame
  ZVL_InitVideo(32, 24, 32, 0);  // a new mode always shows its first frame
  EXPECT_EQ(g_presents, 3);
  ZVL_SwapBuffers();
  EXPECT_EQ(g_presents, 3);
  ZVL_ll_setdriver(nullptr);
  headless_install();
}

// A driver that keeps the pointer it is handed and reads it later (as the window's thread does):
// it notes where each frame lies, and whether the pixels it held changed before the next frame
// took their place.
struct KeepingDriver {
  const uint32_t *kept = nullptr;
  std::vector<uint32_t> copy;  // what the kept pixels were when handed over
  std::vector<const uint32_t *> pointers;
  bool changed_while_kept = false;
};
KeepingDriver g_keeping;
void keep_present(const uint32_t *pixels, int width, int height) {
  KeepingDriver &d = g_keeping;
  if (d.kept != nullptr) d.changed_while_kept |= !std::equal(d.copy.begin(), d.copy.end(), d.kept);
  d.kept = pixels;
  d.copy.assign(pixels, pixels + static_cast<size_t>(width) * height);
  d.pointers.push_back(pixels);
}
const ZVL_ll_driver kKeepingDriver = {"keeping", nullptr, nullptr, nullptr, keep_present, nullptr,
                                      nullptr,   nullptr, nullptr, nullptr, nullptr, nullptr};

// Frames are drawn straight into one of two stores and handed over from there; the store the
// driver holds is never written (nor freed, a new mode's size coming) until the next frame has
// been handed over in the other.
TEST_F(VideoTest, TwoFrameStoresTakeTurnsAndTheOneHeldIsNeverWritten) {
  g_keeping = KeepingDriver{};
  ZVL_ll_setdriver(&kKeepingDriver);
  ZVL_InitVideo(32, 24, 32, 0);
  ASSERT_EQ(g_keeping.pointers.size(), 1u);
  for (uint32_t k = 1; k <= 4; ++k) {
    auto *pixels = static_cast<uint32_t *>(ZVL_screenbitmap.data);
    EXPECT_NE(pixels, g_keeping.kept);  // drawn beside the frame on the screen
    std::fill(pixels, pixels + 32 * 24, 0u);
    pixels[k] = k;  // a changed frame each time
    ZVL_SwapBuffers();
  }
  ASSERT_EQ(g_keeping.pointers.size(), 5u);
  for (size_t i = 0; i < g_keeping.pointers.size(); ++i) {
    EXPECT_EQ(g_keeping.pointers[i], g_keeping.pointers[i % 2]) << i;  // the two stores by turns
    if (i > 0) {
      EXPECT_EQ(static_cast<const uint32_t *>(ZVL_screenbitmap.data) == g_keeping.pointers[i], i % 2 == 1);
    }
  }
  EXPECT_NE(g_keeping.pointers[0], g_keeping.pointers[1]);
  EXPECT_EQ(g_keeping.kept[4], 4u);
  EXPECT_EQ(g_keeping.kept[3], 0u);
  // A larger mode's first frame goes to new pixels; the driver is never left with freed ones.
  ZVL_InitVideo(64, 48, 32, 0);
  static_cast<uint32_t *>(ZVL_screenbitmap.data)[64 * 48 - 1] = 9;
  ZVL_SwapBuffers();
  EXPECT_FALSE(g_keeping.changed_while_kept);
  EXPECT_EQ(g_keeping.copy.size(), 64u * 48u);
  int w = 0, h = 0;
  EXPECT_EQ(ZVL_video_lastframe(&w, &h).data(), g_keeping.kept);
  EXPECT_EQ(ZVL_video_lastframe(&w, &h).back(), 9u);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  ZVL_ll_setdriver(nullptr);
  headless_install();
}

// After a presentation the screen bitmap holds an older frame; a frame drawn over part of the last
// one is brought up to it outside the part the caller draws (only where the two differ), and a
// screen cleared since keeps its black. Scaled modes keep a screen bitmap of their own.
TEST_F(VideoTest, KeepFrameBringsTheScreenUpToTheLastFrameOutsideTheCallersRectangle) {
  constexpr int kW = 32, kH = 24;
  auto pixel = [](int x, int y) -> uint32_t & { return static_cast<uint32_t *>(ZVL_screenbitmap.data)[y * kW + x]; };
  auto draw = [&](uint32_t seed) {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) pixel(x, y) = (seed * 0x10101u + static_cast<uint32_t>(y * kW + x)) & 0xFFFFFF;
  };
  for (const uint32_t flags : {0u, 0x1000u}) {
    SCOPED_TRACE(flags);
    ZVL_video_reset();
    ZVL_InitVideo(kW, kH, 32, flags);
    draw(1);
    ZVL_SwapBuffers();
    draw(2);
    pixel(3, 3) = 0xABCDEF;
    ZVL_SwapBuffers();  // the last frame: seed 2 with one pixel changed
    ZVL_KeepFrame(8, 4, 16, 8);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const bool inside = x >= 8 && x < 24 && y >= 4 && y < 12;
        if (inside) continue;
        ASSERT_EQ(pixel(x, y), x == 3 && y == 3 ? 0xABCDEFu : (0x20202u + y * kW + x) & 0xFFFFFF) << x << "," << y;
      }
    // Drawn over in the rectangle, the frame is the last one with that part changed.
    for (int y = 4; y < 12; ++y)
      for (int x = 8; x < 24; ++x) pixel(x, y) = 0x123456;
    ZVL_SwapBuffers();
    int w = 0, h = 0;
    const std::vector<uint32_t> &shown = ZVL_video_lastframe(&w, &h);
    const int scale = flags != 0 ? 2 : 1;
    EXPECT_EQ(shown[static_cast<size_t>(3 * scale) * w + 3 * scale], 0xABCDEFu);
    EXPECT_EQ(shown[static_cast<size_t>(4 * scale) * w + 8 * scale], 0x123456u);
    EXPECT_EQ(shown[static_cast<size_t>(20 * scale) * w + 30 * scale], (0x20202u + 20 * kW + 30) & 0xFFFFFF);
    // Cleared, then drawn over in part: the rest stays black.
    ZVL_ClearScreen();
    ZVL_KeepFrame(0, 0, 1, 1);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) ASSERT_EQ(pixel(x, y), 0u) << x << "," << y;
  }
}

TEST_F(VideoTest, WaitRefreshWaitsOneTickOrReportsTheLateness) {
  ZVL_InitVideo(32, 24, 32, 0);
  EXPECT_FLOAT_EQ(ZVL_WaitRefresh(), 1.0f);
  EXPECT_EQ(ZVL_timer_getmillis(), 20u);
  EXPECT_FLOAT_EQ(ZVL_WaitRefresh(), 1.0f);
  EXPECT_EQ(ZVL_timer_getmillis(), 40u);
  headless_advance_to(140);  // 100 ms after the last return
  EXPECT_FLOAT_EQ(ZVL_WaitRefresh(), 5.0f);
  EXPECT_EQ(ZVL_timer_getmillis(), 140u);  // at once
  headless_advance_to(171);
  EXPECT_FLOAT_EQ(ZVL_WaitRefresh(), 1.55f);
}

TEST_F(VideoTest, RefreshRateGivesTickLength) {
  struct Case {
    int rate;
    uint32_t ms;
  } cases[] = {{2000, 1}, {-40, 40}, {60, 16}, {50, 20}, {5000, 1}};
  for (const auto &c : cases) {
    ZVL_SetRefreshRate(c.rate);
    EXPECT_EQ(ZVL_video_updatespeed, c.ms) << c.rate;
  }
}

TEST_F(VideoTest, FpsCountsFramesOfTheLastSecond) {
  ZVL_InitVideo(32, 24, 32, 0);
  EXPECT_EQ(ZVL_video_numframes, 0u);
  for (int i = 0; i < 50; ++i) {
    ZVL_WaitRefresh();
    ZVL_SwapBuffers();
  }
  EXPECT_EQ(ZVL_timer_getmillis(), 1000u);
  EXPECT_EQ(ZVL_GetFPS(), 50u);
  ZVL_WaitRefresh();
  ZVL_SwapBuffers();
  EXPECT_EQ(ZVL_GetFPS(), 50u);  // unchanged until another second has passed
}

TEST_F(VideoTest, TimerWrapsWithTheSystemTick) {
  headless_advance_to(0xFFFFFFF0u);
  ZVL_Initialise();
  headless_advance_to(0x10u);  // the tick count wrapped
  EXPECT_EQ(ZVL_timer_getmillis(), 0x20u);
}

}  // namespace
