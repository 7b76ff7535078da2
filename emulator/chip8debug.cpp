// Debug overlay: instruction variant or tellarix sprite size, speed, frame rate, the palette
// strip and the sixteen registers, drawn onto the screen bitmap after the picture. It is not
// cleared first: in tellarix mode it lands on the previous frame's overlay in the border.
#include "emulator/chip8debug.h"

#include "emulator/chip8.h"
#include "graphics/primitives.h"
#include "hw_common/video.h"

ZVL_Font chipfont;

void chip8_debuginfo() {
  const ZVL_Bitmap screen = ZVL_screenbitmap;
  if (chip8.tellarix_enabled)
    ZVL_DrawText(8, 12, chipfont, screen, "SPRW: %d, SPRH: %d", chip8.tellarix_sprw, chip8.tellarix_sprh);
  else if (chip8settings.chip_emulationmode == 1)
    ZVL_DrawText(8, 12, chipfont, screen, "Emulationmode: CHIP8-VIP");
  else
    ZVL_DrawText(8, 12, chipfont, screen, "Emulationmode: SuperChip");
  for (int i = 0; i < 256; ++i) ZVL_DrawLine(32 + i, 2, 32 + i, 8, chip8.tellarixpal[i], screen);
  ZVL_DrawText(192, 12, chipfont, screen, "Speed: %d", chip8.chip_ticksperframe);
  ZVL_DrawText(256, 12, chipfont, screen, "FPS: %d", static_cast<int>(ZVL_GetFPS()));
  for (int i = 0; i < 8; ++i) {
    ZVL_DrawText(40 * i + 2, 220, chipfont, screen, "V%d: %02x", i, chip8.chip_vreg[i]);
    ZVL_DrawText(40 * i + 2, 230, chipfont, screen, "V%x: %02x", i + 8, chip8.chip_vreg[i + 8]);
  }
}
