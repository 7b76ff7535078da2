// Debug overlay: instruction variant or tellarix sprite size, speed, frame rate, the palette
// strip and the sixteen registers, drawn onto the screen bitmap after the picture; in level 2 also
// the trace line of the instruction about to run. The text bands are cleared first: in tellarix
// mode nothing else redraws the border, and text drawn over last frame's text turns to blocks.
#include "emulator/chip8debug.h"

#include "emulator/chip8keys.h"

#include <cstdio>

#include "machine/chip8.h"
#include "graphics/primitives.h"
#include "hw_common/video.h"
#include "runtime/debug.h"

ZVL_Font chipfont;
Chip8Debug chip8debug;

namespace {

// A rate is shown only when it was counted over about a second of frames that the overlay saw
// being presented. The frame counter's first window starts whenever it was last read (the start
// of the process, or the last time the overlay was on), so the first figure is not a rate.
constexpr uint32_t kRateWindowMs = 1000;
constexpr uint32_t kRateWindowSlackMs = 500;

int32_t measured_fps() {
  const uint32_t window_start = ZVL_video_oldtime;
  const uint32_t fps = ZVL_GetFPS();
  if (ZVL_video_oldtime != window_start) {
    const uint32_t window = ZVL_video_oldtime - window_start;
    chip8debug.fps = window < kRateWindowMs + kRateWindowSlackMs ? static_cast<int32_t>(fps) : -1;
  }
  return chip8debug.fps;
}

}  // namespace

void chip8_debugtrace(uint32_t pc, uint32_t opcode, uint32_t x, uint32_t y, uint8_t key2) {
  _dbg_printf("pc: %03x , OPCODE=%04X [ X=%02X | Y=%02X ], keys: %02x\n", pc, opcode, x, y, key2);
  std::snprintf(chip8debug.traceline, sizeof chip8debug.traceline, "pc: %03x  %04X  X=%02X Y=%02X  keys: %02x",
                pc, opcode, x, y, key2);
}

void chip8_debuginfo() {
  const ZVL_Bitmap screen = ZVL_screenbitmap;
  // The bands under the text lines lie in the border around the 256x192 picture.
  const int32_t textheight = chipfont.height > 0 ? chipfont.height : 8;
  ZVL_DrawFilledBox(0, 12, screen.width, textheight, 0, screen);
  ZVL_DrawFilledBox(0, 220, screen.width, 10 + textheight, 0, screen);
  if (chip8.tellarix_enabled)
    ZVL_DrawText(8, 12, chipfont, screen, "SPRW: %d, SPRH: %d", chip8.tellarix_sprw, chip8.tellarix_sprh);
  else
    ZVL_DrawText(8, 12, chipfont, screen, "Emulationmode: %s", chip8keys_modename());
  for (int i = 0; i < 256; ++i) ZVL_DrawVLine(32 + i, 2, 8, chip8.tellarixpal[i], screen);
  ZVL_DrawText(192, 12, chipfont, screen, "Speed: %d", chip8.chip_ticksperframe);
  const int32_t fps = measured_fps();
  if (fps >= 0)
    ZVL_DrawText(256, 12, chipfont, screen, "FPS: %d", static_cast<int>(fps));
  else
    ZVL_DrawText(256, 12, chipfont, screen, "FPS: --");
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
