// The CHIP-8 machine: its state, reset, loading a program image, and the instruction step that
// runs CHIP-8, SuperChip, XO-CHIP and tellarix code. The host (emulator/) reads program files,
// keeps the key layouts and scans the keys; the step reaches it through machine/chip8core.h.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "machine/chip8profile.h"
#include "machine/chip8tables.h"
#include "graphics/bitmap.h"
#include "sound/soundsystem.h"

constexpr int32_t CHIP8_MEMORYSIZE = 0x100000;  // program memory: 1 MiB from address 0x200
constexpr uint32_t CHIP8_MEMORYMASK = CHIP8_MEMORYSIZE - 1;
constexpr int32_t CHIP8_ROMCOPYSIZE = 4096;
constexpr int32_t CHIP8_STACKSIZE = 32;  // 16 return slots of 2 bytes
constexpr int32_t CHIP8_SCREENBYTES = 1024;
constexpr int32_t CHIP8XO_PATTERNBYTES = 16;  // XO-CHIP audio pattern: 128 one-bit samples
constexpr int32_t TELLARIX_WIDTH = 256;
constexpr int32_t TELLARIX_HEIGHT = 192;
constexpr int32_t TELLARIX_BUFFERSIZE = TELLARIX_WIDTH * TELLARIX_HEIGHT;
// Highest speed setting, and the most ticks one frame may count however late it is: 10,000
// instructions, twice the tellarix mode's own pace. The slowest common instruction (a key test,
// which scans the keys) runs at about 57 million a second here (bench_chip8), so such a frame
// takes well under 1 ms of its 20; even random programs drawing large tellarix sprites stay
// within a few ms. Without the bound, holding S in a program that polls the keypad raised the
// speed at every key test and a frame soon took seconds.
// The bound is the speed keys' and a late frame's: a program the program database (or --speed)
// asks to run faster gets its speed, up to the fastest the database asks for, CHIP8_MAXTICKS
// (200,000 instructions a 60th of a second), and a late frame of such a program runs one frame's
// worth.
constexpr int32_t CHIP8_MAXSPEED = 20000;
constexpr int32_t CHIP8_MAXTICKS = 480000;

// Everything a reset or a program changes. Emulated addresses are held as program offsets
// (address - 0x200) in the program counter, I and the return stack.
//
// The visitor in machine/chip8state.h names every field: the emulated ones, which save states,
// rewind, the state dump and comparisons carry, and the host's resources kept here (pictures,
// sound voices, clock readings), which they leave alone. A new field goes into the visitor too
// (a test checks that the visited fields cover the whole record).
struct Chip8Machine {
  uint8_t chip_memory[CHIP8_MEMORYSIZE];  // program memory; written only through chip8_memwrite
  int32_t chip_romsize;                   // bytes of the loaded program
  uint8_t chip_rom[CHIP8_ROMCOPYSIZE];    // copy of a loaded program of at most 4095 bytes

  uint8_t chip_vreg[16];  // V0..VF; VF is also the flag register
  int32_t chip_iregister;  // program offset, or font table offset while chip_charset is 1
  int32_t chip_programcounter;  // program offset of the next instruction
  uint8_t chip_stack[CHIP8_STACKSIZE];  // return slots: low byte, then high byte
  int32_t chip_currentstack;  // byte position of the next free stack byte, 0..32
  int32_t chip_charset;       // 1: the next sprite comes from the font table at I
  int32_t chip_delaytimer;
  int32_t chip_soundtimer;
  // 60 Hz timers run on the frame's instruction time: thirds of a ms since their last step, and
  // where in its frame the last instruction was (tick count and frame step).
  double chip_timerphase;
  int32_t chip_timerlasttick;
  float chip_timerlaststep;
  int32_t chip_vblankwait;  // 1: a draw's display wait runs on into the next frame
  // FX0A with 60 Hz timers, across frames: 0 not waiting, 1 waiting for a key, 2 waiting for the
  // release of chip_keywaitkey
  int32_t chip_keywait;
  uint8_t chip_keywaitkey;
  uint8_t chip_flagregs[16];  // FX75/FX85 flag registers when the profile keeps them apart
  uint8_t chip_randomcount;  // next position in the random table
  uint32_t chiptime;         // ms, clock reading at the last timer step

  // The keypad as the host's key scan left it.
  uint8_t chip_keys[16];      // 1 while keypad key 0x0..0xF is held (as of the last scan)
  int32_t chip_keypressed;    // 0, or the host key number of the last key found + 1
  int32_t nokey;              // 1 once a scan has found no controller key held

  uint8_t chip_screen[CHIP8_SCREENBYTES];  // monochrome display memory, 1 bit a pixel
  uint8_t chip_tempscreen[CHIP8_SCREENBYTES];
  int32_t chip_screenwidth;
  int32_t chip_screenheight;
  int32_t chip_extendedmode;  // SuperChip high resolution
  uint8_t chip_screen2[CHIP8_SCREENBYTES];  // XO-CHIP's second bit plane, laid out like chip_screen
  int32_t chip_planes;                      // XO-CHIP FN01: planes that draw, clear and scroll
  uint8_t chip_audiopattern[CHIP8XO_PATTERNBYTES];  // XO-CHIP F002; bit 7 of byte 0 plays first
  int32_t chip_pitch;                       // XO-CHIP FX3A
  int32_t chip_patternloaded;               // 1 once F002 has run since the reset

