// Frame presentation: display memory is rendered into a bitmap at one pixel per display pixel,
// then drawn straight onto the 320x240 screen bitmap. The monochrome picture is either scaled to the designed
// 256x192 (4x6 blocks at 64x32, 2x3 at 128x64) or shown with square pixels as large as whole
// multiples fit (5x5 at 64x32, 2x2 at 128x64), centred on a black border; the tellarix picture is
// shown unscaled in the middle. Pixels are written straight into the bitmaps' stores.
// A presentation that would show what the last one showed (same display memory, colours, shape
// and overlay texts) composes and hands over nothing: a key wait polling the keys costs a few
// hundred bytes of comparison a poll.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "machine/chip8.h"
#include "emulator/chip8debug.h"
#include "emulator/main.h"
#include "machine/chip8draw.h"
#include "emulator/chip8screen.h"
#include "machine/chip8xo.h"
#include "graphics/draw.h"
#include "hw_common/video.h"

namespace {

// Stores a 0xRRGGBB colour in the library's pixel depth.
inline void store(const ZVL_Bitmap &b, int index, uint32_t colour, bool sixteen) {
  if (sixteen)
    static_cast<uint16_t *>(b.data)[index] = CoreBlit_color24to16(colour);
  else
    static_cast<uint32_t *>(b.data)[index] = colour;
}

// XO-CHIP: each pixel shows the colour of its plane combination (background, plane 1, plane 2,
// both planes).
void draw_planes(const ZVL_Bitmap &b, int width, int height, bool sixteen) {
  uint32_t colours[4];
  for (int k = 0; k < 4; ++k) colours[k] = chip8xo_color(k);
  const uint8_t *plane1 = chip8.chip_screen;
  const uint8_t *plane2 = chip8.chip_screen2;
  const int bytes = width * height / 8;
  if (!sixteen) {
    auto *out = static_cast<uint32_t *>(b.data);
    for (int i = 0; i < bytes; ++i, out += 8) {
      const unsigned both = plane1[i] | (plane2[i] << 8);
      for (int bit = 0; bit < 8; ++bit) out[bit] = colours[((both >> (7 - bit)) & 1) | ((both >> (14 - bit)) & 2)];
    }
    return;
  }
  for (int i = 0; i < bytes; ++i) {
    const unsigned both = plane1[i] | (plane2[i] << 8);
    for (int bit = 0; bit < 8; ++bit)
      store(b, i * 8 + bit, colours[((both >> (7 - bit)) & 1) | ((both >> (14 - bit)) & 2)], sixteen);
  }
}

}  // namespace

