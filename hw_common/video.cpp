// Video output: the screen bitmap, its presentation through the driver (two frame stores taking
// turns, so that a frame is drawn where the driver reads it and never copied on the way), and the
// refresh tick that paces the application.
#include "hw_common/video.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/draw.h"
#include "hw_common/timer.h"
#include "hw_common/zvl_ll.h"
#include "runtime/debug.h"

ZVL_Bitmap ZVL_screenbitmap;
uint32_t ZVL_video_updatespeed = 20;
uint32_t ZVL_video_time = 0;
uint32_t ZVL_video_numframes = 0;
uint32_t ZVL_video_fps = 0;
uint32_t ZVL_video_oldtime = 0;
uint32_t ZVL_video_modes = 0;

namespace {

// The two frame stores, 32-bit 0x00RRGGBB, top-down. The driver holds the one last handed over
// (it may read it until the next presentation), the screenshots and the compare with the next
// frame use it; the next frame is made in the other. In the usual mode (32-bit, unscaled, or
// direct) that other store is the screen bitmap itself: everything is drawn straight into what
// the driver is handed, and presenting a changed frame only swaps the two. Otherwise (16-bit,
// scaled) the screen bitmap is a bitmap of its own, converted or scaled into the other store.
// Never destroyed: a window thread may still read a store while the process ends.
std::vector<uint32_t> *const g_stores = new std::vector<uint32_t>[2];
int g_held = -1;            // the store the driver holds (the last frame presented), -1: none
bool g_force = true;        // the next frame is presented whatever the one held shows
bool g_instore = false;     // the screen bitmap is the other store (it is not a bitmap of its own)
int g_lastwidth = 0, g_lastheight = 0;
// Where the screen bitmap (the other store) may differ from the last frame presented: the first
// and last row and column of the difference, empty when behind_x1 < behind_x0.
int g_behind_x0 = 0, g_behind_y0 = 0, g_behind_x1 = -1, g_behind_y1 = -1;

std::vector<uint32_t> &other_store() { return g_stores[g_held == 0 ? 1 : 0]; }

void set_behind(int x0, int y0, int x1, int y1) {
  g_behind_x0 = x0;
  g_behind_y0 = y0;
  g_behind_x1 = x1;
  g_behind_y1 = y1;
}

// Compares the frame in `next` with the one in `held` (w x h each), noting the rectangle they differ
// in; false when they differ nowhere.
bool frame_differs(const uint32_t *next, const uint32_t *held, int w, int h) {
  const size_t width = static_cast<size_t>(w);
  int x0 = w, y0 = -1, x1 = -1, y1 = -1;
  for (int y = 0; y < h; ++y) {
    const uint32_t *a = next + static_cast<size_t>(y) * width, *b = held + static_cast<size_t>(y) * width;
    if (std::memcmp(a, b, width * sizeof(uint32_t)) == 0) continue;
    if (y0 < 0) y0 = y;
    y1 = y;
    int left = 0, right = w - 1;
    while (a[left] == b[left]) ++left;
    while (a[right] == b[right]) --right;
    x0 = std::min(x0, left);
    x1 = std::max(x1, right);
  }
  set_behind(x0, y0, x1, y1);
  return y0 >= 0;
}

// Points the screen bitmap at the store the next frame is made in.
void screen_in_store(std::vector<uint32_t> &store) {
  ZVL_screenbitmap.data = store.data();
}

void fill_format(uint32_t bpp) {
  if (bpp == 16) {
    ZVL_video.bpp = 16;
    ZVL_video.bytesperpixel = 2;
    ZVL_video.redmask = 0x7C00;
    ZVL_video.greenmask = 0x03E0;
    ZVL_video.bluemask = 0x001F;
    ZVL_video.redshift = 10;
    ZVL_video.greenshift = 5;
    ZVL_video.blueshift = 0;
    ZVL_video.redbits = ZVL_video.greenbits = ZVL_video.bluebits = 5;
  } else {
    ZVL_video.bpp = 32;
    ZVL_video.bytesperpixel = 4;
    ZVL_video.redmask = 0xFF0000;
    ZVL_video.greenmask = 0x00FF00;
    ZVL_video.bluemask = 0x0000FF;
    ZVL_video.redshift = 16;
    ZVL_video.greenshift = 8;
    ZVL_video.blueshift = 0;
    ZVL_video.redbits = ZVL_video.greenbits = ZVL_video.bluebits = 8;
  }
}

}  // namespace

