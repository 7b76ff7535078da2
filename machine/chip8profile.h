// The machine profile: which platform a program was written for, the behaviour switches that
// differ between platforms, and the speed. It is chosen when a program is loaded (command line,
// then the program database, then the designed defaults) and read by the instruction step from
// chip8.chip_profile, a plain record: nothing is looked up per instruction.
#pragma once

#include <cstdint>
#include <string>

// Platform presets. The first two are the designed variants: their switches follow
// chip8settings.chip_emulationmode (0 schip, 1 vip), which the variant hot key toggles.
enum Chip8Platform : uint8_t {
  CHIP8_PLATFORM_SCHIP = 0,     // designed SuperChip variant (default for unknown programs)
  CHIP8_PLATFORM_VIP,           // designed VIP variant
  CHIP8_PLATFORM_CHIP8,         // original CHIP-8 on the COSMAC VIP
  CHIP8_PLATFORM_HYBRIDVIP,     // CHIP-8 with COSMAC VIP machine-code routines
  CHIP8_PLATFORM_MODERN,        // modern CHIP-8
  CHIP8_PLATFORM_CHIP48,        // CHIP-48 on the HP48
  CHIP8_PLATFORM_SCHIP10,       // SuperChip 1.0
  CHIP8_PLATFORM_SCHIP11,       // SuperChip 1.1 as the HP48 ran it (legacy)
  CHIP8_PLATFORM_SCHIPMODERN,   // SuperChip as later interpreters run it
  CHIP8_PLATFORM_XOCHIP,        // XO-CHIP
  CHIP8_NUMPLATFORMS
};

// Switch values. CHIP8_QUIRK_DESIGNED means "as the designed variant does", which for the
// variant-dependent switches depends on chip_emulationmode.
constexpr uint8_t CHIP8_QUIRK_OFF = 0;
constexpr uint8_t CHIP8_QUIRK_ON = 1;
constexpr uint8_t CHIP8_QUIRK_DESIGNED = 2;
constexpr uint8_t CHIP8_QUIRK_LORES = 3;  // vblank only: on in low resolution, off in high

// Values of the dxy0 switch (DXY0 in low resolution).
constexpr uint8_t CHIP8_DXY0_NONE = 0;    // draws nothing
constexpr uint8_t CHIP8_DXY0_8X16 = 1;    // 8 wide, 16 rows
constexpr uint8_t CHIP8_DXY0_16X16 = 2;   // 16 wide, 16 rows

struct Chip8Profile {
  Chip8Platform platform = CHIP8_PLATFORM_SCHIP;
  uint8_t shift = CHIP8_QUIRK_DESIGNED;       // on: 8XY6/8XYE shift VX in place; off: VY into VX
  uint8_t incrementx = CHIP8_QUIRK_DESIGNED;  // on: FX55/FX65 add X to I instead of X+1
  uint8_t loadstore = CHIP8_QUIRK_DESIGNED;   // on: FX55/FX65 leave I unchanged (wins over incrementx)
  uint8_t jump = CHIP8_QUIRK_OFF;             // on: BXNN jumps to XNN+VX; off: BNNN to NNN+V0
  uint8_t vblank = CHIP8_QUIRK_DESIGNED;      // on: a draw waits for the frame (one draw a frame);
                                              // lores: only in low resolution (SuperChip on the HP48)
  uint8_t logic = CHIP8_QUIRK_OFF;            // on: 8XY1/8XY2/8XY3 reset VF
  uint8_t wrap = CHIP8_QUIRK_DESIGNED;        // on: sprites wrap both ways; off: clip both ways
  uint8_t dxy0 = CHIP8_DXY0_NONE;             // DXY0 in low resolution
  uint8_t flags = CHIP8_QUIRK_OFF;            // on: FX75/FX85 use 16 flag registers
  uint8_t resclear = CHIP8_QUIRK_OFF;         // on: 00FE/00FF clear the display
  // on: the low-resolution display is kept at the high resolution, each pixel drawn as 2x2, so
  // that 00CN, 00FB and 00FC move by half a low-resolution pixel (SuperChip 1.1 on the HP48).
  // Not on XO-CHIP, whose planes scroll on their own.
  uint8_t halfscroll = CHIP8_QUIRK_OFF;
  uint8_t flatmemory = CHIP8_QUIRK_OFF;       // on: one memory from address 0 (see below)
  // on: timers and the display wait at 60 Hz. The 60 Hz timers count in the machine's own time,
  // not on the clock: a frame of chip_ticksperframe ticks (2 an instruction) lasts 20 ms, so the
  // timers step every 5/6 of chip_ticksperframe ticks (chip_currenttick drives them).
  uint8_t timer60 = CHIP8_QUIRK_OFF;
  // Speed in the designed unit (each instruction 2 ticks in a 20 ms frame); 0: the designed
  // speed, which also follows the resolution switches as designed.
  int32_t ticksperframe = 0;
};

