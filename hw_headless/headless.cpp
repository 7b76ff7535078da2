// Headless driver. Deterministic: time is a virtual millisecond count that starts at 0 and moves
// only when the program waits for the refresh tick or polls, so the same program, flags and key
// script always give the same run.
#include "hw_headless/headless.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hw_common/audio.h"
#include "hw_common/zvl_ll.h"

namespace {

struct Headless {
  uint32_t clock = 0;
  std::vector<HeadlessKeyEvent> events;
  size_t next_event = 0;
  uint32_t frame_limit = 0;
  void (*on_end)() = nullptr;
  std::vector<uint32_t> frame;
  int frame_width = 0, frame_height = 0;
  // Virtual audio device: plays one buffer each time the clock passes another buffer's length.
  bool audio_open = false;
  uint32_t audio_rate = 0;
  uint32_t audio_bytes = 0;     // bytes per buffer
  uint32_t audio_frames = 0;    // frames per buffer
  uint64_t audio_played = 0;    // buffers played since the device opened
  uint32_t audio_opened_at = 0; // clock at opening
  bool audio_record = false;
  std::vector<uint8_t> audio_out;  // everything played, when recording
  std::vector<uint8_t> audio_buffer;
};
Headless hl;

// Plays every buffer whose end the clock has passed since the device opened.
void play_audio_up_to(uint32_t ms) {
  if (!hl.audio_open || hl.audio_rate == 0) return;
  // The difference is taken in 32 bits, so a clock that wrapped since opening still gives the
  // right span; for example, opened at 4294967290 and now at 10 gives 16.
  const uint64_t elapsed = static_cast<uint32_t>(ms - hl.audio_opened_at);
  // Buffer n+1 ends at (n+1)*frames/rate seconds, compared in whole numbers. At 44100 Hz with
  // 1024-frame buffers, the first buffer plays once elapsed*44100 reaches 1024000, which is at 24
  // ms, not 23.
  while ((hl.audio_played + 1) * hl.audio_frames * 1000 <= elapsed * hl.audio_rate) {
    ZVL_audio_consume(hl.audio_buffer.data());
    // The recording keeps a copy of what ZVL_audio_consume has just filled, so audio_out grows by
    // audio_bytes for each buffer played.
    if (hl.audio_record) hl.audio_out.insert(hl.audio_out.end(), hl.audio_buffer.begin(), hl.audio_buffer.end());
    ++hl.audio_played;
  }
}

void apply_events_up_to(uint32_t ms) {
  // Events are sorted by time, so the loop stops at the first later one. An event at exactly ms is
  // applied, and each one is applied once only.
  while (hl.next_event < hl.events.size() && headless_eventtime(hl.events[hl.next_event]) <= ms)
    headless_applyevent(hl.events[hl.next_event++]);
}

uint32_t get_ticks() { return hl.clock; }

void wait_until(uint32_t tick) {
  // A signed difference allows for the clock wrapping. A tick at or behind the clock returns at
  // once, with no audio played and no events applied.
  if (static_cast<int32_t>(tick - hl.clock) > 0) headless_advance_to(tick);
}

// Each poll moves time by 1 ms, so a program that only polls still reaches script events and the
// frame limit.
void poll_pause() { headless_advance_to(hl.clock + 1); }

void present(const uint32_t *pixels, int width, int height) {
  // The pixels are copied, so the caller may draw into its store again as soon as this returns.
  hl.frame.assign(pixels, pixels + static_cast<size_t>(width) * height);
  hl.frame_width = width;
  hl.frame_height = height;
}

int audio_open(uint32_t frequency, int bits, int channels, uint32_t buffer_bytes) {
  hl.audio_open = true;
  hl.audio_rate = frequency;
  hl.audio_bytes = buffer_bytes;
  // This is bytes per buffer divided by bytes per frame; for example, 4096 bytes at 16-bit stereo
  // gives 4096/4 = 1024 frames.
  hl.audio_frames = buffer_bytes / static_cast<uint32_t>(bits / 8 * channels);
  hl.audio_played = 0;
  // Audio time counts from the clock at opening, so buffers are due relative to that moment.
  hl.audio_opened_at = hl.clock;
  hl.audio_buffer.assign(buffer_bytes, 0);
  return 1;
}

void audio_close() { hl.audio_open = false; }

const ZVL_ll_driver kHeadlessDriver = {
    "headless", get_ticks,   wait_until, poll_pause, present, nullptr,
    audio_open, audio_close, nullptr,    nullptr, nullptr,
    nullptr,  // the virtual device never closes by itself
};

}  // namespace

void headless_install() {
  // The whole state is reset before installing: clock 0, no script, no limit, no frame and no
  // audio device.
  hl = Headless{};
  ZVL_ll_setdriver(&kHeadlessDriver);
}

