// Fuzz target for the state file reader: any bytes go through the file checks; whatever passes
// them, and any bytes taken as a bare machine image, must either be refused or put into the
// machine so that capturing it again gives back exactly the same image.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "machine/chip8.h"
#include "hw_common/timer.h"
#include "emulator/chip8host.h"
#include "hw_headless/headless.h"
#include "player/statefile.h"

namespace {

void apply_and_check(const uint8_t *image, size_t size) {
  std::string why;
  if (!player_apply(image, size, &why)) return;
  std::vector<uint8_t> again;
  player_capture(&again);
  if (again.size() != size || std::memcmp(again.data(), image, size) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool ready = [] {
    chip8host_startheadless(headless_install);
    chip8_resetcpu();
    return true;
  }();
  (void)ready;
  if (size > PLAYER_STATEFILE_MAX) return 0;
  // The program the file names, so that the checks past the program's identity are reached.
  PlayerProgram program;
  if (size >= PLAYER_STATEHEADER) {
    std::memcpy(program.sha1, data + 16, 20);
    std::memcpy(&program.size, data + 36, 4);
    uint32_t checksum;
    std::memcpy(&checksum, data + 40, 4);
    program.checksum = static_cast<uint16_t>(checksum);
  }
  std::vector<uint8_t> image;
  std::string why;
  if (player_decodestate(data, size, program, &image, &why)) apply_and_check(image.data(), image.size());
  apply_and_check(data, size);
  return 0;
}