int ZVL_InitVideo(int width, int height, int bpp, uint32_t flags) {
  ZVL_video.width = static_cast<uint32_t>(width);
  ZVL_video.height = static_cast<uint32_t>(height);
  const bool sixteen = (flags & ZVL_VIDEO_16BIT) != 0 && bpp != 32;
  ZVL_video.flags = sixteen ? ZVL_VIDEO_16BIT : 0;
  ZVL_video.scalemode = (flags & 0x4000) ? 4 : (flags >> 12) & 3;
  fill_format(sixteen ? 16 : 32);
  ZVL_video.pitch = ZVL_video.width;
  // Direct drawing: the screen bitmap is itself what the driver is handed, top-down, unscaled.
  if (flags & ZVL_VIDEO_DIRECT) ZVL_video.flags |= ZVL_VIDEO_DIRECT;
  CoreBlit_Initialise(static_cast<int32_t>(ZVL_video.redbits), static_cast<int32_t>(ZVL_video.greenbits),
                      static_cast<int32_t>(ZVL_video.bluebits), static_cast<int32_t>(ZVL_video.redshift),
                      static_cast<int32_t>(ZVL_video.greenshift), static_cast<int32_t>(ZVL_video.blueshift));
  // Opening a mode again replaces the screen bitmap of the one before. The store the driver holds
  // is left alone until the new mode's first frame has replaced it.
  ZVL_CloseVideo();
  const bool instore = !sixteen && (ZVL_video.scalemode == 0 || (flags & ZVL_VIDEO_DIRECT) != 0);
  if (instore && width >= 0 && height >= 0 && static_cast<int64_t>(width) * height * 4 <= INT32_MAX) {
    std::vector<uint32_t> &store = other_store();
    store.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    ZVL_screenbitmap.width = width;
    ZVL_screenbitmap.height = height;
    ZVL_screenbitmap.numpixels = width * height;
    ZVL_screenbitmap.size = width * height * 4;
    screen_in_store(store);
    g_instore = true;
  } else {
    ZVL_CreateBitmap(width, height, &ZVL_screenbitmap);
  }
  ++ZVL_video_modes;
  if (flags & ZVL_VIDEO_FULLSCREEN) ZVL_ll_set_fullscreen();
  ZVL_ClearBitmap(ZVL_screenbitmap);
  g_force = true;  // the new mode's first frame always goes out
  ZVL_SwapBuffers();
  ZVL_video_time = ZVL_timer_getmillis();
  ZVL_video_updatespeed = 20;
  ZVL_video_numframes = 0;
  return 1;
}

void ZVL_CloseVideo() {
  if (g_instore)
    ZVL_screenbitmap = ZVL_Bitmap{};  // a view of a store, which stays for the driver
  else if (ZVL_screenbitmap.data)
    ZVL_DeleteBitmap(&ZVL_screenbitmap);
  g_instore = false;
}

void *ZVL_GetVideoBuffer() { return ZVL_screenbitmap.data; }

int ZVL_SwapBuffers() {
  if (ZVL_screenbitmap.data) {
    const bool twice = ZVL_video.scalemode > 0 && !(ZVL_video.flags & (ZVL_VIDEO_16BIT | ZVL_VIDEO_DIRECT));
    const int w = twice ? 2 * ZVL_screenbitmap.width : ZVL_screenbitmap.width;
    const int h = twice ? 2 * ZVL_screenbitmap.height : ZVL_screenbitmap.height;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    std::vector<uint32_t> &next = other_store();
    if (!g_instore) {
      // The frame is made from the screen bitmap: doubled by the mode's scaler, or 16-bit pixels
      // widened.
      if (next.size() != count) next.assign(count, 0);
      if (twice) {
        ZVL_Bitmap target;
        target.width = w;
        target.height = h;
        target.numpixels = static_cast<int32_t>(count);
        target.size = static_cast<int32_t>(count * 4);
        target.data = next.data();
        ZVL_ScaleBitmap2x(ZVL_screenbitmap, target, static_cast<int32_t>(ZVL_video.scalemode));
      } else {
        const auto *src = static_cast<const uint16_t *>(ZVL_screenbitmap.data);
        for (size_t i = 0; i < count; ++i) next[i] = CoreBlit_color16to24(src[i]) & 0xFFFFFF;
      }
    }
    // A frame identical to the one shown changes nothing on the screen and is not handed over
    // again.
    bool changed = true;
    const bool forced = g_force || g_held < 0;
    if (!forced && g_held >= 0 && w == g_lastwidth && h == g_lastheight && g_stores[g_held].size() == count)
      changed = frame_differs(next.data(), g_stores[g_held].data(), w, h);
    else
      set_behind(0, 0, w - 1, h - 1);
    if (changed) {
      // The driver reads the new frame from its store from now on and lets go of the one before,
      // where the frame after is made.
      g_force = false;
      g_lastwidth = w;
      g_lastheight = h;
      ZVL_ll_present(next.data(), w, h);
      g_held = g_held == 0 ? 1 : 0;
      if (g_instore) {
        // The screen bitmap moves to the store let go of: it shows the frame before the one just
        // presented (the rectangle noted above is where they differ), or nothing yet, the first
        // time a mode's frame goes out.
        std::vector<uint32_t> &mine = other_store();
        if (forced) {
          // A mode's first frame is black: so is the store the next one is drawn in.
          mine.assign(count, 0);
          set_behind(0, 0, -1, -1);
        }
        screen_in_store(mine);
      }
    } else {
      set_behind(0, 0, -1, -1);  // the screen bitmap holds the frame on the screen
    }
  }
  ++ZVL_video_numframes;
  return 1;
}

