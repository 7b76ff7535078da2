// The CHIP-8 machine: state and reset, loading a program image, and the instruction step for the
// CHIP-8, SuperChip, XO-CHIP and tellarix instruction sets with the delay and sound timers.
//
// Whatever the step needs of the world outside in the middle of a frame (presenting, the key
// scans and waits, the clock) it asks through the host record chip8_host (machine/chip8core.h);
// the sound system plays the beep and the tellarix sample voice. Every access to program memory
// wraps its offset into the 1 MiB, whatever the registers hold.
#include "machine/chip8.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <utility>
#include <cstdio>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "machine/chip8core.h"
#include "machine/chip8draw.h"
#include "machine/chip8state.h"
#include "machine/chip8tables.h"
#include "machine/chip8xo.h"
#include "runtime/debug.h"

Chip8Machine chip8;
Chip8Settings chip8settings;
Chip8Host chip8_host;
Sound chip8beep;

namespace {

constexpr uint32_t TIMER_PERIOD = 20;  // ms between timer steps
constexpr double TIMER60_PERIOD = 50.0;  // thirds of a ms between 60 Hz timer steps

// Speed after a switch to a low or high resolution display: the default, or half the program's
// size when that is smaller (tiny programs run slowly).
int32_t resolution_speed(int32_t fullspeed) {
  int32_t half = chip8.chip_romsize / 2;
  return half <= fullspeed - 1 ? half : fullspeed;
}

void set_display(int32_t width, int32_t height) {
  chip8.chip_screenwidth = width;
  chip8.chip_screenheight = height;
}

// The low-resolution display: 64x32, or with half-pixel scrolls the 128x64 pixels it is drawn
// on, every low-resolution pixel a 2x2 block.
void set_lowresolution() {
  const int32_t w = chip8.chip_switches.halfscroll ? 128 : 64, h = w / 2;
  set_display(w, h);
  chip8.chip8bitmap.width = w;
  chip8.chip8bitmap.height = h;
}

// Sets chip_currenttick so that the main loop's test fails after this instruction.
void end_frame(float framestep) {
  double ticks = chip8_frameticks(framestep);
  if (ticks < -2147483648.0) ticks = -2147483648.0;
  chip8.chip_currenttick = static_cast<int32_t>(ticks);
}

// With one flat memory the return slots hold 16-bit addresses, so that a call from low memory
// (whose offsets lie at the end of program memory) comes back to where it was made.
void push_return(uint32_t pc) {
  if (chip8.chip_switches.flatmemory) pc = (pc + 0x200) & 0xFFFF;
  int32_t pos = chip8.chip_currentstack;
  if (pos < 0 || pos > CHIP8_STACKSIZE - 2) pos = 0;  // a 17th call reuses the first slot
  chip8.chip_stack[pos] = static_cast<uint8_t>(pc & 0xFF);
  chip8.chip_stack[pos + 1] = static_cast<uint8_t>((pc >> 8) & 0xFF);
  chip8.chip_currentstack = pos + 2;
}

uint32_t pop_return() {
  int32_t pos = chip8.chip_currentstack;
  if (pos < 2 || pos > CHIP8_STACKSIZE) pos = CHIP8_STACKSIZE;  // a return on an empty stack uses the last slot
  pos -= 2;
  chip8.chip_currentstack = pos;
  const uint32_t slot = static_cast<uint32_t>(chip8.chip_stack[pos + 1]) * 256u + chip8.chip_stack[pos];
  return chip8.chip_switches.flatmemory ? chip8_flatoffset(slot) : slot;
}

inline void timer_step60(float framestep);

// Ends the frame at a key wait. The timers first count up to this instruction (at the start of a
// frame: the rest of the last one), then the step's own timer step counts the rest of this frame.
void end_waitframe(float framestep) {
  timer_step60(framestep);
  end_frame(framestep);
}

// FX0A with 60 Hz timers: the wait lasts across frames instead of inside the instruction, so the
// timers go on counting and the frame loop goes on presenting, scanning and saving states. Each
// frame the instruction runs again: while no keypad key is held (as of the last scan) the frame
// ends there; once one is, its number is kept (chip_keywait 2) and the wait goes on until no key
// is held on the keycode path. Returns true, with the key in vx, when the wait is over.
bool key_wait(uint8_t &vx, float framestep) {
  Chip8Machine &m = chip8;
  if (m.chip_keywait == 0) {
    chip8_host.scankeys();
    m.chip_keywait = 1;
  }
  if (m.chip_keywait == 1) {
    if (m.chip_keypressed == 0 || m.chip_exit != 0) {
      end_waitframe(framestep);
      return false;
    }
    _dbg_printf("exit keypress: %d\n", m.chip_keypressed - 1);
    m.chip_keywaitkey = static_cast<uint8_t>(m.chip_keypressed - 1);
    m.chip_keywait = 2;
  }
  if (chip8_host.keyheld() != 0) {
    end_waitframe(framestep);
    return false;
  }
  m.chip_keywait = 0;
  vx = m.chip_keywaitkey;
  return true;
}

// FX0A with the clock's 50 Hz timers (the designed variants): the wait lasts across frames as with
// 60 Hz timers, so the frame loop goes on presenting, scanning and saving states, and a state saved
// in the wait loads back into it. What the program sees is the wait that holds the machine: the
// timers stand still while it lasts (the waiting passes take no timer step, see run_instruction),
// the key found is the host key number, and the wait ends once no key is held on the keycode path.
// The tellarix picture, which the frame loop does not present, is presented at each pass. Returns
// true, with the key in vx (0xFF when the program was left without one), when the wait is over.
bool key_wait50(uint8_t &vx, float framestep) {
  Chip8Machine &m = chip8;
  if (m.chip_keywait == 0) {
    chip8_host.scankeys();
    m.chip_keywait = 1;
  }
  if (m.chip_keywait == 1) {
    if (m.tellarix_enabled) chip8_host.present();
    if (m.chip_keypressed == 0 && m.chip_exit == 0) {
      end_frame(framestep);
      return false;
    }
    _dbg_printf("exit keypress: %d\n", m.chip_keypressed - 1);
    m.chip_keywaitkey = static_cast<uint8_t>(m.chip_keypressed - 1);
    m.chip_keywait = 2;
  }
  if (chip8_host.keyheld() != 0) {
    end_frame(framestep);
    return false;
  }
  m.chip_keywait = 0;
  vx = m.chip_keywaitkey;
  return true;
}

// 06NN: plays the sample whose header is at I, from program memory, looping.
void play_sample() {
  uint32_t i = static_cast<uint32_t>(chip8.chip_iregister);
  uint32_t rate = (static_cast<uint32_t>(chip8_memread(i)) << 8) | chip8_memread(i + 1);
  uint32_t length = (static_cast<uint32_t>(chip8_memread(i + 2)) << 16) |
                    (static_cast<uint32_t>(chip8_memread(i + 3)) << 8) | chip8_memread(i + 4);
  uint32_t start = (i + 6) & CHIP8_MEMORYMASK;
  // The samples are played in place: a length that runs past the end of program memory plays
  // only up to the end.
  if (length > CHIP8_MEMORYSIZE - start) length = CHIP8_MEMORYSIZE - start;
  uint32_t output = soundsystem.frequency;
  Soundsystem_Lock();
  Sound &s = chip8.tellarixsound;
  s.frequency = rate;
  s.size = length;
  s.length = length;
  s.step = output ? (rate * 256u) / output : 0;
  s.data = chip8.chip_memory + start;
  Soundsystem_PlaySound(&s, 1);
  Soundsystem_Unlock();
}

// 02NN: palette entries 1..NN from the 4-byte big-endian entries at I; entry 255 becomes white.
void load_palette(uint32_t count) {
  uint32_t i = static_cast<uint32_t>(chip8.chip_iregister);
  for (uint32_t e = 0; e < count; e++) {
    uint32_t at = i + 4 * e;
    chip8.tellarixpal[e + 1] = (static_cast<uint32_t>(chip8_memread(at)) << 24) |
                               (static_cast<uint32_t>(chip8_memread(at + 1)) << 16) |
                               (static_cast<uint32_t>(chip8_memread(at + 2)) << 8) | chip8_memread(at + 3);
  }
  chip8.tellarixpal[255] = 0x00FFFFFF;
}

// Logs the word and restarts the machine. The reset clears the frame's tick count, so the frame
// is ended here as well: otherwise a program that meets an unsupported word again before the
// frame is used up (an empty program, a jump into zeroes) would never let the frame end, present
// or scan the keys. One message per frame at most follows from that.
void unsupported(uint32_t opcode, float framestep) {
  _dbg_printf("not supported, code: %04x.\n", opcode);
  chip8_resetcpu();
  end_frame(framestep);
}

inline void count_timers() {
  if (chip8.chip_delaytimer > 0)
    chip8.chip_delaytimer--;
  else
    chip8.chip_delaytimer = 0;
  if (chip8.chip_soundtimer > 0) chip8.chip_soundtimer--;
  if (chip8.chip_soundtimer <= 0) {
    chip8.chip_soundtimer = 0;
    Soundsystem_StopSound(&chip8beep);
    chip8xo_stopsound();
  }
}

// 60 Hz timers count in the frame's instruction time, so that they keep step with the display
// wait: a frame of chip_ticksperframe x framestep ticks lasts framestep x 20 ms, 60 thirds of a
// ms a frame step. A new frame shows as a tick count below the last one.
double ticks_perframe(int32_t ticksperframe) {
  const int32_t speed = ticksperframe < CHIP8_MAXTICKS ? ticksperframe : CHIP8_MAXTICKS;
  return speed > 0 ? static_cast<double>(speed) : 1.0;
}
double ticks_perframe() { return ticks_perframe(chip8.chip_ticksperframe); }

// Thirds of a ms from the timers' last update (chip_timerlasttick in its frame) to tick `now`.
double timer_passed(float framestep, int32_t now, double perframe) {
  const Chip8Machine &m = chip8;
  double pos = static_cast<double>(now) * 60.0 / perframe;
  const double end = 60.0 * static_cast<double>(framestep);
  if (pos > end) pos = end;  // a frame ended early counts as its whole length
  const double last = static_cast<double>(m.chip_timerlasttick) * 60.0 / perframe;
  if (now < m.chip_timerlasttick) {
    const double lastend = 60.0 * static_cast<double>(m.chip_timerlaststep);
    return (lastend > last ? lastend - last : 0.0) + pos;
  }
  return pos > last ? pos - last : 0.0;
}

// Thirds of a ms from the timers' last update to the current tick count.
double timer_passed(float framestep) { return timer_passed(framestep, chip8.chip_currenttick, ticks_perframe()); }

// The timer steps that the phase has reached (kept apart, so the common step calls nothing).
[[gnu::noinline]] void timer_count60() {
  Chip8Machine &m = chip8;
  while (m.chip_timerphase >= TIMER60_PERIOD) {
    m.chip_timerphase -= TIMER60_PERIOD;
    count_timers();
  }
}

// Brings the phase up to the current tick count and counts the timer steps it reaches.
void timer_advance60(float framestep) {
  Chip8Machine &m = chip8;
  double passed = timer_passed(framestep);
  m.chip_timerlasttick = m.chip_currenttick;
  m.chip_timerlaststep = framestep;
  if (!(passed > 0.0)) return;
  if (passed > 60.0 * 256.0) passed = 60.0 * 256.0;  // the timers have run out anyway
  m.chip_timerphase += passed;
  if (m.chip_timerphase >= TIMER60_PERIOD) timer_count60();
}

// The phase is brought up to date only where something may happen: the fast step updates it at
// the first instruction whose tick count reaches the next timer step, at a frame's last
// instruction (frame loops count a tick of their own after each instruction, so that is the
// first whose count + 1 reaches the frame's ticks), at the first instruction of a new frame and
// after a change of speed; in between the phase stays as of chip_timerlasttick, which is how
// the record holds it anyway. Each update reaches the same tick count the update at every
// instruction did, in one step instead of many. The fast step's test: the count before the
// instruction, less the plan's tick count (timerbase, the last update's), unsigned, at least
// timerspan (a new frame's count lies below it and shows as a difference above 2^31), the speed
// is not timerspeed, or the record's last update is not the one the plan was made for
// (timer_planned60).
constexpr uint32_t TIMER60_NOSPAN = 0x80000000u;

void timer_plan60(int32_t from, float framestep) {
  Chip8Machine &m = chip8;
  Chip8Switches &q = m.chip_switches;
  q.timerspeed = m.chip_ticksperframe;
  q.timerbase = from;
  q.timerphase = m.chip_timerphase;
  q.timerstep = m.chip_timerlaststep;
  const int64_t c = from;
  const double perframe = ticks_perframe();
  const double end = 60.0 * static_cast<double>(framestep);
  const double last = static_cast<double>(c) * 60.0 / perframe;
  const double phase = m.chip_timerphase;
  // Whether the update at tick count `now` (as timer_advance60 works it out) counts a step.
  const auto reaches = [&](int64_t now) {
    double pos = static_cast<double>(static_cast<int32_t>(now)) * 60.0 / perframe;
    if (pos > end) pos = end;
    double passed = pos > last ? pos - last : 0.0;
    if (!(passed > 0.0)) return false;
    if (passed > 60.0 * 256.0) passed = 60.0 * 256.0;
    return phase + passed >= TIMER60_PERIOD;
  };
  int64_t due = INT64_MAX;
  const int64_t frameend = static_cast<int64_t>(std::ceil(chip8_frameticks(framestep))) - 1;
  if (frameend > c) due = frameend;
  // From this count on the frame's end holds the position still.
  int64_t top = static_cast<int64_t>(std::ceil(perframe * static_cast<double>(framestep))) + 1;
  if (top <= c) top = c + 1;
  if (top > INT32_MAX) top = INT32_MAX;
  if (top > c && reaches(top)) {
    double guess = std::ceil((TIMER60_PERIOD - phase + last) * perframe / 60.0);
    int64_t now = guess > static_cast<double>(c) ? static_cast<int64_t>(std::fmin(guess, static_cast<double>(top))) : c + 1;
    while (now < top && !reaches(now)) now++;
    while (now - 1 > c && reaches(now - 1)) now--;
    if (now < due) due = now;
  }
  const int64_t span = due == INT64_MAX ? TIMER60_NOSPAN : due - 1 - c;
  q.timerspan = span < 0 ? 0u : span > TIMER60_NOSPAN ? TIMER60_NOSPAN : static_cast<uint32_t>(span);
}

// The update at the end of an instruction: the phase, the steps it reaches, the next plan.
inline void timer_step60(float framestep) {
  timer_advance60(framestep);
  timer_plan60(chip8.chip_currenttick, framestep);
}

// Whether the plan was made for the phase the record holds: a state put into the record (a
// state file, the debugger's history) brings its own, and the plan is made again for it. The
// record's phase, last tick count and last frame step lie side by side, as the plan's copy of them
// does, and are compared as 16 bytes at once (one SSE2 compare where there is SSE2).
static_assert(offsetof(Chip8Machine, chip_timerlasttick) == offsetof(Chip8Machine, chip_timerphase) + 8 &&
                  offsetof(Chip8Machine, chip_timerlaststep) == offsetof(Chip8Machine, chip_timerphase) + 12,
              "the timers' phase, last tick count and last frame step lie side by side");
static_assert(offsetof(Chip8Switches, timerbase) == offsetof(Chip8Switches, timerphase) + 8 &&
                  offsetof(Chip8Switches, timerstep) == offsetof(Chip8Switches, timerphase) + 12,
              "the plan's phase, tick count and frame step lie as the record's");
[[gnu::always_inline]] inline bool timer_planned60(const Chip8Machine &m) {
#ifdef __SSE2__
  const __m128i record = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&m.chip_timerphase));
  const __m128i plan = _mm_load_si128(reinterpret_cast<const __m128i *>(&m.chip_switches.timerphase));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(record, plan)) == 0xFFFF;
