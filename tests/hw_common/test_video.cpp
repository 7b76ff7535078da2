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
  static_cast<uint32_t *>(ZVL_screenbitmap.data)[32 * 24 - 1] = 0xFF;  // the last pixel
  ZVL_SwapBuffers();
  ZVL_SwapBuffers();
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
// it notes where each frame lies, and whether the pixels it holds changed while it was not
// holding the frame lock.
struct KeepingDriver {
  const uint32_t *kept = nullptr;
  std::vector<uint32_t> copy;  // what the kept pixels were when handed over
  std::vector<const uint32_t *> pointers;
  bool locked = false;
  int locks = 0;
  bool changed_unlocked = false;
};
KeepingDriver g_keeping;
void keep_present(const uint32_t *pixels, int width, int height) {
  KeepingDriver &d = g_keeping;
  EXPECT_FALSE(d.locked) << "presented under the frame lock";
  d.kept = pixels;
  d.copy.assign(pixels, pixels + static_cast<size_t>(width) * height);
  d.pointers.push_back(pixels);
}
void keep_lock(int hold) {
  KeepingDriver &d = g_keeping;
  ASSERT_NE(d.locked, hold != 0) << "frame lock taken twice or released unheld";
  // Before the write, the kept pixels are still the frame last handed over.
  if (hold != 0 && d.kept != nullptr)
    d.changed_unlocked |= !std::equal(d.copy.begin(), d.copy.end(), d.kept);
  d.locked = hold != 0;
  d.locks += hold;
}
const ZVL_ll_driver kKeepingDriver = {"keeping", nullptr, nullptr, nullptr, keep_present, nullptr,
                                      nullptr,   nullptr, nullptr, nullptr, nullptr,      keep_lock};

TEST_F(VideoTest, OneFrameStoreIsWrittenOnlyUnderTheDriversFrameLock) {
  g_keeping = KeepingDriver{};
  ZVL_ll_setdriver(&kKeepingDriver);
  ZVL_InitVideo(32, 24, 32, 0);
  ASSERT_EQ(g_keeping.pointers.size(), 1u);
  const uint32_t *const store = g_keeping.pointers[0];
  g_keeping.locks = 0;
  auto *pixels = static_cast<uint32_t *>(ZVL_screenbitmap.data);
  for (uint32_t k = 1; k <= 3; ++k) {
    pixels[k] = k;  // a changed frame each time
    ZVL_SwapBuffers();
  }
  ASSERT_EQ(g_keeping.pointers.size(), 4u);
  // The later frames were written over the first in place, each under the lock and never while
  // the driver could be reading.
  for (const uint32_t *p : g_keeping.pointers) EXPECT_EQ(p, store);
  EXPECT_EQ(g_keeping.locks, 3);
  EXPECT_FALSE(g_keeping.changed_unlocked);
  EXPECT_FALSE(g_keeping.locked);
  EXPECT_EQ(g_keeping.kept[3], 3u);
  // A larger mode's first frame goes to new pixels; the driver is never left with freed ones.
  ZVL_InitVideo(64, 48, 32, 0);
  EXPECT_EQ(g_keeping.copy.size(), 64u * 48u);
  EXPECT_TRUE(std::equal(g_keeping.copy.begin(), g_keeping.copy.end(), g_keeping.kept));
  int w = 0, h = 0;
  EXPECT_EQ(ZVL_video_lastframe(&w, &h).data(), g_keeping.kept);
  EXPECT_EQ(w, 64);
  ZVL_ll_setdriver(nullptr);
  headless_install();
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
