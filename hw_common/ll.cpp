// Dispatch of the platform operations to the installed driver, and the input state that a
// driver's event handling (the window procedure's job) writes for the worker to read.
// Without a driver the operations fall back to the process's monotonic clock and do nothing else.
#include <chrono>
#include <thread>

#include "hw_common/input.h"
#include "hw_common/keywatch.h"
#include "hw_common/zvl_ll.h"

std::atomic<uint32_t> ZVL_keys[256];
std::atomic<uint32_t> g_keycode{0};
std::atomic<uint32_t> ZVL_keylatch[256];
std::atomic<uint32_t> ZVL_keypresses[256];
std::atomic<uint32_t> g_keycodestate{0};
std::atomic<uint32_t> g_mouse_buttons{0};
std::atomic<int32_t> g_mouse_x{0}, g_mouse_y{0};
std::atomic<int32_t> g_mouse_z{0}, g_mouse_zdir{0};
std::atomic<int32_t> windowwidth{0}, windowheight{0};

namespace {

// Read by the worker on every operation while the UI thread may install or clear it.
std::atomic<const ZVL_ll_driver *> g_driver{nullptr};

uint32_t steady_ticks() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

void ZVL_ll_setdriver(const ZVL_ll_driver *driver) { g_driver = driver; }
const ZVL_ll_driver *ZVL_ll_getdriver() { return g_driver; }

uint32_t ZVL_ll_timer_get_ticks() {
  const ZVL_ll_driver *driver = g_driver;
  return driver && driver->timer_get_ticks ? driver->timer_get_ticks() : steady_ticks();
}

void ZVL_ll_timer_wait_until(uint32_t tick) {
  const ZVL_ll_driver *driver = g_driver;
  if (driver && driver->timer_wait_until) {
    driver->timer_wait_until(tick);
    return;
  }
  while (static_cast<int32_t>(tick - ZVL_ll_timer_get_ticks()) > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void ZVL_ll_poll_pause() {
  const ZVL_ll_driver *driver = g_driver;
  if (driver && driver->poll_pause)
    driver->poll_pause();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void ZVL_ll_present(const uint32_t *pixels, int width, int height) {
  const ZVL_ll_driver *driver = g_driver;
  if (driver && driver->present) driver->present(pixels, width, height);
}

void ZVL_ll_set_title(const char *title) {
  const ZVL_ll_driver *driver = g_driver;
  if (driver && driver->set_title) driver->set_title(title);
}

void ZVL_ll_set_fullscreen() {
  const ZVL_ll_driver *driver = g_driver;
  if (driver && driver->set_fullscreen) driver->set_fullscreen();
}

std::atomic<ZVL_KeyWatcher> ZVL_ll_keywatcher{nullptr};
std::atomic<ZVL_InputGate> ZVL_ll_inputgate{nullptr};

namespace {

bool gated(ZVL_GateEvent event, uint32_t code, uint32_t value) {
  const ZVL_InputGate gate = ZVL_ll_inputgate.load();
  return gate != nullptr && gate(event, code, value) != 0;
}

}  // namespace

void ZVL_ll_keydown(uint32_t vk) {
  if (!gated(ZVL_GATE_KEYDOWN, vk & 0xFF, 0)) ZVL_ll_keydown_now(vk);
}

void ZVL_ll_keyup(uint32_t vk) {
  if (!gated(ZVL_GATE_KEYUP, vk & 0xFF, 0)) ZVL_ll_keyup_now(vk);
}

void ZVL_ll_droplatches() {
  if (!gated(ZVL_GATE_DROPLATCHES, 0, 0)) ZVL_ll_droplatches_now();
}

namespace {

// The key down now in the keycode word becomes vk; a press (the key was up) also counts one more
// press of it, or starts the count at one when the last key pressed was another.
void keycode_down(uint32_t vk, bool press) {
  uint32_t state = g_keycodestate.load();
  for (;;) {
    uint32_t next = (state & ~0xFF00u) | vk << 8;
    if (press) {
      const uint32_t count = state >> 16;
      if ((state & 0xFF) != vk || count == 0)
        next = vk | vk << 8 | 1u << 16;
      else if (count < ZVL_KEYPRESSES_MAX)
        next += 1u << 16;
    }
    if (g_keycodestate.compare_exchange_weak(state, next)) return;
  }
}

}  // namespace

void ZVL_ll_keydown_now(uint32_t vk) {
  vk &= 0xFF;
  // A key-down of a key already down (an auto-repeat) is no new press: it only makes the key the
  // last one pressed again, as a repeated key-down does on Windows.
  const bool press = ZVL_keys[vk].exchange(1) == 0 && vk != 0;
  if (press) {
    uint32_t n = ZVL_keypresses[vk].load();
    while (n < ZVL_KEYPRESSES_MAX && !ZVL_keypresses[vk].compare_exchange_weak(n, n + 1)) {
    }
  }
  ZVL_keylatch[vk] = 1;
  g_keycode = vk;
  keycode_down(vk, press);
  if (const ZVL_KeyWatcher watch = ZVL_ll_keywatcher.load()) watch(vk, 1);
}

void ZVL_ll_keyup_now(uint32_t vk) {
  vk &= 0xFF;
  ZVL_keys[vk] = 0;
  // Releasing the last key pressed forgets it, and so the keycode reads as unchanged 0 and a new
  // press of the same key reads as a change.
  uint32_t state = g_keycodestate.load();
  while (((state >> 8) & 0xFF) == vk && !g_keycodestate.compare_exchange_weak(state, state & ~0xFF00u)) {
  }
  uint32_t expected = vk;
  if (g_keycode.compare_exchange_strong(expected, 0)) ZVL_input_prevkeycode = 0;
  if (const ZVL_KeyWatcher watch = ZVL_ll_keywatcher.load()) watch(vk, 0);
}

void ZVL_ll_droplatches_now() {
  for (auto &k : ZVL_keylatch) k = 0;
  for (auto &k : ZVL_keypresses) k = 0;
  g_keycodestate.fetch_and(0xFFFFu);  // the key down now stays
}

void ZVL_ll_resetinput() {
  for (auto &k : ZVL_keys) k = 0;
  for (auto &k : ZVL_keylatch) k = 0;
  for (auto &k : ZVL_keypresses) k = 0;
  g_keycode = 0;
  g_keycodestate = 0;
  g_mouse_buttons = 0;
  g_mouse_x = 0;
  g_mouse_y = 0;
  g_mouse_z = 0;
  g_mouse_zdir = 0;
  windowwidth = 0;
  windowheight = 0;
  for (int pad = 0; pad < ZVL_PAD_COUNT; ++pad) {
    ZVL_padbuttons[pad] = 0;
    ZVL_padlatch[pad] = 0;
  }
  char discard[ZVL_DROPPATH_MAX];
  while (ZVL_ll_takedroppedfile(discard, sizeof discard)) {
  }
}