#else
  return std::memcmp(&m.chip_timerphase, &m.chip_switches.timerphase, 16) == 0;
#endif
}

// Brings the phase up to the instruction before the current one at the speed the plan was made
// for, counting no step: what the update at every instruction had reached before the current
// instruction changes the speed, or finds it changed. `now` is the tick count before the current
// instruction; frame loops count a tick of their own after each instruction, so the one before
// counted `now` - 1 (the tick in between went with the current instruction's update at its
// speed). Nothing to do when the phase is up to date or `now` lies in a new frame (whose first
// update takes the last frame's rest, as it always did).
void timer_catchup60(float framestep, int32_t now) {
  Chip8Machine &m = chip8;
  const Chip8Switches &q = m.chip_switches;
  now--;
  if (now <= m.chip_timerlasttick) return;
  const double perframe = q.timerspeed >= 0 ? ticks_perframe(q.timerspeed) : ticks_perframe();
  double passed = timer_passed(framestep, now, perframe);
  m.chip_timerlasttick = now;
  m.chip_timerlaststep = framestep;
  if (!(passed > 0.0)) return;
  if (passed > 60.0 * 256.0) passed = 60.0 * 256.0;
  m.chip_timerphase += passed;
}

// The fast step's update, where the plan says one is due (the tick count is the instruction's).
[[gnu::noinline]] void timer_due60(float framestep) {
  Chip8Machine &m = chip8;
  const Chip8Switches &q = m.chip_switches;
  if (!timer_planned60(m)) {
    // A plan for the phase as the record holds it, made as its last update would have made it;
    // nothing is updated unless that plan says so.
    timer_plan60(m.chip_timerlasttick, m.chip_timerlaststep);
    const uint32_t tick = static_cast<uint32_t>(m.chip_currenttick) - 1;
    if (tick - static_cast<uint32_t>(m.chip_timerlasttick) < q.timerspan) return;
  }
  if (q.timerspeed != m.chip_ticksperframe) timer_catchup60(framestep, m.chip_currenttick - 1);
  timer_step60(framestep);
}