void ZVL_ClearScreen() {
  ZVL_ClearBitmap(ZVL_screenbitmap);
  set_behind(0, 0, -1, -1);  // cleared: nothing of the last frame is wanted there
}

void ZVL_KeepFrame(int x, int y, int w, int h) {
  if (!g_instore || !ZVL_screenbitmap.data || g_held < 0 || g_behind_x1 < g_behind_x0 || g_behind_y1 < g_behind_y0)
    return;
  const std::vector<uint32_t> &shown = g_stores[g_held];
  const int width = ZVL_screenbitmap.width;
  if (shown.size() != static_cast<size_t>(ZVL_screenbitmap.numpixels) || g_lastwidth != width) return;
  auto *const out = static_cast<uint32_t *>(ZVL_screenbitmap.data);
  // Only where the two frames differ, and there only outside the caller's rectangle.
  const int cx0 = std::max(x, g_behind_x0), cx1 = std::min(x + w - 1, g_behind_x1);
  for (int row = g_behind_y0; row <= g_behind_y1; ++row) {
    const size_t at = static_cast<size_t>(row) * static_cast<size_t>(width);
    const bool covered = w > 0 && h > 0 && row >= y && row < y + h && cx0 <= cx1;
    if (!covered) {
      std::memcpy(out + at + g_behind_x0, shown.data() + at + g_behind_x0,
                  static_cast<size_t>(g_behind_x1 - g_behind_x0 + 1) * sizeof(uint32_t));
      continue;
    }
    if (cx0 > g_behind_x0)
      std::memcpy(out + at + g_behind_x0, shown.data() + at + g_behind_x0,
                  static_cast<size_t>(cx0 - g_behind_x0) * sizeof(uint32_t));
    if (cx1 < g_behind_x1)
      std::memcpy(out + at + cx1 + 1, shown.data() + at + cx1 + 1,
                  static_cast<size_t>(g_behind_x1 - cx1) * sizeof(uint32_t));
  }
  // Behind now only inside the rectangle, which the caller draws over: counted as caught up.
  set_behind(0, 0, -1, -1);
}

float ZVL_WaitRefresh() {
  double ratio;
  for (;;) {
    const uint32_t elapsed = ZVL_timer_getmillis() - ZVL_video_time;
    ratio = static_cast<double>(elapsed) / ZVL_video_updatespeed;
    if (ratio >= 1.0) break;
    // Sleep (or, headless, move the clock) up to the tick instead of spinning on it.
    ZVL_ll_timer_wait_until(ZVL_timer_starttick + ZVL_video_time + ZVL_video_updatespeed);
  }
  ZVL_video_time = ZVL_timer_getmillis();
  return static_cast<float>(ratio);
}

int ZVL_SetRefreshRate(int rate) {
  uint32_t speed = rate < 0 ? static_cast<uint32_t>(-rate) : static_cast<uint32_t>(1000 / rate);
  ZVL_video_updatespeed = speed == 0 ? 1 : speed;
  ZVL_video_time = ZVL_timer_getmillis();
  return 0;
}

uint32_t ZVL_GetFPS() {
  const uint32_t now = ZVL_timer_getmillis();
  if (now - ZVL_video_oldtime < 1000) return ZVL_video_fps;
  ZVL_video_oldtime = now;
  ZVL_video_fps = ZVL_video_numframes;
  ZVL_video_numframes = 0;
  return ZVL_video_fps;
}

void ZVL_video_reset() {
  ZVL_CloseVideo();
  ZVL_screenbitmap = ZVL_Bitmap{};
  ZVL_video_updatespeed = 20;
  ZVL_video_time = ZVL_video_numframes = ZVL_video_fps = ZVL_video_oldtime = 0;
  for (int i = 0; i < 2; ++i) std::vector<uint32_t>().swap(g_stores[i]);
  g_held = -1;
  g_force = true;
  g_lastwidth = g_lastheight = 0;
  set_behind(0, 0, -1, -1);
}

uint32_t ZVL_colortab[256];

void ZVL_SetColors(const uint8_t *rgb, int count, int first) {
  if (rgb == nullptr) return;
  for (int i = first; i < first + count; ++i) {
    if (i < 0 || i > 255) continue;  // outside the table
    const uint32_t r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
    if (ZVL_video.flags & ZVL_VIDEO_16BIT)
      ZVL_colortab[i] = (r >> (8 - ZVL_video.redbits)) << ZVL_video.redshift |
                        (g >> (8 - ZVL_video.greenbits)) << ZVL_video.greenshift |
                        (b >> (8 - ZVL_video.bluebits)) << ZVL_video.blueshift;
    else
      ZVL_colortab[i] = r << 16 | g << 8 | b;
  }
}

const std::vector<uint32_t> &ZVL_video_lastframe(int *width, int *height) {
  static const std::vector<uint32_t> none;
  if (width) *width = g_held >= 0 ? g_lastwidth : 0;
  if (height) *height = g_held >= 0 ? g_lastheight : 0;
  return g_held >= 0 ? g_stores[g_held] : none;
}
