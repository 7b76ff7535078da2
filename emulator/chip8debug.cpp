// Debug overlay: instruction variant or tellarix sprite size, speed, frame rate (frames of the
// program, not presentations), the palette strip and the sixteen registers, laid out so that no
// text runs into another at any value, drawn onto the screen bitmap after the picture; in level 2
// also the trace line of the instruction about to run. The text bands are cleared first: in tellarix
// mode nothing else redraws the border, and text drawn over last frame's text turns to blocks.
#include "emulator/chip8debug.h"

#include <algorithm>
#include <cstdio>

#include "emulator/chip8keys.h"
#include "machine/chip8.h"
#include "graphics/primitives.h"
#include "hw_common/timer.h"
#include "hw_common/video.h"
#include "runtime/debug.h"

ZVL_Font chipfont;
Chip8Debug chip8debug;

namespace {

// A rate is shown only when it was counted over about a second of frames that the overlay saw
// being presented. The first window opens when the overlay first sees a frame (the overlay
// turned on), so frames from before do not count.
constexpr uint32_t kRateWindowMs = 1000;
constexpr uint32_t kRateWindowSlackMs = 500;
constexpr int32_t kGap = 8;      // between two texts of the top line
constexpr int32_t kMargin = 2;   // from the screen's right edge

int32_t measured_fps() {
  Chip8Debug &d = chip8debug;
  const uint32_t now = ZVL_timer_getmillis();
  if (!d.counting) {
    d.counting = true;
    d.windowstart = now;
    d.lastrefresh = ZVL_video_time;
    d.frames = 0;
    return d.fps;
  }
  if (ZVL_video_time != d.lastrefresh) {
    d.lastrefresh = ZVL_video_time;
    ++d.frames;
  }
  const uint32_t window = now - d.windowstart;
  if (window >= kRateWindowMs) {
    // A window much longer than a second (the overlay was off in between) is no rate.
    d.fps = window < kRateWindowMs + kRateWindowSlackMs ? static_cast<int32_t>(d.frames * kRateWindowMs / window) : -1;
    d.windowstart = now;
    d.frames = 0;
  }
  return d.fps;
}

}  // namespace

Chip8DebugLine chip8_debuglayout(int32_t modewidth, int32_t speedwidth, int32_t fpswidth, int32_t screenwidth) {
  Chip8DebugLine line;
  line.modex = 8;
  line.speedx = std::max(192, line.modex + modewidth + kGap);
  line.fpsx = std::max(256, line.speedx + speedwidth + kGap);
  const int32_t right = screenwidth - kMargin;
  if (line.fpsx + fpswidth > right) {
    line.fpsx = right - fpswidth;
    line.speedx = std::min(line.speedx, line.fpsx - kGap - speedwidth);
  }
  line.fits = line.speedx >= line.modex + modewidth + kGap && line.fpsx >= line.speedx + speedwidth + kGap &&
              line.fpsx + fpswidth <= right && line.modex >= 0;
  return line;
}

int32_t chip8_debugtextwidth(const ZVL_Font &font, const char *text) {
  int32_t width = 0;
  for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text); *c; ++c) {
    // Glyph entries start at code 31, as the font drawing counts them; others are not drawn.
    const int glyph = *c - 31;
    if (glyph >= 0 && glyph <= 93) width += font.glyphwidth[glyph] + font.spacing;
  }
  return width;
}

void chip8_debugtrace(uint32_t pc, uint32_t opcode, uint32_t x, uint32_t y, uint8_t key2) {
  _dbg_printf("pc: %03x , OPCODE=%04X [ X=%02X | Y=%02X ], keys: %02x\n", pc, opcode, x, y, key2);
  std::snprintf(chip8debug.traceline, sizeof chip8debug.traceline, "pc: %03x  %04X  X=%02X Y=%02X  keys: %02x",
                pc, opcode, x, y, key2);
}