void chip8_drawscreen() {
  const bool sixteen = (ZVL_video.flags & ZVL_VIDEO_16BIT) != 0;
  if (chip8.tellarix_enabled) {
    const ZVL_Bitmap &b = chip8.tellarixbitmap;
    if (!b.data) return;
    if (!sixteen) {
      uint32_t colours[256];
      for (int i = 0; i < 256; ++i) colours[i] = chip8.tellarixpal[i] & 0xFFFFFF;
      auto *out = static_cast<uint32_t *>(b.data);
      for (int i = 0; i < TELLARIX_BUFFERSIZE; ++i) out[i] = colours[chip8.tellarixbuffer[i]];
      return;
    }
    for (int i = 0; i < TELLARIX_BUFFERSIZE; ++i)
      store(b, i, chip8.tellarixpal[chip8.tellarixbuffer[i]] & 0xFFFFFF, sixteen);
    return;
  }
  const ZVL_Bitmap &b = chip8.chip8bitmap;
  if (!b.data) return;
  const uint32_t on = chip8settings.chip_drawcolor, off = chip8settings.chip_bgcolor;
  // Pixels are laid out with the bitmap's own row length. It normally equals the display width,
  // but leaving tellarix mode keeps the bitmap's size (128x64 after a switch to high resolution)
  // while the display becomes 64x32; the bitmap's pixels outside the display show background.
  const int stride = b.width, rows = b.height;
  // The bitmap's store holds 128x64 pixels: never address more than that.
  if (stride <= 0 || rows <= 0 || stride * rows > 128 * 64) return;
  const int width = chip8.chip_screenwidth < stride ? chip8.chip_screenwidth : stride;
  const int height = chip8.chip_screenheight < rows ? chip8.chip_screenheight : rows;
  if (width <= 0 || height <= 0) return;
  const int rowbytes = (chip8.chip_screenwidth + 7) / 8;  // display memory's row length
  if (width == stride && height == rows && width == chip8.chip_screenwidth && width % 8 == 0) {
    // The usual case: the bitmap is the display, row for row.
    if (chip8xo_enabled()) return draw_planes(b, width, height, sixteen);
    if (!sixteen) {
      auto *out = static_cast<uint32_t *>(b.data);
      for (int i = 0; i < width * height / 8; ++i, out += 8) {
        const uint8_t bits = chip8.chip_screen[i];
        for (int bit = 0; bit < 8; ++bit) out[bit] = (bits >> (7 - bit)) & 1 ? on : off;
      }
      return;
    }
  }
  if (width != stride || height != rows) {
    for (int i = 0; i < stride * rows; ++i) store(b, i, off, sixteen);
  }
  for (int y = 0; y < height; ++y) {
    const uint8_t *row = chip8.chip_screen + y * rowbytes;
    if (y * rowbytes + (width + 7) / 8 > CHIP8_SCREENBYTES) break;
    if (!sixteen) {
      uint32_t *out = static_cast<uint32_t *>(b.data) + y * stride;
      for (int x = 0; x < width; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? on : off;
      continue;
    }
    for (int x = 0; x < width; ++x)
      store(b, y * stride + x, (row[x >> 3] >> (7 - (x & 7))) & 1 ? on : off, sixteen);
  }
}

namespace {

// A program made for a turned screen: the monochrome picture turned clockwise by chip_rotation
// degrees into chip8turnedmap. Returns the turned picture, or null when it cannot be made.
const ZVL_Bitmap *turn_picture() {
  Chip8Machine &m = chip8;
  const ZVL_Bitmap &src = m.chip8bitmap;
  if (m.chip8turnedmap.data == nullptr && !ZVL_CreateBitmap(128, 128, &m.chip8turnedmap)) return nullptr;
  ZVL_Bitmap &dst = m.chip8turnedmap;
  const int w = src.width, h = src.height;
  if (w <= 0 || h <= 0 || w * h > 128 * 64) return nullptr;
  const int rotation = chip8settings.chip_rotation;
  const bool across = rotation == 90 || rotation == 270;
  dst.width = across ? h : w;
  dst.height = across ? w : h;
  dst.numpixels = dst.width * dst.height;
  const size_t bytes = (ZVL_video.flags & ZVL_VIDEO_16BIT) != 0 ? 2 : 4;
  const auto *in = static_cast<const uint8_t *>(src.data);
  auto *out = static_cast<uint8_t *>(dst.data);
  for (int y = 0; y < dst.height; ++y) {
    for (int x = 0; x < dst.width; ++x) {
      int sx = x, sy = y;
      if (rotation == 90) sx = y, sy = h - 1 - x;
      if (rotation == 180) sx = w - 1 - x, sy = h - 1 - y;
      if (rotation == 270) sx = w - 1 - y, sy = x;
      std::memcpy(out + (static_cast<size_t>(y) * dst.width + x) * bytes,
                  in + (static_cast<size_t>(sy) * w + sx) * bytes, bytes);
    }
  }
  return &dst;
}

// Every source pixel as a block of place.w / src.width screen pixels each way (a whole number):
// exact square blocks, which the library's 16.16 stretch cannot promise (it truncates its step).
void draw_blocks(const ZVL_Bitmap &src, const Chip8ScreenPlace &place, const ZVL_Bitmap &dst) {
  if (src.width <= 0 || src.height <= 0) return;
  const int32_t k = place.w / src.width;
  if (k <= 0 || place.x < 0 || place.y < 0 || place.x + place.w > dst.width || place.y + place.h > dst.height)
    return;
  const size_t bytes = (ZVL_video.flags & ZVL_VIDEO_16BIT) != 0 ? 2 : 4;
  const auto *in = static_cast<const uint8_t *>(src.data);
  auto *out = static_cast<uint8_t *>(dst.data);
  for (int32_t y = 0; y < src.height; ++y) {
    uint8_t *first = out + (static_cast<size_t>(place.y + y * k) * dst.width + place.x) * bytes;
    const uint8_t *row = in + static_cast<size_t>(y) * src.width * bytes;
    if (bytes == 4) {
      auto *o = reinterpret_cast<uint32_t *>(first);
      const auto *r = reinterpret_cast<const uint32_t *>(row);
      for (int32_t x = 0; x < src.width; ++x)
        for (int32_t i = 0; i < k; ++i) *o++ = r[x];
    } else {
      uint8_t *o = first;
      for (int32_t x = 0; x < src.width; ++x)
        for (int32_t i = 0; i < k; ++i, o += bytes) std::memcpy(o, row + x * bytes, bytes);
    }
    // The block's other rows repeat its first.
    for (int32_t i = 1; i < k; ++i)
      std::memcpy(first + static_cast<size_t>(i) * dst.width * bytes, first, static_cast<size_t>(place.w) * bytes);
  }
}

// Everything of the screen bitmap outside the picture's place goes to the black border (pixel
// value 0 in either depth): the list, another shape or the overlay may have drawn there.
void clear_border(const Chip8ScreenPlace &place, const ZVL_Bitmap &screen) {
  const size_t bytes = (ZVL_video.flags & ZVL_VIDEO_16BIT) != 0 ? 2 : 4;
  const int32_t w = screen.width, h = screen.height;
  const int32_t x0 = std::clamp(place.x, 0, w), x1 = std::clamp(place.x + place.w, x0, w);
  const int32_t y0 = std::clamp(place.y, 0, h), y1 = std::clamp(place.y + place.h, y0, h);
  auto *const out = static_cast<uint8_t *>(screen.data);
  const size_t rowbytes = static_cast<size_t>(w) * bytes;
  std::memset(out, 0, static_cast<size_t>(y0) * rowbytes);
  std::memset(out + static_cast<size_t>(y1) * rowbytes, 0, static_cast<size_t>(h - y1) * rowbytes);
  for (int32_t y = y0; y < y1; ++y) {
    uint8_t *row = out + static_cast<size_t>(y) * rowbytes;
    std::memset(row, 0, static_cast<size_t>(x0) * bytes);
    std::memset(row + static_cast<size_t>(x1) * bytes, 0, static_cast<size_t>(w - x1) * bytes);
  }
}

// The monochrome picture straight onto the screen bitmap, on its border.
void present_monochrome() {
  Chip8Machine &m = chip8;
  const bool turned = chip8settings.chip_rotation != 0;
  const bool square = chip8screen_square();
  const ZVL_Bitmap *src = turned ? turn_picture() : &m.chip8bitmap;
  if (src == nullptr) return;
  const ZVL_Bitmap &screen = ZVL_screenbitmap;
  const Chip8ScreenPlace place = chip8screen_place(src->width, src->height, screen.width, screen.height, square, turned);
  clear_border(place, screen);
  if (square && place.w >= src->width && place.w % src->width == 0)
    draw_blocks(*src, place, screen);
  else
    ZVL_DrawScaledBitmap(place.x, place.y, place.w, place.h, *src, screen, 0);
}

}  // namespace

Chip8Screen chip8screen;

bool chip8screen_square() {
  if (chip8screen.pixels == CHIP8_PIXELS_SQUARE) return true;
  if (chip8screen.pixels == CHIP8_PIXELS_DESIGNED) return false;
  const Chip8Platform platform = chip8.chip_profile.platform;
  return platform != CHIP8_PLATFORM_SCHIP && platform != CHIP8_PLATFORM_VIP;
}

Chip8ScreenPlace chip8screen_place(int32_t width, int32_t height, int32_t screenw, int32_t screenh, bool square,
                                   bool turned) {
  Chip8ScreenPlace p;
  if (width <= 0 || height <= 0 || screenw <= 0 || screenh <= 0) return p;
  const int32_t cx = (screenw - 256) / 2, cy = (screenh - 192) / 2;
  if (square) {
    const int32_t k = std::min(screenw / width, screenh / height);
    if (k >= 1) {
      p.w = width * k;
      p.h = height * k;
      p.x = (screenw - p.w) / 2;
      p.y = (screenh - p.h) / 2;
      return p;
    }
    // Larger than the screen: kept in shape as below, over the whole screen.
    const double scale = std::min(static_cast<double>(screenw) / width, static_cast<double>(screenh) / height);
    p.w = static_cast<int32_t>(width * scale);
    p.h = static_cast<int32_t>(height * scale);
    p.x = (screenw - p.w) / 2;
    p.y = (screenh - p.h) / 2;
    return p;
  }
  if (!turned) return {cx, cy, 256, 192};
  const double scale = std::min(256.0 / width, 192.0 / height);
  p.w = static_cast<int32_t>(width * scale);
  p.h = static_cast<int32_t>(height * scale);
  p.x = cx + (256 - p.w) / 2;
  p.y = cy + (192 - p.h) / 2;
  return p;
}

int chip8screen_parsepixels(const std::string &name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "square") return CHIP8_PIXELS_SQUARE;
  if (lower == "designed") return CHIP8_PIXELS_DESIGNED;
  return -1;
}