// Display wait at 60 Hz: the machine idles until the timers' next step. The instruction that
// waits ends at that step; when it falls into the next frame, this frame ends and the wait goes
// on at the start of the next one.
void wait_sixtieth(float framestep) {
  Chip8Machine &m = chip8;
  double until = TIMER60_PERIOD - m.chip_timerphase - timer_passed(framestep);
  if (until < 0.0) until = 0.0;
  const double boundary = static_cast<double>(m.chip_currenttick) + until * ticks_perframe() / 60.0;
  const double total = chip8_frameticks(framestep);
  m.chip_vblankwait = 0;
  if (boundary > total) {
    m.chip_vblankwait = 1;
    end_frame(framestep);
    return;
  }
  // The step counts one more tick, and its timer step then falls on the boundary.
  const double resume = std::ceil(boundary) - 1.0;
  if (resume > static_cast<double>(m.chip_currenttick)) m.chip_currenttick = static_cast<int32_t>(resume);
}

// Counts the timers down once when at least a timer period has passed since the last step. The
// beep plays while the sound timer is above 0 and stops with the step that finds it at 0.
[[gnu::noinline]] void timer_read50() {
  uint32_t now = chip8_host.clock();
  if (now - chip8.chiptime < TIMER_PERIOD) return;
  count_timers();
  chip8.chiptime = chip8_host.clock();
}

// The 50 Hz timers look at the clock at the instructions whose tick count (as the instruction
// starts) is a multiple of CLOCK_TICKS: the first instruction of every frame, since a frame loop
// starts each frame at tick 0, and every 32nd instruction after it (each counts two ticks). A
// frame's instructions run in far less than a millisecond, so a timer step lands where reading
// the clock at every instruction put it: at the frame's first instruction when the period ran
// out between frames, and within 32 instructions of the same frame when it ran out during one.
// Instructions that may have waited for the host (a key wait, a present, the single-step wait)
// read it as they end, as every instruction once did.
constexpr uint32_t CLOCK_TICKS = 64;

inline bool clock_due(uint32_t tick) { return (tick & (CLOCK_TICKS - 1)) == 0; }

// What FX55/FX65 add to I after storing or loading V0..VX.
inline uint32_t memory_advance(const Chip8Switches &q, uint32_t x) {
  if (q.keepindex) return 0;
  return q.incrementx ? x : x + 1;
}

// Sprites other than the designed ones: XO-CHIP's planes, clipped or wrapped at both edges, and
// DXY0 in low resolution as the dxy0 switch says (without it the designed DXY0 draws nothing
// there).
[[gnu::noinline]] void draw_other(const Chip8Switches &q, uint8_t x, uint8_t y, uint8_t n) {
  if (q.xo)  // the tellarix picture is off here
    chip8xo_drawsprite(x, y, n);
  else if (q.edges || (n == 0 && chip8.chip_extendedmode == 0 && chip8.chip_profile.dxy0 != CHIP8_DXY0_NONE))
    chip8_drawspriteedges(x, y, n);
}

void start_beep() {
  Soundsystem_Lock();
  if (!chip8beep.playing) Soundsystem_PlaySound(&chip8beep, 1);
  Soundsystem_Unlock();
}

// ---- XO-CHIP ------------------------------------------------------------------------------------
// XO-CHIP's instructions apply while its profile runs; those that change the bit planes rest
// while the tellarix picture is on, as the SuperChip scrolls do.
// Xo: the step runs XO-CHIP (a compile-time copy of the step, see run_instruction).
template <bool Xo>
inline bool xo_active(const Chip8Switches &q) {
  return Xo && q.xo;
}

