// Fuzz target for program files: the bytes are written to a file in a scratch folder, loaded
// through the machine's program loader and run for a few whole frames of the main loop's frame
// loop (present, key scan, pacing) on the headless driver, so that every instruction with every
// operand, register and address meets the memory guards, and a frame that could never end shows
// up as a hang. The budget is bounded: two frames, each held to the speed bound. The headless
// driver's polling pass and waits are wrapped so that a key is tapped every 2 ms of its clock (key waits
// move on) and, past the budget's clock time, the program is asked to leave (a program that
// waits for keys in a loop cannot stretch the run without end).
//
// The first byte also picks the instruction variant, the debug overlay and which key is tapped.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "corefile/corefile.h"
#include "machine/chip8.h"
#include "emulator/main.h"
#include "hw_common/input.h"
#include "hw_common/timer.h"
#include "hw_common/video.h"
#include "hw_common/zvl_ll.h"
#include "emulator/chip8host.h"
#include "hw_headless/headless.h"
#include "sound/soundsystem.h"

namespace {

constexpr int kFrames = 2;
constexpr uint32_t kBudgetMs = (kFrames + 2) * HEADLESS_FRAME_MS;  // clock time a run may use
constexpr uint32_t kTapMs = 2;

const std::filesystem::path &scratch() {
  static const std::filesystem::path dir = [] {
    std::filesystem::path d =
        std::filesystem::temp_directory_path() / ("tellarix-fuzz-chip8rom-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// Keys a tap may use: keypad keys on both input paths, and the speed keys.
constexpr uint32_t kTapKeys[] = {'5', '1', 'Q', 'Y', 0x26 /* up */, 0x0D /* return */, 'S', 'A'};

struct FuzzRun {
  ZVL_ll_driver driver{};  // the headless driver with tapping waits
  void (*headless_poll)() = nullptr;
  void (*headless_wait)(uint32_t) = nullptr;
  uint32_t key = '5';
};
FuzzRun run;

// The key is held through every other 2 ms of the clock; past the budget the program is asked
// to leave.
void tap() {
  const uint32_t now = headless_clock();
  if ((now / kTapMs) & 1)
    ZVL_ll_keydown(run.key);
  else
    ZVL_ll_keyup(run.key);
  if (now > kBudgetMs) chip8.chip_exit = 1;
}

void tapping_poll() {
  run.headless_poll();
  tap();
}

void tapping_wait(uint32_t tick) {
  run.headless_wait(tick);
  tap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = false;
  if (!started) {
    headless_install();
    chip8host_install();
    ZVL_Initialise();
    ZVL_InitVideo(320, 240, 32, 0);
    Soundsystem_Reset();
    soundsystem.frequency = 44100;
    chip8_resetstate();
    started = true;
  }
  // Every run starts from the same clock, keys and machine, so a finding replays exactly.
  headless_install();
  chip8host_install();
  run.driver = *ZVL_ll_getdriver();
  run.headless_poll = run.driver.poll_pause;
  run.headless_wait = run.driver.timer_wait_until;
  run.driver.poll_pause = tapping_poll;
  run.driver.timer_wait_until = tapping_wait;
  ZVL_ll_setdriver(&run.driver);
  ZVL_Initialise();
  ZVL_SetRefreshRate(50);
  // A fresh program on the machine: zero memory, start-up settings, and what the load and reset
  // below do not set (the presentation bitmaps stay allocated between runs).
  chip8_clearmemory();
  chip8settings = Chip8Settings{};
  chip8.nokey = 0;
  chip8.chiptime = 0;
  coremain_reset();

  const std::filesystem::path file = scratch() / "fuzz.ch8";
  if (FILE *f = std::fopen(file.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  corefile_mountimage(scratch().c_str(), 2);
  const uint8_t choice = size > 0 ? data[0] : 0;
  chip8settings.chip_emulationmode = choice & 1;
  chip8settings.chip_debugmode = (choice >> 1) & 1;
  coremain_loadprogram("fuzz.ch8");

  run.key = kTapKeys[(choice >> 2) % (sizeof kTapKeys / sizeof kTapKeys[0])];
  for (int f = 0; f < kFrames && chip8.chip_exit == 0; ++f) coremain_frame();
  corefile_reset();
  return 0;
}