const char *chip8screen_pixelsname(int pixels) {
  if (pixels == CHIP8_PIXELS_SQUARE) return "square";
  if (pixels == CHIP8_PIXELS_DESIGNED) return "designed";
  return "auto";
}

void chip8screen_reset() { chip8screen = Chip8Screen{}; }

void chip8screen_invalidate() { chip8screen.composed = false; }

namespace {

// Looks are compared byte for byte.
static_assert(std::has_unique_object_representations_v<Chip8ScreenLook>);

Chip8ScreenLook current_look() {
  const Chip8Machine &m = chip8;
  Chip8ScreenLook k;
  k.mode = ZVL_video_modes;
  k.screenw = ZVL_screenbitmap.width;
  k.screenh = ZVL_screenbitmap.height;
  k.videoflags = ZVL_video.flags;
  k.tellarix = m.tellarix_enabled;
  k.width = m.chip_screenwidth;
  k.height = m.chip_screenheight;
  k.bitmapw = m.chip8bitmap.width;
  k.bitmaph = m.chip8bitmap.height;
  k.xo = chip8xo_enabled() ? 1 : 0;
  k.on = chip8settings.chip_drawcolor;
  k.off = chip8settings.chip_bgcolor;
  if (k.xo)
    for (int i = 0; i < 4; ++i) k.xocolours[i] = chip8xo_color(i);
  k.rotation = chip8settings.chip_rotation;
  k.square = chip8screen_square() ? 1 : 0;
  k.debugmode = chip8settings.chip_debugmode;
  return k;
}

// The display memory the picture is made of, appended to out (or compared with it).
struct PictureSpan {
  const uint8_t *data;
  size_t size;
};
int picture_spans(const Chip8ScreenLook &k, PictureSpan spans[3]) {
  const Chip8Machine &m = chip8;
  if (k.tellarix) {
    spans[0] = {m.tellarixbuffer, sizeof m.tellarixbuffer};
    spans[1] = {reinterpret_cast<const uint8_t *>(m.tellarixpal), sizeof m.tellarixpal};
    return 2;
  }
  spans[0] = {m.chip_screen, sizeof m.chip_screen};
  if (!k.xo) return 1;
  spans[1] = {m.chip_screen2, sizeof m.chip_screen2};
  return 2;
}

// True when a composition now would show something else than the last one did; notes what it
// will show.
bool picture_changed() {
  Chip8Screen &s = chip8screen;
  const Chip8ScreenLook look = current_look();
  PictureSpan spans[3];
  const int n = picture_spans(look, spans);
  size_t total = 0;
  for (int i = 0; i < n; ++i) total += spans[i].size;
  std::string overlay;
  if (look.debugmode != 0) chip8_debugtexts(&overlay);
  bool same = s.composed && std::memcmp(&look, &s.look, sizeof look) == 0 && s.picture.size() == total &&
              overlay == s.overlay;
  for (size_t i = 0, at = 0; same && i < static_cast<size_t>(n); at += spans[i].size, ++i)
    same = std::memcmp(s.picture.data() + at, spans[i].data, spans[i].size) == 0;
  if (same) return false;
  s.composed = true;
  s.look = look;
  s.overlay.swap(overlay);
  s.picture.resize(total);
  for (size_t i = 0, at = 0; i < static_cast<size_t>(n); at += spans[i].size, ++i)
    std::memcpy(s.picture.data() + at, spans[i].data, spans[i].size);
  return true;
}

}  // namespace

