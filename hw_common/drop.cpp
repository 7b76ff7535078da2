// Files dropped on the window and the game controllers' buttons: what the driver's event
// handling (UI thread) hands to the worker. A dropped path waits under a short lock until the
// worker takes it; the pads are words of atomics like the key table, with a latch per pad so a
// press and release between two reads is still seen once.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "hw_common/zvl_ll.h"
#include "runtime/debug.h"

std::atomic<uint32_t> ZVL_padbuttons[ZVL_PAD_COUNT];
std::atomic<uint32_t> ZVL_padlatch[ZVL_PAD_COUNT];

namespace {

struct DropState {
  std::mutex lock;
  char path[ZVL_DROPPATH_MAX] = {};  // guarded by lock
  std::atomic<bool> pending{false};  // a path waits (read without the lock by the frame loop)
};
DropState drop;

}  // namespace

void ZVL_ll_padset(int pad, uint32_t buttons) {
  if (pad < 0 || pad >= ZVL_PAD_COUNT) return;
  const ZVL_InputGate gate = ZVL_ll_inputgate.load();
  if (gate != nullptr && gate(ZVL_GATE_PAD, static_cast<uint32_t>(pad), buttons) != 0) return;
  ZVL_ll_padset_now(pad, buttons);
}

void ZVL_ll_padset_now(int pad, uint32_t buttons) {
  if (pad < 0 || pad >= ZVL_PAD_COUNT) return;
  const uint32_t before = ZVL_padbuttons[pad].exchange(buttons);
  const uint32_t pressed = buttons & ~before;
  if (pressed) ZVL_padlatch[pad].fetch_or(pressed);
}

uint32_t ZVL_ll_padread(int pad) {
  if (pad < 0 || pad >= ZVL_PAD_COUNT) return 0;
  const uint32_t latched = ZVL_padlatch[pad].exchange(0);
  return ZVL_padbuttons[pad].load() | latched;
}

int ZVL_ll_dropfile(const char *path) {
  if (path == nullptr || path[0] == '\0') return 0;
  const size_t length = std::strlen(path);
  if (length >= ZVL_DROPPATH_MAX) {
    _dbg_printf("dropped file ignored: its path is longer than %d bytes\n", static_cast<int>(ZVL_DROPPATH_MAX - 1));
    return 0;
  }
  std::lock_guard<std::mutex> hold(drop.lock);
  std::memcpy(drop.path, path, length + 1);
  drop.pending = true;
  return 1;
}

int ZVL_ll_droppedfilepending() { return drop.pending.load() ? 1 : 0; }

int ZVL_ll_takedroppedfile(char *buffer, size_t size) {
  if (!drop.pending.load()) return 0;
  std::lock_guard<std::mutex> hold(drop.lock);
  if (!drop.pending.load()) return 0;
  drop.pending = false;
  const size_t length = std::strlen(drop.path);
  const bool fits = buffer != nullptr && length < size;
  if (fits) std::memcpy(buffer, drop.path, length + 1);
  drop.path[0] = '\0';
  if (!fits) {
    _dbg_printf("dropped file ignored: its path is longer than %d bytes\n", size > 0 ? static_cast<int>(size - 1) : 0);
    return 0;
  }
  return 1;
}