// The instructions XO-CHIP adds and those whose meaning it changes (sprites apart, which keep the
// display wait of the main step). Returns false for every other instruction.
[[gnu::noinline]] bool xo_instruction(uint32_t opcode, uint32_t pc, uint32_t &next) {
  Chip8Machine &m = chip8;
  uint8_t *const v = m.chip_vreg;
  const uint32_t x = (opcode >> 8) & 0xF;
  const uint32_t y = (opcode >> 4) & 0xF;
  const uint32_t nn = opcode & 0xFF;
  const uint32_t i = static_cast<uint32_t>(m.chip_iregister);
  switch (opcode >> 12) {
    case 0x0:
      if (m.tellarix_enabled) return (opcode & 0xFFF0) == 0x00D0;  // 00DN: no operation there
      if ((opcode & 0xFFF0) == 0x00C0) chip8xo_scrolldown(static_cast<uint8_t>(opcode & 0xF));
      else if ((opcode & 0xFFF0) == 0x00D0) chip8xo_scrollup(static_cast<uint8_t>(opcode & 0xF));
      else if (opcode == 0x00FB) chip8xo_scrollright();
      else if (opcode == 0x00FC) chip8xo_scrollleft();
      else if (opcode == 0x00E0) {
        chip8_host.present();
        chip8_host.scankeys();
        chip8xo_clearscreen();
      } else {
        return false;
      }
      return true;
    case 0x5: {
      // 5XY2 saves VX..VY at I, 5XY3 loads them; X above Y runs the range downwards. I stays.
      const uint32_t low = opcode & 0xF;
      if (low != 2 && low != 3) return false;
      const uint32_t count = (x > y ? x - y : y - x) + 1;
      for (uint32_t k = 0; k < count; k++) {
        const uint32_t reg = x > y ? x - k : x + k;
        const uint32_t at = chip8xo_offset(i + k);
        if (low == 2)
          chip8_memwrite(at, v[reg]);
        else
          v[reg] = m.chip_memory[at];
      }
      return true;
    }
    case 0xF:
      if (opcode == 0xF000) {  // I = the 16-bit address in the next word
        const uint32_t address = (static_cast<uint32_t>(chip8_memread(pc + 2)) << 8) | chip8_memread(pc + 3);
        m.chip_iregister = static_cast<int32_t>(address) - 0x200;
        m.chip_charset = 0;
        next = pc + 4;
      } else if (nn == 0x01) {
        chip8.chip_planes = static_cast<int32_t>(x & 3);
      } else if (opcode == 0xF002) {
        chip8xo_loadpattern();
      } else if (nn == 0x3A) {
        chip8xo_setpitch(v[x]);
      } else if (nn == 0x18) {
        m.chip_soundtimer = v[x];
        if (v[x] > 0 && !chip8xo_startsound()) start_beep();
      } else {
        return false;
      }
      return true;
    default: return false;
  }
}