int chip8_updatescreen() {
  // A presentation asked for in the middle of a frame waits for the frame's end (see main.h).
  if (coremain_presentheld()) return 1;
  coremain_presented();
  ++chip8.chip8_framespresented;
  // The tellarix picture has no beep: a presentation stops it, whether the picture changed or not.
  if (chip8.tellarix_enabled) Soundsystem_StopSound(&chip8beep);
  // The same picture again: the screen bitmap and the window hold it already.
  if (!picture_changed()) return 1;
  ++chip8screen.compositions;
  // The tellarix picture's bitmap is made at its first composition: a classic program never
  // needs it.
  if (chip8.tellarix_enabled && chip8.tellarixbitmap.data == nullptr)
    ZVL_CreateBitmap(TELLARIX_WIDTH, TELLARIX_HEIGHT, &chip8.tellarixbitmap);
  chip8_drawscreen();
  const int cx = (static_cast<int>(ZVL_video.width) - 256) / 2;
  const int cy = (static_cast<int>(ZVL_video.height) - 192) / 2;
  if (chip8.tellarix_enabled) {
    // Drawn over the last frame: its border (the overlay's last texts among them) stays.
    if (chip8.tellarixbitmap.data && ZVL_screenbitmap.data) {
      ZVL_KeepFrame(cx, cy, chip8.tellarixbitmap.width, chip8.tellarixbitmap.height);
      ZVL_DrawBitmap(cx, cy, chip8.tellarixbitmap, ZVL_screenbitmap);
    }
  } else if (chip8.chip8bitmap.data && ZVL_screenbitmap.data) {
    present_monochrome();
  }
  if (chip8settings.chip_debugmode != 0 && ZVL_screenbitmap.data) chip8_debuginfo();
  ZVL_SwapBuffers();
  return 1;
}
