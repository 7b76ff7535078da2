// Fuzz target for the debugger's script reader, its commands and its expressions: any bytes as a
// script drive a session on a small program with a subroutine (a few frames at most); every answer
// is one line, and an error answer starts with "error: ". The first line is also compiled and
// evaluated as an expression on its own.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "debugger/dbgexpr.h"
#include "debugger/dbgscript.h"
#include "debugger/debugger.h"
#include "hw_common/timer.h"
#include "emulator/chip8host.h"
#include "hw_headless/headless.h"
#include "machine/chip8.h"
#include "machine/chip8profile.h"

namespace {

// v0 += 1; call 0x20c; i := 0x300; bcd v0; load v1; jump 0x200; (0x20c) v2 += 2; return
const uint16_t kProgram[] = {0x7001, 0x220c, 0xA300, 0xF033, 0xF165, 0x1200, 0x7202, 0x00EE};

void check_line(const std::string &line) {
  if (line.find('\n') != std::string::npos || line.empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = false;
  if (!ready) {
    chip8host_startheadless(headless_install);
    ready = true;
  } else {
    chip8host_resetstate();
  }
  chip8_applyprofile(chip8_presetprofile(CHIP8_PLATFORM_SCHIP));
  chip8_resetcpu();
  uint32_t at = 0;
  for (uint16_t w : kProgram) {
    chip8_memwrite(at++, static_cast<uint8_t>(w >> 8));
    chip8_memwrite(at++, static_cast<uint8_t>(w & 0xFF));
  }

  const std::string_view text(reinterpret_cast<const char *>(data), size);
  DbgExpr e;
  std::string why;
  int64_t value = 0;
  if (dbgexpr_compile(text.substr(0, text.find('\n')), nullptr, &e, &why)) dbgexpr_eval(e, &value, &why);
  else if (why.empty() || why.find('\n') != std::string::npos) __builtin_trap();

  // What the last input set goes; the large tables stay allocated, so each input stays cheap.
  dbg.breakpoints.clear();
  dbg.watchpoints.clear();
  dbg.redo.clear();
  dbg.history = true;
  FILE *in = fmemopen(const_cast<uint8_t *>(data), size, "r");
  if (in == nullptr) return 0;
  dbg.undo.capacity = 300;  // a small ring: its wrapping is reached and each input stays cheap
  dbg.reach.interval = DBG_SNAPSHOTINSTRUCTIONS;  // as an input's `history snapshots` may have left it
  dbgscript_openstream(in);
  dbg.print = check_line;
  dbg_start();
  for (int frame = 0; frame < 8 && chip8.chip_exit == 0; frame++) {
    chip8.chip_currenttick = 0;
    dbg_runframe(1.0f);
  }
  dbgscript_close();
  std::fclose(in);
  return 0;
}