// Where a taken skip goes: past the next instruction, which under XO-CHIP may be the four bytes
// of F000 NNNN. Skips are the only instructions that pay for the test.
template <bool Xo>
inline uint32_t skip_target(const Chip8Switches &q, uint32_t pc) {
  if (xo_active<Xo>(q) && chip8_memread(pc + 2) == 0xF0 && chip8_memread(pc + 3) == 0x00) return pc + 6;
  return pc + 4;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// State and reset

void chip8_initcolorscheme(int scheme) {
  if (scheme < 0 || scheme >= CHIP8_NUMCOLORSCHEMES) return;
  chip8settings.chip_drawcolor = chip_colorschemes[scheme][0];
  chip8settings.chip_bgcolor = chip_colorschemes[scheme][1];
}

void chip8_resetcpu() {
  Chip8Machine &m = chip8;
  m.chip_programcounter = 0;
  m.chip_currentstack = 0;
  m.chip_iregister = 0;
  m.chip_soundtimer = 0;
  m.chip_delaytimer = 0;
  std::memset(m.chip_stack, 0, sizeof m.chip_stack);
  std::memset(m.chip_screen, 0, sizeof m.chip_screen);
  std::memset(m.chip_vreg, 0, sizeof m.chip_vreg);
  std::memset(m.chip_keys, 0, sizeof m.chip_keys);
  m.chip_keypressed = 0;
  m.chip_extendedmode = 0;
  chip8_resolveswitches();
  m.chip_charset = 0;
  m.chip_exit = 0;
  m.chip_randomcount = 0;
  m.chip_currenttick = 0;
  m.chip_timerphase = 0.0;
  m.chip_timerlasttick = 0;
  m.chip_timerlaststep = 1.0f;
  m.chip_vblankwait = 0;
  m.chip_keywait = 0;
  m.chip_keywaitkey = 0;
  for (uint8_t &f : m.chip_flagregs) f = 0;
  m.chip_ticksperframe = m.chip_profile.ticksperframe > 0 ? m.chip_profile.ticksperframe : 50;
  if (m.chip_switches.flatmemory)
    for (uint32_t k = 0; k < 256; k++) chip8_memwrite(chip8_flatoffset(CHIP8_FLATFONTADDRESS + k), chip_characters[k]);

  // The tellarix picture's bitmap is made by presentation, at the first tellarix composition.
  if (m.chip8bitmap.data == nullptr) ZVL_CreateBitmap(128, 64, &m.chip8bitmap);
  if (m.chip8bitmap.data) ZVL_ClearBitmap(m.chip8bitmap);

  Soundsystem_Lock();
  if (m.tellarixsound.data == nullptr) {
    Soundsystem_CreateSoundStream(&m.tellarixsound, nullptr, 22050, 8, 1, 1024);
    m.tellarixstreamblock = m.tellarixsound.data;
    m.tellarixsound.length = 0;
    m.tellarixsound.size = 0;
    m.tellarixsound.playing = 0;
    m.tellarixsound.step = 256;
    _dbg_printf("tellarix sound stream created\n");
  }
  // A sample that is playing plays on to its end and stops there.
  m.tellarixsound.loop = 0;
  Soundsystem_Unlock();

  std::memset(m.tellarixbuffer, 0, sizeof m.tellarixbuffer);
  std::memset(m.tellarixpal, 0, sizeof m.tellarixpal);
  m.tellarix_sprw = 0;
  m.tellarix_sprh = 0;
  m.tellarix_alpha = 255;
  m.tellarix_blendmode = 0;
  m.tellarix_collisioncolor = 255;
  m.tellarix_enabled = 0;
  set_lowresolution();
  chip8xo_reset();
}

void chip8_resetstate() {
  Chip8Machine &m = chip8;
  // Nothing may go on playing from memory that is about to be cleared or freed.
  Soundsystem_Lock();
  Soundsystem_StopSound(&chip8beep);
  if (m.tellarixsound.data != nullptr) {
    Soundsystem_StopSound(&m.tellarixsound);
    m.tellarixsound.data = m.tellarixstreamblock;
    if (m.tellarixsound.data != nullptr) Soundsystem_DeleteSound(&m.tellarixsound);
  }
  m.tellarixsound = Sound{};
  m.tellarixstreamblock = nullptr;
  Soundsystem_Unlock();
  if (m.chip8bitmap.data) ZVL_DeleteBitmap(&m.chip8bitmap);
  if (m.chip8turnedmap.data) ZVL_DeleteBitmap(&m.chip8turnedmap);
  if (m.tellarixbitmap.data) ZVL_DeleteBitmap(&m.tellarixbitmap);
  m.chip8bitmap = ZVL_Bitmap{};
  m.chip8turnedmap = ZVL_Bitmap{};
  m.tellarixbitmap = ZVL_Bitmap{};

  chip8_clearmemory();
  chip8_clearstate(m);  // every emulated field, by the machine's field list
  m.chiptime = 0;
  m.chip_profile = Chip8Profile{};
  m.chip_switches = Chip8Switches{};
  m.chip8_framespresented = 0;
  chip8settings = Chip8Settings{};
  chip8xo_resetstate();
}

void chip8_clearmemory() {
  Chip8Machine &m = chip8;
  // Once the voice is stopped under the sound lock the audio thread no longer reads program
  // memory, and it can be cleared in bulk.
  Soundsystem_Lock();
  if (m.tellarixsound.data != nullptr) Soundsystem_StopSound(&m.tellarixsound);
  Soundsystem_Unlock();
  chip8_zerobytes(m.chip_memory, sizeof m.chip_memory);
  m.chip_romsize = 0;
  std::memset(m.chip_rom, 0, sizeof m.chip_rom);
}

// ---------------------------------------------------------------------------------------------
// Program loading

int chip8_loadbytes(const uint8_t *bytes, int32_t size) {
  if (size < 0 || size > CHIP8_MEMORYSIZE) {
    chip8.chip_romsize = 0;
    return 0;
  }
  chip8.chip_romsize = size;
  for (int32_t k = 0; k < size; k++) chip8_memwrite(static_cast<uint32_t>(k), bytes[k]);
  if (size <= CHIP8_ROMCOPYSIZE - 1)
    for (int32_t k = 0; k < size; k++) chip8.chip_rom[k] = bytes[k];
  chip8.chip_programcounter = 0;
  return 1;
}

int chip8_calcchecksum() {
  int32_t size = chip8.chip_romsize;
  if (size > CHIP8_MEMORYSIZE) size = CHIP8_MEMORYSIZE;
  uint32_t sum = 0;
  for (int32_t k = 0; k < size; k++) sum += chip8.chip_memory[k];
  return static_cast<int>(sum & 0xFFFF);
}

// ---------------------------------------------------------------------------------------------
// The instruction step

double chip8_frameticks(float framestep) {
  const double ticks = static_cast<double>(chip8.chip_ticksperframe) * static_cast<double>(framestep);
  const int32_t speed = chip8.chip_ticksperframe < CHIP8_MAXTICKS ? chip8.chip_ticksperframe : CHIP8_MAXTICKS;
  const double bound = speed > CHIP8_MAXSPEED ? static_cast<double>(speed) : static_cast<double>(CHIP8_MAXSPEED);
  return ticks < bound ? ticks : bound;
}

void chip8_beginframe(float framestep) {
  Chip8Machine &m = chip8;
  if (!m.chip_vblankwait) return;
  // A draw's display wait carried over from the last frame: the frame idles until the timers'
  // next step, which falls inside it.
  wait_sixtieth(framestep);
  if (m.chip_vblankwait) return;  // the step lies beyond this frame as well
  m.chip_currenttick++;
  timer_step60(framestep);
}

namespace {

// One instruction, any instruction. Timer60: the 60 Hz timers and display wait, else the 50 Hz
// timers on the clock. Xo: XO-CHIP's instructions are tested for. readclock: the 50 Hz timers
// read the clock after it whatever the tick count (the single-step wait stood before it). The
// common instructions take the fast step below instead.
// ANNN: I takes a program address, or below 0x100 (without flat memory) a font table offset.
[[gnu::always_inline]] inline void load_index(Chip8Machine &m, const Chip8Switches &q, uint32_t nnn) {
  if (nnn >= 0x100 || q.flatmemory) {
    m.chip_iregister = static_cast<int32_t>(nnn) - 0x200;
    m.chip_charset = 0;
  } else {
    m.chip_iregister = static_cast<int32_t>(nnn);
    m.chip_charset = 1;
  }
}

// FX33, FX55 and FX65, between I and memory: the same in the full step and the fast one. False
// for another FX instruction.
[[gnu::always_inline]] inline bool memory_fx(Chip8Machine &m, const Chip8Switches &q, uint32_t x, uint32_t nn) {
  const uint8_t *const mem = m.chip_memory;
  uint8_t *const v = m.chip_vreg;
  const uint32_t i = static_cast<uint32_t>(m.chip_iregister);
  switch (nn) {
    case 0x33:
      chip8_memwrite(i, static_cast<uint8_t>(v[x] / 100));
      chip8_memwrite(i + 1, static_cast<uint8_t>((v[x] / 10) % 10));
      chip8_memwrite(i + 2, static_cast<uint8_t>(v[x] % 10));
      return true;
    case 0x55:
      for (uint32_t k = 0; k <= x; k++) chip8_memwrite(i + k, v[k]);
      m.chip_iregister = static_cast<int32_t>(i + memory_advance(q, x));
      return true;
    case 0x65:
      for (uint32_t k = 0; k <= x; k++) v[k] = mem[(i + k) & CHIP8_MEMORYMASK];
      m.chip_iregister = static_cast<int32_t>(i + memory_advance(q, x));
      return true;
    default: return false;
  }
}

// 8XYN, the arithmetic and logic group: the same in the full step and the fast one (which gives
// the two switches as constants of its own copy).
[[gnu::always_inline]] inline void alu_8xyn(bool shiftvy, bool logic, uint8_t *const v, uint32_t x, uint32_t y,
                                            uint32_t n) {
  switch (n) {
    case 0x0: v[x] = v[y]; break;
    case 0x1:
      v[x] = static_cast<uint8_t>(v[x] | v[y]);
      if (logic) v[15] = 0;
      break;
    case 0x2:
      v[x] = static_cast<uint8_t>(v[x] & v[y]);
      if (logic) v[15] = 0;
      break;
    case 0x3:
      v[x] = static_cast<uint8_t>(v[x] ^ v[y]);
      if (logic) v[15] = 0;
      break;
    case 0x4: {
      const uint32_t sum = static_cast<uint32_t>(v[x]) + v[y];
      v[x] = static_cast<uint8_t>(sum);
      v[15] = static_cast<uint8_t>(sum >> 8);
      break;
    }
    case 0x5: {
      const uint32_t vx = v[x], vy = v[y];
      v[x] = static_cast<uint8_t>(vx - vy);
      v[15] = vx >= vy ? 1 : 0;
      break;
    }
    case 0x6: {
      const uint32_t src = shiftvy ? v[y] : v[x];
      v[x] = static_cast<uint8_t>(src >> 1);
      v[15] = static_cast<uint8_t>(src & 1);
      break;
    }
    case 0x7: {
      const uint32_t vx = v[x], vy = v[y];
      v[x] = static_cast<uint8_t>(vy - vx);
      v[15] = vy >= vx ? 1 : 0;
      break;
    }
    case 0xE: {
      const uint32_t src = shiftvy ? v[y] : v[x];
      v[x] = static_cast<uint8_t>(src << 1);
      v[15] = static_cast<uint8_t>(src >> 7);
      break;
    }
    case 0x8 ... 0xD:
    case 0xF: break;  // no operation
    default: __builtin_unreachable();  // n is four bits: the jump table needs no range test
  }
}

template <bool Timer60, bool Xo>
[[gnu::always_inline]] inline void run_instruction(float framestep, bool readclock) {
  Chip8Machine &m = chip8;
  const uint32_t tick = static_cast<uint32_t>(m.chip_currenttick);
  // This instruction may change the speed (or find it changed): the phase first reaches the
  // instruction before it at the speed it ran at.
  if (Timer60) timer_catchup60(framestep, m.chip_currenttick);
  const Chip8Profile &profile = m.chip_profile;
  const Chip8Switches &q = m.chip_switches;
  uint8_t *const mem = m.chip_memory;
  uint8_t *const v = m.chip_vreg;
  const uint32_t pc = static_cast<uint32_t>(m.chip_programcounter);
  const uint8_t high = mem[pc & CHIP8_MEMORYMASK];
  const uint32_t opcode = (static_cast<uint32_t>(high) << 8) | mem[(pc + 1) & CHIP8_MEMORYMASK];
  const uint32_t x = (opcode >> 8) & 0xF;
  const uint32_t y = (opcode >> 4) & 0xF;
  const uint32_t nn = opcode & 0xFF;
  const uint32_t nnn = opcode & 0xFFF;
  // A clear presents the frame, which may wait for the display.
  if (!Timer60 && opcode == 0x00E0) readclock = true;

  // Next program counter when the instruction does not jump.
  uint32_t next = pc + 2;

  // XO-CHIP's own instructions come first in the classes that hold any (0, 5 and F), so the
  // other classes pay nothing for them.
  switch (high >> 4) {  // a byte's top half: the jump table needs no range test
    case 0x0: {
      if (xo_active<Xo>(q) && xo_instruction(opcode, pc, next)) break;
      const uint32_t high = opcode >> 8;
      if (high == 0x00) {
        if ((nn & 0xF0) == 0xB0) break;  // 00BN: no operation
        if ((nn & 0xF0) == 0xC0) {
          if (!m.tellarix_enabled) chip8_scrolldown(static_cast<uint8_t>(nn & 0xF));
          break;
        }
        switch (nn) {
          case 0xE0:
            chip8_host.present();
            chip8_host.scankeys();
            if (m.tellarix_enabled) end_frame(framestep);
            chip8_clearscreen();
            break;
          case 0xEE: next = pop_return() + 2; break;
          case 0xFB:
            if (!m.tellarix_enabled) chip8_scrollright();
            break;
          case 0xFC:
            if (!m.tellarix_enabled) chip8_scrollleft();
            break;
          case 0xFD: m.chip_exit = 1; break;
          case 0xFE:
            m.chip_extendedmode = 0;
            set_lowresolution();
            if (profile.ticksperframe == 0) m.chip_ticksperframe = resolution_speed(50);
            if (q.resclear) {
              chip8_clearplanes();
              // Both XO-CHIP planes, whichever are selected.
              if (xo_active<Xo>(q)) chip8xo_clearall();
            }
            break;
          case 0xFF:
            m.chip_extendedmode = 1;
            set_display(128, 64);
            m.chip8bitmap.width = 128;
            m.chip8bitmap.height = 64;
            if (profile.ticksperframe == 0) m.chip_ticksperframe = resolution_speed(100);
            if (q.resclear) {
              chip8_clearplanes();
              // Both XO-CHIP planes, whichever are selected.
              if (xo_active<Xo>(q)) chip8xo_clearall();
            }
            break;
          case 0x10:
            m.tellarix_enabled = 0;
            // The picture keeps its size, as after the tellarix picture (see chip8_updatescreen).
            set_display(q.halfscroll ? 128 : 64, q.halfscroll ? 64 : 32);
            m.chip_ticksperframe = resolution_speed(50);
            break;
          case 0x11:
            m.tellarix_enabled = 1;
            set_display(TELLARIX_WIDTH, TELLARIX_HEIGHT);
            m.chip_ticksperframe = 10000;
            _dbg_printf("tellarix enabled\n");
            break;
          default:
            // The reset puts the program counter at 0; the normal advance then continues at 2.
            unsupported(opcode, framestep);
            next = 2;
            break;
        }
        break;
      }
      switch (high) {
        case 0x01: {  // long load: I = 24-bit address from NN and the next word
          const uint32_t w = (static_cast<uint32_t>(mem[(pc + 2) & CHIP8_MEMORYMASK]) << 8) | mem[(pc + 3) & CHIP8_MEMORYMASK];
          m.chip_iregister = static_cast<int32_t>(((nn << 16) | w) - 0x200);
          next = pc + 4;
          break;
        }
        case 0x02: load_palette(nn); break;
        case 0x03: m.tellarix_sprw = nn ? static_cast<int32_t>(nn) : 256; break;
        case 0x04: m.tellarix_sprh = nn ? static_cast<int32_t>(nn) : 256; break;
        case 0x05: m.tellarix_alpha = static_cast<int32_t>(nn); break;
        case 0x06: play_sample(); break;
        case 0x07:
          Soundsystem_Lock();
          Soundsystem_StopSound(&m.tellarixsound);
          Soundsystem_Unlock();
          break;
        case 0x08: m.tellarix_blendmode = static_cast<int32_t>(nn & 0xF); break;
        case 0x09: m.tellarix_collisioncolor = static_cast<int32_t>(nn); break;
        default: break;  // 0A00..0FFF: no operation
      }
      break;
    }
    case 0x1: next = nnn - 0x200; break;
    case 0x2:
      push_return(pc);
      next = nnn - 0x200;
      break;
    case 0x3:
      if (v[x] == nn) next = skip_target<Xo>(q, pc);
      break;
    case 0x4:
      if (v[x] != nn) next = skip_target<Xo>(q, pc);
      break;
    case 0x5:
      if (xo_active<Xo>(q) && xo_instruction(opcode, pc, next)) break;
      if (v[x] == v[y]) next = skip_target<Xo>(q, pc);
      break;
    case 0x6: v[x] = static_cast<uint8_t>(nn); break;
    case 0x7: v[x] = static_cast<uint8_t>(v[x] + nn); break;
    case 0x8: alu_8xyn(q.shiftvy, q.logic, v, x, y, opcode & 0xF); break;
    case 0x9:
      if (v[x] != v[y]) next = skip_target<Xo>(q, pc);
      break;
    case 0xA: load_index(m, q, nnn); break;
    case 0xB: next = nnn + v[q.jump ? x : 0] - 0x200; break;
    case 0xC:
      v[x] = static_cast<uint8_t>(nn & chip_randomtab[m.chip_randomcount]);
      m.chip_randomcount++;
      break;
    case 0xD: {
      const uint32_t n = opcode & 0xF;
      if (m.tellarix_enabled) {
        chip8_drawsprite8(v[x], v[y], static_cast<uint8_t>(n));
        break;
      }
      if (!Xo && q.plaindraw && (n != 0 || m.chip_extendedmode == 1))
        chip8_drawsprite(v[x], v[y], static_cast<uint8_t>(n));
      else
        draw_other(q, v[x], v[y], static_cast<uint8_t>(n));
      if (q.drawwait && (q.waitalways || m.chip_extendedmode == 0)) {
        if (Timer60)
          wait_sixtieth(framestep);
        else
          end_frame(framestep);
      }
      break;
    }
    case 0xE:
      chip8_host.keytest(v[x] & 0xF);
      if (nn == 0x9E) {
        if (m.chip_keys[v[x] & 0xF]) next = skip_target<Xo>(q, pc);
      } else if (nn == 0xA1) {
        if (!m.chip_keys[v[x] & 0xF]) next = skip_target<Xo>(q, pc);
      }
      break;
    case 0xF: {
      if (xo_active<Xo>(q) && xo_instruction(opcode, pc, next)) break;
      const uint32_t i = static_cast<uint32_t>(m.chip_iregister);
      switch (nn) {
        case 0x07: v[x] = static_cast<uint8_t>(m.chip_delaytimer); break;
        case 0x0A:
          if (Timer60 && q.timer60) {
            if (!key_wait(v[x], framestep)) next = pc;  // comes back to the wait next frame
          } else if (!key_wait50(v[x], framestep)) {
            // Comes back to the wait next frame; the timers take no step while it lasts.
            m.chip_programcounter = static_cast<int32_t>(pc);
            m.chip_currenttick++;
            return;
          } else {
            readclock = true;  // the wait may have lasted frames
          }
          break;
        case 0x15: m.chip_delaytimer = v[x]; break;
        case 0x18:
          m.chip_soundtimer = v[x];
          if (v[x] > 0) start_beep();
          break;
        case 0x1E: m.chip_iregister = static_cast<int32_t>(i + v[x]); break;
        case 0x29:
          if (q.flatmemory) {
            m.chip_iregister = static_cast<int32_t>(CHIP8_FLATFONTADDRESS + CHIP8_SMALLFONT + 5 * (v[x] & 0xF)) - 0x200;
            break;
          }
          m.chip_iregister = CHIP8_SMALLFONT + 5 * (v[x] & 0xF);
          m.chip_charset = 1;
          break;
        case 0x30:
          if (q.flatmemory) {
            m.chip_iregister = static_cast<int32_t>(CHIP8_FLATFONTADDRESS + CHIP8_LARGEFONT + 10 * (v[x] & 0xF)) - 0x200;
            break;
          }
          m.chip_iregister = CHIP8_LARGEFONT + 10 * (v[x] & 0xF);
          m.chip_charset = 1;
          break;
        case 0x33:
        case 0x55:
        case 0x65: memory_fx(m, q, x, nn); break;
        case 0x75:
          if (q.flags) {
            for (uint32_t k = 0; k <= x; k++) m.chip_flagregs[k] = v[k];
            break;
          }
          for (uint32_t k = 0; k <= x; k++) chip8_memwrite(i + k, v[k]);
          break;
        case 0x85:
          if (q.flags) {
            for (uint32_t k = 0; k <= x; k++) v[k] = m.chip_flagregs[k];
            break;
          }
          for (uint32_t k = 0; k <= x; k++) v[k] = mem[(i + k) & CHIP8_MEMORYMASK];
          break;
        default: break;  // other FXNN: no operation
      }
      break;
    }
  }

  m.chip_programcounter = static_cast<int32_t>(next);
  m.chip_currenttick++;
  if (Timer60)
    timer_step60(framestep);
  else if (readclock || clock_due(tick))
    timer_read50();
}

// The whole step for the profile's timers and instruction set.
[[gnu::noinline]] void run_general(float framestep, bool readclock) {
  const Chip8Switches &q = chip8.chip_switches;
  if (q.xo) {
    if (q.timer60)
      run_instruction<true, true>(framestep, readclock);
    else
      run_instruction<false, true>(framestep, readclock);
  } else if (q.timer60) {
    run_instruction<true, false>(framestep, readclock);
  } else {
    run_instruction<false, false>(framestep, readclock);
  }
}

// Where a taken skip goes (XO-CHIP's four-byte F000 NNNN is skipped whole).
template <bool Xo>
[[gnu::always_inline]] inline uint32_t skip_fast(uint32_t pc) {
  if (Xo && chip8_memread(pc + 2) == 0xF0 && chip8_memread(pc + 3) == 0x00) [[unlikely]]
    return pc + 6;
  return pc + 4;
}

// The end of a fast step: the tick and the profile's timer step (finish_tick), after the program
// counter (finish_fast).
template <bool Timer60>
[[gnu::always_inline]] inline void finish_tick(float framestep) {
  Chip8Machine &m = chip8;
  const uint32_t tick = static_cast<uint32_t>(m.chip_currenttick);
  m.chip_currenttick = static_cast<int32_t>(tick + 1);
  if (Timer60) {
    // One test where the update at every instruction stood (see timer_plan60).
    const Chip8Switches &q = m.chip_switches;
    if (tick - static_cast<uint32_t>(q.timerbase) >= q.timerspan || q.timerspeed != m.chip_ticksperframe ||
        !timer_planned60(m)) [[unlikely]]
      return timer_due60(framestep);
    return;
  }
  if (clock_due(tick)) [[unlikely]]
    return timer_read50();
}

template <bool Timer60>
[[gnu::always_inline]] inline void finish_fast(float framestep, uint32_t next) {
  chip8.chip_programcounter = static_cast<int32_t>(next);
  finish_tick<Timer60>(framestep);
}

// A sprite that does not wait for the display (monochrome, XO-CHIP's planes or the profile's
// edges), once the program counter has moved on (no sprite looks at it), and the end of the
// step: the common sprites inline, the others in draw_rest (a jump, so that this needs few saved
// registers).
template <bool Timer60, bool Xo>
[[gnu::noinline]] void draw_rest(float framestep, uint8_t x, uint8_t y, uint8_t n) {
  const Chip8Switches &q = chip8.chip_switches;
  if (Xo)
    chip8xo_drawsprite(x, y, n);
  else if (q.plaindraw && (n != 0 || chip8.chip_extendedmode == 1))
    chip8_drawsprite(x, y, n);
  else
    draw_other(q, x, y, n);
  finish_tick<Timer60>(framestep);
}

template <bool Timer60, bool Xo>
[[gnu::noinline]] void draw_fast(float framestep, uint8_t x, uint8_t y, uint8_t n) {
  const Chip8Switches &q = chip8.chip_switches;
  if (Xo) {
    if (!chip8xo_drawcommon<false>(x, y, n)) return draw_rest<Timer60, Xo>(framestep, x, y, n);
  } else if (!q.plaindraw || (n == 0 && chip8.chip_extendedmode != 1) || !chip8_drawcommon(x, y, n)) {
    return draw_rest<Timer60, Xo>(framestep, x, y, n);
  }
  finish_tick<Timer60>(framestep);
}

// The fast step's instructions with loops or stack work, apart so that the common ones need no
// saved registers: 00EE, 2NNN and the FX group (anything but FX07, FX15, FX1E, FX33, FX55 and
// FX65 goes to the whole step).
template <bool Timer60>
[[gnu::noinline]] void return_fast(float framestep) {
  finish_fast<Timer60>(framestep, pop_return() + 2);
}

template <bool Timer60>
[[gnu::noinline]] void call_fast(float framestep, uint32_t pc, uint32_t target) {
  push_return(pc);
  finish_fast<Timer60>(framestep, target);
}

template <bool Timer60>
[[gnu::noinline]] void class_f(float framestep, uint32_t x, uint32_t nn, uint32_t next) {
  Chip8Machine &m = chip8;
  const Chip8Switches &q = m.chip_switches;
  uint8_t *const v = m.chip_vreg;
  const uint32_t i = static_cast<uint32_t>(m.chip_iregister);
  switch (nn) {
    case 0x07: v[x] = static_cast<uint8_t>(m.chip_delaytimer); break;
    case 0x15: m.chip_delaytimer = v[x]; break;
    case 0x1E: m.chip_iregister = static_cast<int32_t>(i + v[x]); break;
    default:
      if (!memory_fx(m, q, x, nn)) return run_general(framestep, false);
      break;
  }
  finish_fast<Timer60>(framestep, next);
}

// Which fast step runs (chip8_faststep, Chip8Switches::step): the profile's timers, XO-CHIP, and
// the two switches of the arithmetic group, fixed at compile time.
constexpr uint32_t STEP_TIMER60 = 1, STEP_XO = 2, STEP_SHIFTVY = 4, STEP_LOGIC = 8;

// The value as a fresh register the compiler cannot share between instructions.
[[gnu::always_inline]] inline uint32_t fresh(uint32_t b) {
  asm volatile("" : "+r"(b));
  return b;
}

// The fast step: the instructions that neither call the host nor wait, with the profile's
// timers, XO-CHIP and the arithmetic group's switches fixed for the step (a copy for each,
// reached through Chip8Switches::step) and the other switches tested where they apply; every
// other instruction goes to the whole step before anything has changed. One jump through a table
// over the code's first byte takes each instruction to its code (the arithmetic group takes a
// second one over its last four bits). Nothing here calls a function except as its last act, so the step
// needs no stack frame.
template <uint32_t Kind>
[[gnu::noinline]] void run_fast(float framestep) {
  constexpr bool Timer60 = (Kind & STEP_TIMER60) != 0, Xo = (Kind & STEP_XO) != 0;
  constexpr bool ShiftVy = (Kind & STEP_SHIFTVY) != 0, Logic = (Kind & STEP_LOGIC) != 0;
  Chip8Machine &m = chip8;
  const Chip8Switches &q = m.chip_switches;
  const uint8_t *const mem = m.chip_memory;
  uint8_t *const v = m.chip_vreg;
  const uint32_t pc = static_cast<uint32_t>(m.chip_programcounter);
  // The code's two bytes, each read where it lies (the second wraps to the start of program
  // memory after the last byte).
  const uint32_t high = mem[pc & CHIP8_MEMORYMASK], nn = mem[(pc + 1) & CHIP8_MEMORYMASK];
  uint32_t next = pc + 2;
  // The operands are taken from the code's two bytes where an instruction uses them: worked out
  // before the jump, they would all be live at once and take saved registers.
#define X (fresh(high) & 0xF)
#define Y (fresh(nn) >> 4)
  // One jump on the first byte, through a table of the sixteen instruction groups' addresses (a
  // switch's table holds offsets, which take two instructions more to follow).
#define GROUP(label) &&label, &&label, &&label, &&label, &&label, &&label, &&label, &&label, \
                     &&label, &&label, &&label, &&label, &&label, &&label, &&label, &&label
  static const void *const groups[256] = {GROUP(g0), GROUP(g1), GROUP(g2), GROUP(g3), GROUP(g4), GROUP(g5),
                                          GROUP(g6), GROUP(g7), GROUP(g8), GROUP(g9), GROUP(gA), GROUP(gB),
                                          GROUP(gC), GROUP(gD), GROUP(gE), GROUP(gF)};
#undef GROUP
  goto *groups[high];
g0:
  if (high != 0x00 || nn != 0xEE) return run_general(framestep, false);
  return return_fast<Timer60>(framestep);
g1:
  next = ((X << 8) | nn) - 0x200;
  goto done;
g2:
  return call_fast<Timer60>(framestep, pc, ((X << 8) | nn) - 0x200);
g3:
  if (v[X] == nn) next = skip_fast<Xo>(pc);
  goto done;
g4:
  if (v[X] != nn) next = skip_fast<Xo>(pc);
  goto done;
g5:
  if ((nn & 0xF) != 0) return run_general(framestep, false);  // XO-CHIP's 5XY2/5XY3 among them
  if (v[X] == v[Y]) next = skip_fast<Xo>(pc);
  goto done;
g6:
  v[X] = static_cast<uint8_t>(nn);
  goto done;
g7:
  v[X] = static_cast<uint8_t>(v[X] + nn);
  goto done;
g8:
  alu_8xyn(ShiftVy, Logic, v, X, Y, nn & 0xF);
  goto done;
g9:
  if (v[X] != v[Y]) next = skip_fast<Xo>(pc);
  goto done;
gA:
  load_index(m, q, (X << 8) | nn);
  goto done;
gB:
  next = ((X << 8) | nn) + v[q.jump ? X : 0] - 0x200;
  goto done;
gC:
  v[X] = static_cast<uint8_t>(nn & chip_randomtab[m.chip_randomcount]);
  m.chip_randomcount++;
  goto done;
gD:
  // The tellarix picture's sprites and those that wait for the display take the whole step.
  if (m.tellarix_enabled || (q.drawwait && (q.waitalways || m.chip_extendedmode == 0)))
    return run_general(framestep, false);
  m.chip_programcounter = static_cast<int32_t>(next);
  return draw_fast<Timer60, Xo>(framestep, v[X], v[Y], static_cast<uint8_t>(nn & 0xF));
gE:
  return run_general(framestep, false);  // key tests scan the keys
gF:
  return class_f<Timer60>(framestep, X, nn, next);
done:
#undef X
#undef Y
  finish_fast<Timer60>(framestep, next);
}

// The fast steps by kind.
using StepFunction = void (*)(float);
template <uint32_t... Kinds>
constexpr std::array<StepFunction, sizeof...(Kinds)> step_table(std::integer_sequence<uint32_t, Kinds...>) {
  return {&run_fast<Kinds>...};
}
constexpr std::array<StepFunction, 16> fast_steps = step_table(std::make_integer_sequence<uint32_t, 16>{});

}  // namespace

void (*chip8_faststep(const Chip8Switches &q))(float) {
  const uint32_t kind = (q.timer60 ? STEP_TIMER60 : 0) | (q.xo ? STEP_XO : 0) | (q.shiftvy ? STEP_SHIFTVY : 0) |
                        (q.logic ? STEP_LOGIC : 0);
  return fast_steps[kind];
}

// The step when the settings word differs from the one the switches were resolved for: the
// variant changed (the switches are resolved again) or a debug level is on (level 2 traces and
// waits for a key before the instruction).
void chip8_runrare(float framestep) {
  Chip8Machine &m = chip8;
  if (m.chip_switches.variant != chip8settings.chip_emulationmode || m.chip_switches.step == nullptr)
    chip8_resolveswitches();
  if (chip8settings.chip_debugmode == 2) {
    const uint32_t pc = static_cast<uint32_t>(m.chip_programcounter);
    const uint32_t opcode = (static_cast<uint32_t>(chip8_memread(pc)) << 8) | chip8_memread(pc + 1);
    chip8_host.stepwait(pc, opcode);
    return run_general(framestep, true);
  }
  return m.chip_switches.step(framestep);
}
