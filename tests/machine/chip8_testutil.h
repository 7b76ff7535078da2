// Shared helpers of the machine tests: a fixture that puts the machine, the input layer, the
// clock and the mixer back to their start-up state, a tiny assembler that writes 16-bit words
// into program memory, and a frame loop like the main loop's.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "machine/chip8.h"
#include "machine/chip8draw.h"
#include "machine/chip8tables.h"
#include "hw_common/input.h"
#include "hw_common/timer.h"
#include "hw_common/zvl_ll.h"
#include "emulator/chip8host.h"
#include "emulator/chip8keys.h"
#include "hw_headless/headless.h"
#include "sound/soundsystem.h"

namespace chip8test {

// Windows virtual-key codes used by the tests.
constexpr uint32_t VK_RETURN = 0x0D, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_LEFT = 0x25, VK_UP = 0x26,
                   VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_BACK = 0x08, VK_F1 = 0x70, VK_F2 = 0x71,
                   VK_F11 = 0x7A, VK_F12 = 0x7B;

// Writes big-endian instruction words into program memory from the given program offset.
inline void load(std::initializer_list<uint16_t> words, uint32_t at = 0) {
  for (uint16_t w : words) {
    chip8_memwrite(at++, static_cast<uint8_t>(w >> 8));
    chip8_memwrite(at++, static_cast<uint8_t>(w & 0xFF));
  }
}

inline void poke(uint32_t at, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) chip8_memwrite(at++, b);
}

// Executes n instructions.
inline void step(int n = 1, float framestep = 1.0f) {
  for (int i = 0; i < n; i++) chip8_runcpu(framestep);
}

// Moves the virtual clock forward by ms milliseconds (key script events on the way happen).
inline void advance(uint32_t ms) { headless_advance_to(headless_clock() + ms); }

// Moves the virtual clock forward by ms milliseconds and starts a new frame (tick count 0) as a
// frame loop does after its wait: the 50 Hz timers look at the clock at a frame's first
// instruction (and every 32 instructions of a frame), not at every instruction.
inline void next_frame(uint32_t ms) {
  advance(ms);
  chip8.chip_currenttick = 0;
}

// One pass of the main loop's frame loop: the clock moves one frame period, instructions run
// until the speed times the frame step is used up (each counting two ticks), the frame is
// presented in monochrome modes and the keys are scanned. Returns the instructions executed.
inline int run_frame(float framestep = 1.0f) {
  advance(HEADLESS_FRAME_MS);
  chip8.framestep = framestep;
  chip8.chip_currenttick = 0;
  chip8_beginframe(framestep);
  int executed = 0;
  do {
    chip8_runcpu(framestep);
    executed++;
    chip8.chip_currenttick++;
  } while (chip8_frameticks(framestep) > static_cast<double>(chip8.chip_currenttick) && chip8.chip_exit == 0);
  if (chip8.tellarix_enabled == 0) chip8_updatescreen();
  chip8_getkeys();
  return executed;
}

inline void run_frames(int frames) {
  for (int f = 0; f < frames && chip8.chip_exit == 0; f++) run_frame();
}

// Pixel (x, y) of the monochrome display at the current row length.
inline int pixel(int x, int y) {
  int index = (y * chip8.chip_screenwidth + x) / 8;
  return (chip8.chip_screen[index] >> (7 - (x & 7))) & 1;
}

// The display as text, one line per row ('#' set, '.' clear), for failure messages.
inline std::string screen_text() {
  std::string s;
  for (int y = 0; y < chip8.chip_screenheight; y++) {
    for (int x = 0; x < chip8.chip_screenwidth; x++) s += pixel(x, y) ? '#' : '.';
    s += '\n';
  }
  return s;
}

inline void release_all_keys() {
  ZVL_ll_resetinput();
  ZVL_input_reset();
}

// The test suite marks each result with a 3x3 sign on a clear border: a check when the result is
// right, a cross when it is wrong. Rows are the picture as text, '#' for a set pixel.
inline const char *const kCheck[3] = {"#.#", "##.", "#.."};
inline const char *const kCross[3] = {"#.#", ".#.", "#.#"};

inline bool sign_at(const std::vector<std::string> &r, int x, int y, const char *const sign[3]) {
  for (int dy = -1; dy <= 3; dy++) {
    for (int dx = -1; dx <= 3; dx++) {
      const int px = x + dx, py = y + dy;
      const bool set = py >= 0 && py < static_cast<int>(r.size()) && px >= 0 &&
                       px < static_cast<int>(r[py].size()) && r[py][px] == '#';
      const bool inner = dx >= 0 && dx < 3 && dy >= 0 && dy < 3;
      if (set != (inner && sign[dy][dx] == '#')) return false;
    }
  }
  return true;
}

inline int count_signs(const std::vector<std::string> &r, const char *const sign[3]) {
  int n = 0;
  for (int y = 0; y < static_cast<int>(r.size()); y++)
    for (int x = 0; x < static_cast<int>(r[y].size()); x++) n += sign_at(r, x, y, sign);
  return n;
}

}  // namespace chip8test

// Every machine test starts from the process start-up state with a reset machine, a virtual clock
// at 0, no key held and a mixer that knows its output rate (no device is opened).
class Chip8Test : public ::testing::Test {
 protected:
  void SetUp() override {
    chip8host_startheadless(headless_install);
    chip8test::release_all_keys();
    chip8_resetcpu();
  }
  void TearDown() override {
    chip8test::release_all_keys();
    chip8host_resetstate();
  }
};