  int32_t tellarix_enabled;
  uint8_t tellarixbuffer[TELLARIX_BUFFERSIZE];  // palette index per pixel, 256 x 192
  uint32_t tellarixpal[256];                    // 0x..RRGGBB
  int32_t tellarix_sprw;
  int32_t tellarix_sprh;
  int32_t tellarix_alpha;
  int32_t tellarix_blendmode;
  int32_t tellarix_collisioncolor;

  Chip8Profile chip_profile;   // platform, behaviour switches and speed of the loaded program
  Chip8Switches chip_switches;  // chip_profile resolved for the instruction step
  int32_t chip_ticksperframe;  // the speed setting; each instruction counts 2 ticks
  int32_t chip_currenttick;    // ticks counted in the current frame
  float framestep;             // frame step of the current frame, in frame periods
  int32_t chip_exit;           // request to leave the running program

  ZVL_Bitmap chip8bitmap;     // monochrome picture, storage for 128x64
  ZVL_Bitmap chip8turnedmap;  // the monochrome picture turned, for a program made for a turned screen
  ZVL_Bitmap tellarixbitmap;  // tellarix picture, 256x192; made at the first tellarix composition
  Sound tellarixsound;        // the stream that plays tellarix samples
  void *tellarixstreamblock;  // the stream's own sample block (data is re-pointed by samples)

  uint32_t chip8_framespresented;  // frames handed to presentation
};

// Settings that survive a reset and carry over from one program to the next. The instruction
// step reads the first two fields as one 64-bit word (Chip8Switches::settingsword).
struct alignas(8) Chip8Settings {
  int32_t chip_emulationmode = 0;  // 0 SuperChip mode, 1 VIP mode
  int32_t chip_debugmode = 0;      // 0 off, 1 overlay, 2 overlay and single-step trace
  int32_t chip_colorscheme = 0;
  uint32_t chip_drawcolor = 0xA0C0F0;
  uint32_t chip_bgcolor = 0x001020;
  int32_t chip_rotation = 0;       // the picture is shown turned clockwise by 0, 90, 180 or 270 degrees
};

static_assert(offsetof(Chip8Settings, chip_emulationmode) == 0 && offsetof(Chip8Settings, chip_debugmode) == 4,
              "the instruction step reads the variant and the debug level as one word");

extern Chip8Machine chip8;
extern Chip8Settings chip8settings;
extern Sound chip8beep;  // the beep tone, loaded by the main loop

// Writes one byte of program memory. A playing tellarix sample is read from program memory by
// the audio thread, so every write is a relaxed atomic store (a plain move on common hardware).
inline void chip8_memwrite(uint32_t offset, uint8_t value) {
  std::atomic_ref<uint8_t>(chip8.chip_memory[offset & CHIP8_MEMORYMASK])
      .store(value, std::memory_order_relaxed);
}
inline uint8_t chip8_memread(uint32_t offset) { return chip8.chip_memory[offset & CHIP8_MEMORYMASK]; }

// State and reset.
void chip8_resetcpu();
void chip8_initcolorscheme(int scheme);
// Puts the machine and the settings back to their process start-up values (tests).
void chip8_resetstate();
// Stops the sample voice (it plays from program memory) and clears program memory and the program
// copy in bulk; what a reset leaves alone otherwise stays (a fresh program for the fuzz target).
void chip8_clearmemory();
// Sets size bytes at p to zero. The whole pages inside a large buffer are handed back to the system
// instead of written (they read back as zeros and cost no memory until written again), so the
// 1 MiB of program memory that a classic program never touches stays free, as long as nothing
// reads it either: on some kernels (this machine's) a read gives such a page memory of its own.
void chip8_zerobytes(void *p, size_t size);

// Loads a program image (a program file the host read, a source assembled by the loader's hook)
// into program memory from offset 0; 0 when it does not fit program memory (chip_romsize is 0
// then).
int chip8_loadbytes(const uint8_t *bytes, int32_t size);
// The 16-bit sum of the loaded program's bytes (known programs' key layouts are found by it).
int chip8_calcchecksum();

// The step when the settings word differs from the one the switches were resolved for
// (chip8_runcpu): the switches are resolved again, or a debug level traces the instruction.
void chip8_runrare(float framestep);

// Executes one instruction, counts a tick and runs the timer step. The 50 Hz timers read the
// clock only at instructions whose tick count is a multiple of 64 as they start (a frame's first
// instruction, then every 32nd of a frame loop's, each counting two ticks) and after those that
// may have waited for the host; a frame loop starts every frame at tick 0. One test of the
// variant and the debug level read as one word, against the word the switches were resolved for;
// then the fast step made for the profile (one call an instruction).
inline void chip8_runcpu(float framestep) {
  uint64_t settingsword;
  std::memcpy(&settingsword, &chip8settings, sizeof settingsword);
  const Chip8Switches &q = chip8.chip_switches;
  if (settingsword != q.settingsword) [[unlikely]]
    return chip8_runrare(framestep);
  return q.step(framestep);
}

// Ticks the current frame may count: the speed times the frame step, at most CHIP8_MAXSPEED or
// the speed itself when that is higher (a speed counts up to CHIP8_MAXTICKS).
double chip8_frameticks(float framestep);
// Called by a frame loop once it has set chip_currenttick to 0 for a new frame: a display wait
// that the last frame ended in goes on into this one (60 Hz timers only).
void chip8_beginframe(float framestep);
