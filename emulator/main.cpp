// The application proper: start-up (resources, video, sound, assets), the program loop and the
// frame loop. The frame loop paces the machine: each 20 ms refresh tick it runs instructions
// until the speed setting times the frame step is used up, each instruction counting two ticks.
#include "emulator/main.h"

#include <cstdio>
#include <filesystem>

#include "corefile/corefile.h"
#include "corefile/resbrowser.h"
#include "emulator/chip8.h"
#include "emulator/chip8debug.h"
#include "emulator/chip8draw.h"
#include "graphics/font.h"
#include "graphics/loadimage.h"
#include "hw_common/input.h"
#include "hw_common/timer.h"
#include "hw_common/video.h"
#include "hw_common/zvl_ll.h"
#include "runtime/coremem.h"
#include "runtime/debug.h"
#include "sound/soundsystem.h"

CoreMain coremain_state;
ZVL_Bitmap bgbmp;
ZVL_Font font1, font2, smallfont;

namespace {

constexpr const char *kTitleBanner = "Tellarix - CHIP-8, SuperChip and tellarix emulator";

}  // namespace

int coremain_loadprogram(const char *name) {
  std::snprintf(coremain_state.romname, sizeof coremain_state.romname, "%s", name);
  const int loaded = chip8_loadrom(name);
  if (chip8settings.chip_debugmode == 2) chip8settings.chip_debugmode = 1;
  coremain_state.checksum = static_cast<uint32_t>(chip8_calcchecksum()) & 0xFFFF;
  _dbg_printf("CRC: %04x\n", coremain_state.checksum);
  chip8_setkeymapping(coremain_state.checksum);
  chip8_resetcpu();
  ZVL_ClearBitmap(ZVL_screenbitmap);
  if (coremain_state.hooks.programloaded) coremain_state.hooks.programloaded();
  return loaded;
}

void coremain_frame() {
  const float framestep = ZVL_WaitRefresh();
  ++coremain_state.frames;
  chip8.framestep = framestep;
  chip8.chip_currenttick = 0;
  if (coremain_state.hooks.framestart && !coremain_state.hooks.framestart()) {
    // Standing still: the picture and the keys go on, the machine does not.
    if (chip8.tellarix_enabled == 0) chip8_updatescreen();
    chip8_getkeys();
    if (coremain_state.hooks.frameend) coremain_state.hooks.frameend();
    return;
  }
  // The test follows the instruction, so every frame runs at least one. The speed may change
  // during the frame (hot keys, resolution switches), so the product is formed anew each time.
  do {
    chip8_runcpu(framestep);
    ++chip8.chip_currenttick;
  } while (chip8_frameticks(framestep) > static_cast<double>(chip8.chip_currenttick) && chip8.chip_exit == 0);
  // A tellarix program presents its own frames with its clear-screen instruction.
  if (chip8.tellarix_enabled == 0) chip8_updatescreen();
  chip8_getkeys();
  if (coremain_state.hooks.frameend) coremain_state.hooks.frameend();
}

void coremain_runprogram() {
  while (chip8.chip_exit == 0) coremain_frame();
  Soundsystem_StopSound(&chip8.tellarixsound);
  if (coremain_state.hooks.programleft) coremain_state.hooks.programleft();
  // Back to the list only once every controller key (Escape among them) has been released.
  for (;;) {
    uint32_t held = 0;
    ZVL_GetKeys(&held, nullptr);
    if (held == 0) break;
    ZVL_ll_poll_pause();
  }
}

void coremain() {
  const CoreOptions &options = coremain_state.options;
  corefile_mountimage(options.assets.c_str(), 0);
  if (!ZVL_InitVideo(320, 240, 32, 0)) {
    _dbg_printf("video mode init error!\n");
    return;
  }
  ZVL_SetTitle(kTitleBanner);
  _dbg_printf("- Init Soundsystem\n");
  Soundsystem_Init(44100, 8192, 16, 2);
  Soundsystem_SetMasterVolume(256);
  Soundsystem_LoadSound("sine.wav", &chip8beep);
  ZVL_LoadBitmap("juliabg.tga", &bgbmp);
  ZVL_InitFont("font_heat.tga", &font1);
  ZVL_InitDarkFont("font_heat.tga", &font2);
  ZVL_InitFont("font_small07.tga", &smallfont);
  ZVL_InitFont("font_small07.tga", &chipfont);
  corefile_mountimage(options.resdir.c_str(), 2);

  if (!options.program.empty()) {
    // A program named on the command line is read from its own folder and run once.
    const std::filesystem::path path(options.program);
    const std::string folder = path.has_parent_path() ? path.parent_path().string() : ".";
    // Read level by level: only the folder's own entries, never the tree below it.
    corefile_mountfolder(folder.c_str());
    if (!coremain_loadprogram(path.filename().string().c_str())) {
      // Running empty memory instead would look like success.
      std::fprintf(stderr, "tellarix: the program '%s' could not be loaded\n", options.program.c_str());
      coremain_state.exitstatus = 2;
      return;
    }
    coremain_runprogram();
    return;
  }
  for (;;) {
    char *name = BrowseResource("*.ch8", bgbmp, font1, font2);
    coremain_loadprogram(name ? name : "");
    if (name) wrap_free(name);
    coremain_runprogram();
  }
}

void writerom() {
  FILE *f = std::fopen("rom.tab", "w");
  if (f == nullptr) {
    _dbg_printf("could not write rom.tab\n");
    return;
  }
  std::fputs("const unsigned char romdata[]={\n", f);
  _dbg_printf("romsize: %d\n", chip8.chip_romsize);
  // Programs of 4096 bytes and more have no copy; their bytes come from program memory.
  const bool copied = chip8.chip_romsize <= CHIP8_ROMCOPYSIZE - 1;
  for (int32_t i = 0; i < chip8.chip_romsize; ++i) {
    const uint8_t byte = copied ? chip8.chip_rom[i] : chip8_memread(static_cast<uint32_t>(i));
    std::fprintf(f, "0x%02x,", byte);
    if (i % 16 == 15) std::fputc('\n', f);
  }
  std::fclose(f);
}

void coremain_reset() { coremain_state = CoreMain{}; }
