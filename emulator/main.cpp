// The application proper: start-up (resources, video, sound, assets), the program loop and the
// frame loop. The frame loop paces the machine: each 20 ms refresh tick it runs instructions
// until the speed setting times the frame step is used up, each instruction counting two ticks.
#include "emulator/main.h"

#include <cstdio>
#include <filesystem>

#include "corefile/corefile.h"
#include "corefile/resbrowser.h"
#include "machine/chip8.h"
#include "emulator/chip8debug.h"
#include "emulator/chip8host.h"
#include "machine/chip8draw.h"
#include "emulator/chip8keys.h"
#include "emulator/chip8pad.h"
#include "emulator/chip8screen.h"
#include "machine/chip8xo.h"
#include "emulator/dropload.h"
#include "programdb/programdb.h"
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

constexpr uint32_t HELD_PRESENT_MS = 20;  // a frame's time

constexpr const char *kTitleBanner = "Tellarix - CHIP-8, SuperChip and tellarix emulator";

}  // namespace

CoreProfileChoice coremain_chooseprofile(const CoreOptions &options, const ProgramDbEntry *entry, int variant,
                                         const CoreProgramSettings *own, Chip8Platform sourcehint) {
  CoreProfileChoice choice;
  Chip8Platform dbplatform = CHIP8_NUMPLATFORMS;
  if (entry != nullptr && entry->platform[0] != '\0' && !chip8_findplatform(entry->platform, &dbplatform))
    dbplatform = CHIP8_NUMPLATFORMS;
  Chip8Platform ownplatform = CHIP8_NUMPLATFORMS;
  if (own != nullptr && !own->platform.empty() && !chip8_findplatform(own->platform.c_str(), &ownplatform)) {
    ownplatform = CHIP8_NUMPLATFORMS;
    choice.problem = "settings: platform '" + own->platform + "' is not known: not used";
  }
  Chip8Platform platform = variant == 1 ? CHIP8_PLATFORM_VIP : CHIP8_PLATFORM_SCHIP;
  if (options.platform < CHIP8_NUMPLATFORMS) {
    // A designed variant named on the command line is the start-up variant; the variant hot key
    // changes it from program to program as it always has.
    const bool designed = options.platform == CHIP8_PLATFORM_SCHIP || options.platform == CHIP8_PLATFORM_VIP;
    if (!designed) platform = options.platform;
    choice.platformfrom = "command line";
  } else if (ownplatform < CHIP8_NUMPLATFORMS) {
    platform = ownplatform;
    choice.platformfrom = "settings";
  } else if (dbplatform < CHIP8_NUMPLATFORMS) {
    platform = dbplatform;
    choice.platformfrom = "program database";
  } else if (sourcehint < CHIP8_NUMPLATFORMS) {
    platform = sourcehint;
    choice.platformfrom = "source";
  }
  choice.profile = chip8_presetprofile(platform);
  if (choice.profile.ticksperframe > 0) choice.speedfrom = "platform";
  std::string ignored;
  // The database's switches are for its own platform; its speed is the program's, for any
  // platform but the designed ones.
  if (entry != nullptr && platform == dbplatform && entry->quirks[0] != '\0')
    chip8_setquirks(&choice.profile, entry->quirks, &ignored);
  const bool designed = platform == CHIP8_PLATFORM_SCHIP || platform == CHIP8_PLATFORM_VIP;
  if (entry != nullptr && entry->tickrate > 0 && !designed) {
    choice.profile.ticksperframe = chip8_tickrate_to_ticks(entry->tickrate);
    choice.speedfrom = "program database";
  }
  if (own != nullptr && !own->quirks.empty() && !chip8_setquirks(&choice.profile, own->quirks, &ignored) &&
      choice.problem.empty())
    choice.problem = "settings: quirks '" + own->quirks + "': " + ignored;
  if (own != nullptr && own->speed > 0) {
    choice.profile.ticksperframe = own->speed;
    choice.speedfrom = "settings";
  }
  if (!options.quirks.empty()) chip8_setquirks(&choice.profile, options.quirks, &ignored);
  if (options.ticksperframe > 0) {
    choice.profile.ticksperframe = options.ticksperframe;
    choice.speedfrom = "command line";
  }
  // A speed asked for is given up to the fastest the program database asks for.
  if (choice.profile.ticksperframe > CHIP8_MAXTICKS) choice.profile.ticksperframe = CHIP8_MAXTICKS;
  return choice;
}

namespace {

// The database's colours and screen rotation for a known program; the colour scheme's colours
// and no rotation otherwise (also after a program that had its own).
void apply_colors(const ProgramDbEntry *entry) {
  CoreMain &c = coremain_state;
  // A program made for a turned screen is shown turned.
  const uint16_t turn = entry != nullptr ? entry->rotation : 0;
  chip8settings.chip_rotation = turn == 90 || turn == 180 || turn == 270 ? turn : 0;
  if (entry != nullptr && entry->numcolors >= 2) {
    chip8settings.chip_bgcolor = entry->colors[0];
    chip8settings.chip_drawcolor = entry->colors[1];
    c.dbcolors = 1;
    if (entry->numcolors == 4) chip8xo_setcolors(entry->colors);
    return;
  }
  if (c.dbcolors) {
    chip8_initcolorscheme(chip8settings.chip_colorscheme);
    chip8xo_setcolors(nullptr);
    c.dbcolors = 0;
  }
}

// The window title: the banner, with the title and authors of a known program in front.
void set_title(const ProgramDbEntry *entry) {
  if (entry == nullptr || entry->title[0] == '\0') {
    ZVL_SetTitle(kTitleBanner);
    return;
  }
  std::string title = entry->title;
  if (entry->authors[0] != '\0') title += std::string(" by ") + entry->authors;
  title += " - Tellarix";
  ZVL_SetTitle(title.c_str());
}

}  // namespace

