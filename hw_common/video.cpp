// Video output: the screen bitmap, its presentation through the driver, and the refresh tick
// that paces the application.
#include "hw_common/video.h"

#include <cstring>
#include <vector>

#include "graphics/draw.h"
#include "hw_common/timer.h"
#include "hw_common/zvl_ll.h"
#include "runtime/debug.h"

ZVL_Bitmap ZVL_screenbitmap;
ZVL_Bitmap ZVL_screenbitmap2;
uint32_t ZVL_video_updatespeed = 20;
uint32_t ZVL_video_time = 0;
uint32_t ZVL_video_numframes = 0;
uint32_t ZVL_video_fps = 0;
uint32_t ZVL_video_oldtime = 0;
uint32_t ZVL_video_modes = 0;

namespace {

// 16-bit frames are widened to 0x00RRGGBB for the driver.
std::vector<uint32_t> g_present32;
// The frame handed to the driver, the one on the screen: compared with the next frame and kept for
// screenshots. The driver may go on reading it, so the next frame is written over it under the
// driver's frame lock. Never destroyed: a window thread may still read it while the process ends.
std::vector<uint32_t> *const g_frame = new std::vector<uint32_t>;
int g_lastwidth = 0, g_lastheight = 0;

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
  // Opening a mode again replaces the bitmaps of the one before.
  if (ZVL_screenbitmap.data) ZVL_DeleteBitmap(&ZVL_screenbitmap);
  if (ZVL_screenbitmap2.data) ZVL_DeleteBitmap(&ZVL_screenbitmap2);
  if (ZVL_video.scalemode > 0) {
    ZVL_CreateBitmap(2 * width, 2 * height, &ZVL_screenbitmap2);
    ZVL_ClearBitmap(ZVL_screenbitmap2);
  }
  CoreBlit_Initialise(static_cast<int32_t>(ZVL_video.redbits), static_cast<int32_t>(ZVL_video.greenbits),
                      static_cast<int32_t>(ZVL_video.bluebits), static_cast<int32_t>(ZVL_video.redshift),
                      static_cast<int32_t>(ZVL_video.greenshift), static_cast<int32_t>(ZVL_video.blueshift));
  ZVL_CreateBitmap(width, height, &ZVL_screenbitmap);
  ++ZVL_video_modes;
  // Direct drawing: the screen bitmap is itself what the driver is handed, top-down, unscaled.
  if (flags & ZVL_VIDEO_DIRECT) ZVL_video.flags |= ZVL_VIDEO_DIRECT;
  if (flags & ZVL_VIDEO_FULLSCREEN) ZVL_ll_set_fullscreen();
  ZVL_ClearBitmap(ZVL_screenbitmap);
  g_frame->clear();  // the new mode's first frame always goes out
  g_lastwidth = g_lastheight = 0;
  ZVL_SwapBuffers();
  ZVL_video_time = ZVL_timer_getmillis();
  ZVL_video_updatespeed = 20;
  ZVL_video_numframes = 0;
  return 1;
}

void ZVL_CloseVideo() {
  if (ZVL_screenbitmap.data) ZVL_DeleteBitmap(&ZVL_screenbitmap);
}

void *ZVL_GetVideoBuffer() { return ZVL_screenbitmap.data; }

int ZVL_SwapBuffers() {
  if (ZVL_screenbitmap.data) {
    // With a 2x scale mode the frame goes out doubled by that mode's scaler (not when drawing
    // directly: that shows the screen bitmap as it is).
    ZVL_Bitmap shown = ZVL_screenbitmap;
    if (ZVL_video.scalemode > 0 && ZVL_screenbitmap2.data && !(ZVL_video.flags & (ZVL_VIDEO_16BIT | ZVL_VIDEO_DIRECT))) {
      ZVL_ScaleBitmap2x(ZVL_screenbitmap, ZVL_screenbitmap2, static_cast<int32_t>(ZVL_video.scalemode));
      shown = ZVL_screenbitmap2;
    }
    const int w = shown.width, h = shown.height;
    const uint32_t *frame = static_cast<const uint32_t *>(shown.data);
    if (ZVL_video.flags & ZVL_VIDEO_16BIT) {
      g_present32.resize(static_cast<size_t>(ZVL_screenbitmap.numpixels));
      const auto *src = static_cast<const uint16_t *>(ZVL_screenbitmap.data);
      for (size_t i = 0; i < g_present32.size(); ++i)
        g_present32[i] = CoreBlit_color16to24(src[i]) & 0xFFFFFF;
      frame = g_present32.data();
    }
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    // A frame identical to the one shown changes nothing on the screen and is not handed over
    // again.
    std::vector<uint32_t> &store = *g_frame;
    const bool same = w == g_lastwidth && h == g_lastheight && store.size() == count &&
                      std::memcmp(store.data(), frame, count * sizeof(uint32_t)) == 0;
    if (!same) {
      // The one copy of the frame: the driver shows it from here.
      g_lastwidth = w;
      g_lastheight = h;
      if (store.capacity() >= count) {
        // Written in place: the pixels stay where the driver reads them.
        ZVL_ll_frame_lock(1);
        store.assign(frame, frame + count);
        ZVL_ll_frame_lock(0);
        ZVL_ll_present(store.data(), w, h);
      } else {
        // A larger frame than any before: once the driver has the new pixels the old go.
        std::vector<uint32_t> larger(frame, frame + count);
        ZVL_ll_present(larger.data(), w, h);
        store.swap(larger);
      }
    }
  }
  ++ZVL_video_numframes;
  return 1;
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
  if (ZVL_screenbitmap2.data) ZVL_DeleteBitmap(&ZVL_screenbitmap2);
  ZVL_screenbitmap = ZVL_Bitmap{};
  ZVL_screenbitmap2 = ZVL_Bitmap{};
  ZVL_video_updatespeed = 20;
  ZVL_video_time = ZVL_video_numframes = ZVL_video_fps = ZVL_video_oldtime = 0;
  g_present32.clear();
  g_frame->clear();
  g_lastwidth = g_lastheight = 0;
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
  if (width) *width = g_lastwidth;
  if (height) *height = g_lastheight;
  return *g_frame;
}