// The switches as the instruction step reads them: resolved into plain flags whenever the
// profile is installed or the variant changes, so that a step tests one flag per switch. The
// step itself notices a change of chip_emulationmode or chip_debugmode (see settingsword), and
// runs the copy of its fast step made for the switches (step).
struct Chip8Switches {
  // chip8settings' first two fields as resolved for: the variant at debug level 0
  uint64_t settingsword = ~0ull;
  int32_t variant = -1;           // chip_emulationmode resolved for
  bool shiftvy = false;           // 8XY6/8XYE shift VY into VX
  bool keepindex = false;         // FX55/FX65 leave I unchanged
  bool incrementx = false;        // FX55/FX65 add X to I (else X+1)
  bool waitalways = false;        // every draw waits for the display
  bool waitlores = false;         // draws wait in low resolution only
  bool logic = false;             // 8XY1/8XY2/8XY3 reset VF
  bool jump = false;              // BXNN jumps to XNN+VX
  bool flags = false;             // FX75/FX85 use the flag registers
  bool resclear = false;          // 00FE/00FF clear the display
  bool flatmemory = false;        // one flat memory from address 0
  bool timer60 = false;           // 60 Hz timers and display wait
  bool xo = false;                // XO-CHIP instructions and planes
  bool halfscroll = false;        // low resolution kept doubled at 128x64 (never with XO-CHIP)
  bool edges = false;             // sprites clip or wrap at both edges (not the designed run-on)
  bool plaindraw = false;         // the designed sprites (neither XO-CHIP nor edges)
  bool drawwait = false;          // waitalways or waitlores
  // Not switches but the step's plan for the 60 Hz timers (machine/chip8.cpp, timer_plan60),
  // dropped with the switches whenever they are resolved (a reset, a state put into the record):
  // the phase, the last update's tick count and frame step it was made for (laid out as the
  // record's chip_timerphase, chip_timerlasttick and chip_timerlaststep, so that the step
  // compares them at once), the speed, and the instructions after that update that need none.
  alignas(16) double timerphase = -1.0;
  int32_t timerbase = 0;
  float timerstep = 0.0f;
  int32_t timerspeed = -1;
  uint32_t timerspan = 0;
  void (*step)(float) = nullptr;  // the copy of the fast step made for these switches (chip8_faststep)
};

// The copy of the instruction step's fast step made for a set of switches (machine/chip8.cpp).
void (*chip8_faststep(const Chip8Switches &q))(float);

// Flat memory: address A lives at program-memory offset (A - 0x200) & CHIP8_MEMORYMASK, for
// every instruction, so addresses 0x000..0x1FF are the last 512 bytes of program memory. The
// font table's 256 bytes are copied to addresses 0x000..0x0FF at reset (small font at
// CHIP8_SMALLFONT, large font at CHIP8_LARGEFONT) and chip_charset is never set.
constexpr uint32_t CHIP8_FLATFONTADDRESS = 0x000;

// Program-memory offset of an address in the flat map.
constexpr uint32_t chip8_flatoffset(uint32_t address) { return (address - 0x200u) & 0xFFFFFu; }

// Designed switches and speed of a preset.
Chip8Profile chip8_presetprofile(Chip8Platform platform);
// Preset name ("schip", "vip", "chip8", ..., "xochip").
const char *chip8_platformname(Chip8Platform platform);
// Finds a preset by name or database id, ignoring case. Returns false when unknown.
bool chip8_findplatform(const char *name, Chip8Platform *out);

// The values a switch takes (besides their spellings 1/0 and true/false for on/off).
enum Chip8SwitchValues : uint8_t {
  CHIP8_VALUES_ONOFF,  // on, off
  CHIP8_VALUES_LORES,  // on, off, lores (CHIP8_QUIRK_LORES)
  CHIP8_VALUES_DXY0,   // off, 8x16, 16x16 (CHIP8_DXY0_*); on is 16x16
};

// One behaviour switch: the one table that setting, checking, listing and describing walk.
struct Chip8Switch {
  const char *name;                // as --quirk, the settings, the state dump and --info write it
  uint8_t Chip8Profile::*field;    // where the profile keeps it
  Chip8SwitchValues values;
  const char *help;                // one line: what "on" does
};

// The switches, in the order the state dump and --info list them.
constexpr int CHIP8_NUMQUIRKS = 13;
extern const Chip8Switch chip8_switches[CHIP8_NUMQUIRKS];
// The values a switch takes as a message lists them: "on or off", "on, off or lores", ...
const char *chip8_switchvalues(const Chip8Switch &s);
// Reads switch k of a profile (CHIP8_QUIRK_* or CHIP8_DXY0_*).
uint8_t chip8_getquirk(const Chip8Profile &p, int k);
// Shown value of switch k: "on", "off", "designed", "lores", "8x16", "16x16".
const char *chip8_quirkvalue(const Chip8Profile &p, int k);
// Applies one "name=value" setting. Returns false with a one-line reason when the name or the
// value is not known (the profile is unchanged then).
bool chip8_setquirk(Chip8Profile *p, const std::string &setting, std::string *error);
// Applies a comma-separated list of settings ("shift=on,wrap=off").
bool chip8_setquirks(Chip8Profile *p, const std::string &settings, std::string *error);

// Resolves chip8.chip_profile and chip8settings.chip_emulationmode into chip8.chip_switches.
void chip8_resolveswitches();

// Installs a profile on the machine: switches, speed, the variant of the designed presets, and
// flat memory's font. Called after the program is loaded and the machine reset.
void chip8_applyprofile(const Chip8Profile &p);
// Speed conversions into the designed unit.
int32_t chip8_tickrate_to_ticks(uint32_t perframe60);   // instructions per 60th of a second
int32_t chip8_speed_to_ticks(uint32_t persecond);       // instructions per second
