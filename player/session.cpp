// The session clock and input gate of recorded and replayed sessions. Laid over the installed
// driver: its clock, its refresh wait and its polling pause are replaced, everything else is the
// driver's own. See session.h for what the clock does.
#include "player/session.h"

#include "player/record.h"

PlayerSession player_session;

namespace {

PlayerSession &S = player_session;

// Takes the window's (or the key script's) input while a session runs. A replay ignores it.
int gate(ZVL_GateEvent event, uint32_t code, uint32_t value) {
  if (!S.on) return 0;
  if (S.replaying) return 1;
  HeadlessKeyEvent e{0, code, event == ZVL_GATE_KEYDOWN};
  if (event == ZVL_GATE_PAD) {
    e.vk = HEADLESS_PAD + code * 16;  // the whole word; split into buttons when applied
    e.value = value;
  } else if (event == ZVL_GATE_DROPLATCHES) {
    e.vk = 0;
  }
  std::lock_guard<std::mutex> hold(S.lock);
  S.pending.push_back(e);
  return 1;
}

void note(uint32_t vk, bool down, uint32_t at, uint32_t value = 0) {
  if (!S.recording) return;
  HeadlessKeyEvent e{at / HEADLESS_FRAME_MS, vk, down, at % HEADLESS_FRAME_MS, value};
  player_recordevent(e);
}

void apply(const HeadlessKeyEvent &e) {
  if (e.vk >= HEADLESS_PAD && e.vk < HEADLESS_PAD + 32) {
    const int pad = static_cast<int>((e.vk - HEADLESS_PAD) >> 4);
    const uint32_t bit = 1u << (e.vk & 15);
    const uint32_t now = ZVL_padbuttons[pad].load();
    ZVL_ll_padset_now(pad, e.down ? now | bit : now & ~bit);
  } else if (e.vk == HEADLESS_DROP) {
    ZVL_ll_droplatches_now();
  } else if (e.vk >= 1 && e.vk <= 0xFF) {
    if (e.down)
      ZVL_ll_keydown_now(e.vk);
    else
      ZVL_ll_keyup_now(e.vk);
  }
}

// Applies the held input at the clock's moment, each button of a pad word as its own event.
void drain(uint32_t at) {
  std::vector<HeadlessKeyEvent> taken;
  {
    std::lock_guard<std::mutex> hold(S.lock);
    taken.swap(S.pending);
  }
  for (const HeadlessKeyEvent &e : taken) {
    if (e.vk == 0) {
      ZVL_ll_droplatches_now();
      note(HEADLESS_DROP, false, at);
    } else if (e.vk >= HEADLESS_PAD && e.vk < HEADLESS_PAD + 32) {
      const int pad = static_cast<int>((e.vk - HEADLESS_PAD) >> 4);
      const uint32_t before = ZVL_padbuttons[pad].load();
      ZVL_ll_padset_now(pad, e.value);
      for (uint32_t b = 0; b < 15; ++b)
        if (((before ^ e.value) >> b) & 1u) note(e.vk + b, ((e.value >> b) & 1u) != 0, at);
    } else {
      apply(e);
      note(e.vk, e.down, at);
    }
  }
}

// The clock has moved: the replay's events up to it, or the held input, take effect now.
void moved() {
  const uint32_t now = S.clock.load();
  if (S.replaying) {
    while (S.next < S.replay.size() && headless_eventtime(S.replay[S.next]) <= now) {
      apply(S.replay[S.next++]);
    }
  }
  drain(now);
}

// A replay ends where the session did: when its clock would move past the last moment the
// session reached.
void end_when_past(uint32_t to) {
  if (!S.replaying || !S.hasend || S.ended || static_cast<int32_t>(to - S.endtime) <= 0) return;
  S.ended = true;
  if (S.onend) S.onend();
}

uint32_t get_ticks() { return S.base + S.clock.load(); }

void wait_until(uint32_t tick) {
  const uint32_t target = tick - S.base;
  if (static_cast<int32_t>(target - S.clock.load()) <= 0) return;
  end_when_past(target);
  uint32_t late = 0;
  if (S.replaying) {
    for (size_t k = S.next; k < S.replay.size() && headless_eventtime(S.replay[k]) <= target; ++k)
      if (S.replay[k].vk == HEADLESS_LATE && headless_eventtime(S.replay[k]) == target) late = S.replay[k].value;
  }
  if (S.inner->timer_wait_until) S.inner->timer_wait_until(S.base + target + late);
  if (S.recording) {
    const uint32_t now = (S.inner->timer_get_ticks ? S.inner->timer_get_ticks() : S.base + target) - S.base;
    if (static_cast<int32_t>(now - target) > 0) late = now - target;
    if (late > 0) note(HEADLESS_LATE, false, target, late);
  }
  S.clock = target + late;
  moved();
}

// A pass is a millisecond of the session's clock, and about one of real time too: the window's
// own pause would sleep until input comes, which a replay never gives and a recording would
// stretch a frame's time of polls over.
void poll_pause() {
  end_when_past(S.clock.load() + 1);
  if (S.inner->timer_wait_until && S.inner->timer_get_ticks)
    S.inner->timer_wait_until(S.inner->timer_get_ticks() + 1);
  else if (S.inner->poll_pause)
    S.inner->poll_pause();
  S.clock = S.clock.load() + 1;
  moved();
}

}  // namespace

void player_sessionstart(bool record, const std::vector<HeadlessKeyEvent> *replay, void (*onend)()) {
  const ZVL_ll_driver *inner = ZVL_ll_getdriver();
  if (inner == nullptr || inner == &S.driver) return;
  S.inner = inner;
  S.driver = *inner;
  S.driver.timer_get_ticks = get_ticks;
  S.driver.timer_wait_until = wait_until;
  S.driver.poll_pause = poll_pause;
  S.base = inner->timer_get_ticks ? inner->timer_get_ticks() : 0;
  S.clock = 0;
  S.recording = record;
  S.replaying = replay != nullptr;
  S.replay.clear();
  S.hasend = false;
  if (replay) {
    // The end is kept apart; the rest is input, and lateness read at the wait it belongs to.
    for (const HeadlessKeyEvent &e : *replay) {
      if (e.vk != HEADLESS_END) {
        S.replay.push_back(e);
      } else if (!S.hasend) {
        S.hasend = true;
        S.endtime = static_cast<uint32_t>(headless_eventtime(e));
      }
    }
  }
  S.next = 0;
  S.ended = false;
  S.onend = onend;
  S.on = true;
  ZVL_ll_setdriver(&S.driver);
  ZVL_ll_inputgate = gate;

}

uint32_t player_sessionclock() { return S.clock.load(); }

void player_sessionstop() {
  if (!S.on) return;
  if (S.recording) note(HEADLESS_END, false, S.clock.load());
  S.on = false;
  ZVL_ll_inputgate = nullptr;
  if (ZVL_ll_getdriver() == &S.driver) ZVL_ll_setdriver(S.inner);
}

void player_sessionreset() {
  ZVL_ll_inputgate = nullptr;
  if (ZVL_ll_getdriver() == &S.driver) ZVL_ll_setdriver(S.inner);
  S.on = false;
  S.recording = S.replaying = S.ended = false;
  S.inner = nullptr;
  S.base = 0;
  S.clock = 0;
  S.pending.clear();
  S.replay.clear();
  S.next = 0;
  S.onend = nullptr;
}