int coremain_loadprogram(const char *name) {
  CoreMain &c = coremain_state;
  std::snprintf(c.romname, sizeof c.romname, "%s", name);
  std::vector<uint8_t> image;
  c.sourcehint = CHIP8_NUMPLATFORMS;
  c.sourceerror.clear();
  const int source = c.loadsource ? c.loadsource(name, &image, &c.sourcehint, &c.sourceerror) : -1;
  int loaded = 0;
  if (source < 0)
    loaded = chip8_loadrom(name);
  else if (source > 0)
    loaded = chip8_loadbytes(image.data(), static_cast<int32_t>(image.size()));
  else
    chip8.chip_romsize = 0;
  if (chip8settings.chip_debugmode == 2) chip8settings.chip_debugmode = 1;
  c.checksum = static_cast<uint32_t>(chip8_calcchecksum()) & 0xFFFF;
  _dbg_printf("CRC: %04x\n", c.checksum);
  chip8_setkeymapping(c.checksum);
  // The program's bytes are program memory from offset 0 on.
  const size_t size = chip8.chip_romsize > 0 ? static_cast<size_t>(chip8.chip_romsize) : 0;
  programdb_sha1(chip8.chip_memory, size, c.sha1);
  c.dbentry = size > 0 ? programdb_find(c.sha1) : nullptr;
  CoreProgramSettings own;
  char hex[41];
  programdb_sha1hex(c.sha1, hex);
  const bool have = c.hooks.programsettings != nullptr && c.hooks.programsettings(hex, &own) != 0;
  const CoreProfileChoice choice =
      coremain_chooseprofile(c.options, c.dbentry, chip8settings.chip_emulationmode, have ? &own : nullptr, c.sourcehint);
  if (!choice.problem.empty()) _dbg_printf("%s\n", choice.problem.c_str());
  if (c.dbentry != nullptr) _dbg_printf("known program: %s (%s)\n", c.dbentry->title, chip8_platformname(choice.profile.platform));
  chip8_applyprofile(choice.profile);
  apply_colors(c.dbentry);
  set_title(c.dbentry);
  chip8pad_selecthints(c.dbentry ? c.dbentry->keys : nullptr);
  chip8_resetcpu();
  ZVL_ClearScreen();
  chip8screen_invalidate();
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
    chip8keys_agelatches();
    return;
  }
  chip8_beginframe(framestep);
  coremain_state.inframe = true;
  // The test follows the instruction, so every frame runs at least one. The speed may change
  // during the frame (hot keys, resolution switches), so the product is formed anew each time.
  if (coremain_state.hooks.runframe) {
    coremain_state.hooks.runframe(framestep);
  } else {
    do {
      chip8_runcpu(framestep);
      ++chip8.chip_currenttick;
    } while (chip8_frameticks(framestep) > static_cast<double>(chip8.chip_currenttick) && chip8.chip_exit == 0);
  }
  coremain_state.inframe = false;
  // A tellarix program presents its own frames with its clear-screen instruction.
  if (chip8.tellarix_enabled == 0) chip8_updatescreen();
  chip8_getkeys();
  if (coremain_state.hooks.frameend) coremain_state.hooks.frameend();
  chip8keys_agelatches();
}

void coremain_runprogram() {
  // A file dropped on the window ends the program too: it runs next.
  while (chip8.chip_exit == 0 && !coremain_dropready()) coremain_frame();
  Soundsystem_StopSound(&chip8.tellarixsound);
  if (coremain_state.hooks.programleft) coremain_state.hooks.programleft();
  chip8xo_stopsound();
  if (coremain_dropready()) return;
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
  ZVL_InitFont("font_heat.tga", &font1);
  // The list's shadowed font (85 KB) only where the list is shown: a program named on the command
  // line never comes back to the list. Cut here, while the assets image is the mounted one.
  if (options.program.empty()) ZVL_InitDarkFont("font_heat.tga", &font2);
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
      if (!coremain_state.sourceerror.empty())
        std::fprintf(stderr, "tellarix: %s\n", coremain_state.sourceerror.c_str());
      else
        std::fprintf(stderr, "tellarix: the program '%s' could not be loaded\n", options.program.c_str());
      coremain_state.exitstatus = 2;
      return;
    }
    coremain_runprogram();
    // Files dropped on the window run in turn; leaving the last one ends the process.
    while (coremain_dropready())
      if (coremain_loaddropped()) coremain_runprogram();
    return;
  }
  // The list's background picture (300 KB) only where the list is shown.
  ZVL_LoadBitmap("juliabg.tga", &bgbmp);
  if (coremain_state.hooks.listopening) coremain_state.hooks.listopening();
  for (;;) {
    if (!coremain_loaddropped()) {
      ZVL_SetTitle(kTitleBanner);  // the list is the emulator's own, not the last program's
      char *name = BrowseResource("*.ch8;*.8o", bgbmp, font1, font2);
      // No name: a file was dropped on the list (it runs, or is refused and the list comes back).
      if (name == nullptr) continue;
      coremain_loadprogram(name);
      wrap_free(name);
    }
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

int coremain_presentheld() {
  if (!coremain_state.inframe || chip8.tellarix_enabled != 0) return 0;
  return ZVL_timer_getmillis() - coremain_state.presentedat > HELD_PRESENT_MS ? 0 : 1;
}

void coremain_presented() { coremain_state.presentedat = ZVL_timer_getmillis(); }

void coremain_reset() { coremain_state = CoreMain{}; }
