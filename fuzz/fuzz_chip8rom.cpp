// Fuzz target for program files: the bytes are written to a file in a scratch folder, loaded
// through the machine's program loader and run for a few thousand instructions, so that every
// instruction with every operand, register and address meets the memory guards.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "corefile/corefile.h"
#include "emulator/chip8.h"
#include "hw_common/timer.h"
#include "hw_headless/headless.h"
#include "sound/soundsystem.h"

namespace {

const std::filesystem::path &scratch() {
  static const std::filesystem::path dir = [] {
    std::filesystem::path d =
        std::filesystem::temp_directory_path() / ("tellarix-fuzz-chip8rom-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = false;
  if (!started) {
    headless_install();
    ZVL_Initialise();
    Soundsystem_Reset();
    soundsystem.frequency = 44100;
    started = true;
  }
  chip8_resetstate();
  const std::filesystem::path file = scratch() / "fuzz.ch8";
  if (FILE *f = std::fopen(file.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  corefile_mountimage(scratch().c_str(), 2);
  chip8_loadrom("fuzz.ch8");
  chip8_setkeymapping(static_cast<unsigned>(chip8_calcchecksum()));
  chip8_resetcpu();
  // The first bytes also choose the instruction variant; an exit request keeps the key wait from
  // blocking (no key is ever pressed here).
  chip8settings.chip_emulationmode = size > 0 ? data[0] & 1 : 0;
  for (int i = 0; i < 4000; i++) {
    chip8.chip_exit = 1;
    chip8_runcpu(1.0f);
    headless_advance_to(headless_clock() + 1);
  }
  corefile_reset();
  return 0;
}