namespace {

// The top line's texts: mode (and its short form), speed and frame rate.
struct OverlayTexts {
  char mode[48], shortmode[24], speed[32], fps[24];
};

void overlay_texts(OverlayTexts *t) {
  if (chip8.tellarix_enabled) {
    std::snprintf(t->mode, sizeof t->mode, "SPRW: %d, SPRH: %d", chip8.tellarix_sprw, chip8.tellarix_sprh);
    std::snprintf(t->shortmode, sizeof t->shortmode, "%dx%d", chip8.tellarix_sprw, chip8.tellarix_sprh);
  } else {
    std::snprintf(t->mode, sizeof t->mode, "Emulationmode: %s", chip8keys_modename());
    // The designed variants' short names; any other platform's name is short already.
    const std::string modename = chip8keys_modename();
    const char *shortname = modename == "CHIP8-VIP" ? "VIP" : modename == "SuperChip" ? "SCHIP" : modename.c_str();
    std::snprintf(t->shortmode, sizeof t->shortmode, "%s", shortname);
  }
  std::snprintf(t->speed, sizeof t->speed, "Speed: %d", chip8.chip_ticksperframe);
  const int32_t rate = measured_fps();
  if (rate >= 0)
    std::snprintf(t->fps, sizeof t->fps, "FPS: %d", static_cast<int>(rate));
  else
    std::snprintf(t->fps, sizeof t->fps, "FPS: --");
}

}  // namespace

void chip8_debugtexts(std::string *out) {
  OverlayTexts t;
  overlay_texts(&t);
  out->clear();
  out->append(t.mode).append(1, '\n').append(t.speed).append(1, '\n').append(t.fps).append(1, '\n');
  out->append(reinterpret_cast<const char *>(chip8.chip_vreg), sizeof chip8.chip_vreg);
  out->append(reinterpret_cast<const char *>(chip8.tellarixpal), sizeof chip8.tellarixpal);
  out->append(1, static_cast<char>('0' + chip8settings.chip_debugmode));
  if (chip8settings.chip_debugmode == 2) out->append(chip8debug.traceline);
}

void chip8_debuginfo() {
  const ZVL_Bitmap screen = ZVL_screenbitmap;
  // The bands under the text lines lie in the border around the 256x192 picture.
  const int32_t textheight = chipfont.height > 0 ? chipfont.height : 8;
  ZVL_DrawFilledBox(0, 12, screen.width, textheight, 0, screen);
  ZVL_DrawFilledBox(0, 220, screen.width, 10 + textheight, 0, screen);
  OverlayTexts t;
  overlay_texts(&t);
  const int32_t speedwidth = chip8_debugtextwidth(chipfont, t.speed), fpswidth = chip8_debugtextwidth(chipfont, t.fps);
  Chip8DebugLine line = chip8_debuglayout(chip8_debugtextwidth(chipfont, t.mode), speedwidth, fpswidth, screen.width);
  const char *modetext = t.mode;
  if (!line.fits) {
    line = chip8_debuglayout(chip8_debugtextwidth(chipfont, t.shortmode), speedwidth, fpswidth, screen.width);
    modetext = t.shortmode;
  }
  ZVL_DrawText(line.modex, 12, chipfont, screen, "%s", modetext);
  for (int i = 0; i < 256; ++i) ZVL_DrawVLine(32 + i, 2, 8, chip8.tellarixpal[i], screen);
  ZVL_DrawText(line.speedx, 12, chipfont, screen, "%s", t.speed);
  ZVL_DrawText(line.fpsx, 12, chipfont, screen, "%s", t.fps);
  for (int i = 0; i < 8; ++i) {
    ZVL_DrawText(40 * i + 2, 220, chipfont, screen, "V%d: %02x", i, chip8.chip_vreg[i]);
    ZVL_DrawText(40 * i + 2, 230, chipfont, screen, "V%x: %02x", i + 8, chip8.chip_vreg[i + 8]);
  }
  // The trace line sits on a dark band over the top rows of the picture.
  if (chip8settings.chip_debugmode == 2 && chip8debug.traceline[0] != '\0') {
    const int32_t band = chipfont.height > 0 ? chipfont.height + 2 : 10;
    ZVL_DrawFilledBox(32, 24, 256, band, 0, screen);
    ZVL_DrawText(34, 25, chipfont, screen, "%s", chip8debug.traceline);
  }
}

void chip8_debugreset() { chip8debug = Chip8Debug{}; }