int headless_parsekeys(const std::string &script, std::vector<HeadlessKeyEvent> *events,
                       std::string *error, bool session) {
  events->clear();
  // Items between commas; an empty one (a comma at either end, two in a row) is a bad event.
  size_t start = 0;
  // An empty script gives no events and returns 1. Because the loop runs while start <= size, a
  // trailing comma produces a last, empty item, which fails.
  while (!script.empty() && start <= script.size()) {
    size_t comma = script.find(',', start);
    if (comma == std::string::npos) comma = script.size();
    const std::string item = script.substr(start, comma - start);
    start = comma + 1;
    // FRAME digits (+MS digits), a colon, + or -, then the key.
    const size_t colon = item.find(':');
    const size_t plus = item.find('+');
    // The frame digits end at a '+' that comes before the colon, or else at the colon. With no
    // colon, find returns npos and ok is false.
    const size_t frameend = plus < colon ? plus : colon;
    // At most 9 digits keeps the frame within uint32. There must be at least two characters after
    // the colon, which makes rest[0] valid in every branch below.
    bool ok = colon != std::string::npos && frameend > 0 && frameend <= 9 && colon + 2 < item.size();
    uint32_t frame = 0, ms = 0;
    for (size_t i = 0; ok && i < frameend; ++i) {
      ok = std::isdigit(static_cast<unsigned char>(item[i])) != 0;
      frame = frame * 10 + static_cast<uint32_t>(item[i] - '0');
    }
    if (ok && frameend < colon) {
      // Here colon - frameend counts the '+', so the ms part has one or two digits; for example,
      // "50+7:+A" gives frame 50 and ms 7, which is time 1007.
      ok = colon - frameend >= 2 && colon - frameend <= 3;
      for (size_t i = frameend + 1; ok && i < colon; ++i) {
        ok = std::isdigit(static_cast<unsigned char>(item[i])) != 0;
        ms = ms * 10 + static_cast<uint32_t>(item[i] - '0');
      }
      ok = ok && ms < HEADLESS_FRAME_MS;
    }
    HeadlessKeyEvent e{frame, 0, false, ms, 0};
    const std::string rest = ok ? item.substr(colon + 1) : std::string();
    if (ok && session && rest == "END") {
      e.vk = HEADLESS_END;
    } else if (ok && session && rest == "DROP") {
      e.vk = HEADLESS_DROP;
    } else if (ok && session && rest[0] == '~') {
      long late = 0;
      ok = rest.size() >= 2 && rest.size() <= 7;
      for (size_t i = 1; ok && i < rest.size(); ++i) {
        ok = std::isdigit(static_cast<unsigned char>(rest[i])) != 0;
        late = late * 10 + (rest[i] - '0');
      }
      e.vk = HEADLESS_LATE;
      e.value = static_cast<uint32_t>(late);
    } else {
      // keynames_code returns 0 for a name it does not know, and that makes the item bad.
      ok = ok && (rest[0] == '+' || rest[0] == '-') && (e.vk = keynames_code(rest.substr(1), false, true)) != 0;
      e.down = ok && rest[0] == '+';
    }
    if (!ok) {
      *error = "bad key event '" + item + "' in --keys (expected FRAME:+KEY or FRAME:-KEY)";
      events->clear();
      return 0;
    }
    events->push_back(e);
  }
  // A stable sort keeps the script order of events at the same time, so "5:-A,5:+A" releases A and
  // then presses it.
  std::stable_sort(events->begin(), events->end(), [](const HeadlessKeyEvent &a, const HeadlessKeyEvent &b) {
    return headless_eventtime(a) < headless_eventtime(b);
  });
  return 1;
}

std::string headless_keyname(uint32_t code) { return keynames_name(code); }

void headless_applyevent(const HeadlessKeyEvent &e) {
  // Pad codes take 32 values: the offset divided by 16 picks the pad, and the code's low four bits
  // pick the button bit.
  if (e.vk >= HEADLESS_PAD && e.vk < HEADLESS_PAD + 32) {
    const int pad = static_cast<int>((e.vk - HEADLESS_PAD) >> 4);
    const uint32_t bit = 1u << (e.vk & 15);
    const uint32_t now = ZVL_padbuttons[pad].load();
    ZVL_ll_padset(pad, e.down ? now | bit : now & ~bit);
    return;
  }
  // Code 0 and the recording-only codes above 0xFF change no input.
  if (e.vk == 0 || e.vk > 0xFF) return;
  if (e.down)
    ZVL_ll_keydown(e.vk);
  else
    ZVL_ll_keyup(e.vk);
}

void headless_setkeys(const std::vector<HeadlessKeyEvent> &events) {
  hl.events = events;
  hl.next_event = 0;
  // Script events at or before the current clock are applied at once.
  apply_events_up_to(hl.clock);
}

void headless_setframelimit(uint32_t frames, void (*on_end)()) {
  hl.frame_limit = frames;
  hl.on_end = on_end;
}

uint32_t headless_clock() { return hl.clock; }

void headless_advance_to(uint32_t ms) {
  // The product is computed in 64 bits. With a limit of 100, the clock may reach 2000 ms, and any
  // later target ends the process before the clock moves.
  if (hl.frame_limit != 0 && static_cast<uint64_t>(ms) > static_cast<uint64_t>(hl.frame_limit) * HEADLESS_FRAME_MS) {
    if (hl.on_end) hl.on_end();
    std::exit(0);
  }
  hl.clock = ms;
  // Audio is played before key events are applied, each up to the new clock.
  play_audio_up_to(ms);
  apply_events_up_to(ms);
}

void headless_recordaudio(bool on) { hl.audio_record = on; }
const std::vector<uint8_t> &headless_audio() { return hl.audio_out; }

const std::vector<uint32_t> &headless_frame() { return hl.frame; }
int headless_framewidth() { return hl.frame_width; }
int headless_frameheight() { return hl.frame_height; }
