// Headless driver. Deterministic: time is a virtual millisecond count that starts at 0 and moves
// only when the program waits for the refresh tick or polls, so the same program, flags and key
// script always give the same run.
#include "hw_headless/headless.h"

#include <algorithm>
#include <cctype>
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
  const uint64_t elapsed = static_cast<uint32_t>(ms - hl.audio_opened_at);
  while ((hl.audio_played + 1) * hl.audio_frames * 1000 <= elapsed * hl.audio_rate) {
    ZVL_audio_consume(hl.audio_buffer.data());
    if (hl.audio_record) hl.audio_out.insert(hl.audio_out.end(), hl.audio_buffer.begin(), hl.audio_buffer.end());
    ++hl.audio_played;
  }
}

void apply_events_up_to(uint32_t ms) {
  while (hl.next_event < hl.events.size() &&
         static_cast<uint64_t>(hl.events[hl.next_event].frame) * HEADLESS_FRAME_MS <= ms) {
    const HeadlessKeyEvent &e = hl.events[hl.next_event++];
    if (e.down)
      ZVL_ll_keydown(e.vk);
    else
      ZVL_ll_keyup(e.vk);
  }
}

uint32_t get_ticks() { return hl.clock; }

void wait_until(uint32_t tick) {
  if (static_cast<int32_t>(tick - hl.clock) > 0) headless_advance_to(tick);
}

void poll_pause() { headless_advance_to(hl.clock + 1); }

void present(const uint32_t *pixels, int width, int height) {
  hl.frame.assign(pixels, pixels + static_cast<size_t>(width) * height);
  hl.frame_width = width;
  hl.frame_height = height;
}

int audio_open(uint32_t frequency, int bits, int channels, uint32_t buffer_bytes) {
  hl.audio_open = true;
  hl.audio_rate = frequency;
  hl.audio_bytes = buffer_bytes;
  hl.audio_frames = buffer_bytes / static_cast<uint32_t>(bits / 8 * channels);
  hl.audio_played = 0;
  hl.audio_opened_at = hl.clock;
  hl.audio_buffer.assign(buffer_bytes, 0);
  return 1;
}

void audio_close() { hl.audio_open = false; }

const ZVL_ll_driver kHeadlessDriver = {
    "headless", get_ticks,   wait_until, poll_pause, present, nullptr,
    audio_open, audio_close, nullptr,    nullptr, nullptr,
};

struct KeyName {
  const char *name;
  uint32_t vk;
};
constexpr KeyName kKeyNames[] = {
    {"UP", 0x26},        {"DOWN", 0x28},      {"LEFT", 0x25},   {"RIGHT", 0x27},
    {"SPACE", 0x20},     {"RETURN", 0x0D},    {"ESCAPE", 0x1B}, {"BACKSPACE", 0x08},
    {"CTRL", 0x11},      {"SHIFT", 0x10},     {"ALT", 0x12},
};

int parse_key(const std::string &name, uint32_t *vk) {
  if (name.size() == 1 && (std::isupper(static_cast<unsigned char>(name[0])) ||
                           std::isdigit(static_cast<unsigned char>(name[0])))) {
    *vk = static_cast<uint8_t>(name[0]);
    return 1;
  }
  for (const auto &k : kKeyNames)
    if (name == k.name) return *vk = k.vk, 1;
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
    char *end = nullptr;
    long n = std::strtol(name.c_str() + 1, &end, 10);
    if (*end == '\0' && n >= 1 && n <= 12) return *vk = 0x70 + static_cast<uint32_t>(n - 1), 1;
  }
  if (name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
    char *end = nullptr;
    unsigned long n = std::strtoul(name.c_str() + 2, &end, 16);
    if (*end == '\0' && n >= 1 && n <= 0xFF && name.size() <= 6) return *vk = static_cast<uint32_t>(n), 1;
  }
  return 0;
}

}  // namespace

void headless_install() {
  hl = Headless{};
  ZVL_ll_setdriver(&kHeadlessDriver);
}

int headless_parsekeys(const std::string &script, std::vector<HeadlessKeyEvent> *events,
                       std::string *error) {
  events->clear();
  // Items between commas; an empty one (a comma at either end, two in a row) is a bad event.
  size_t start = 0;
  while (!script.empty() && start <= script.size()) {
    size_t comma = script.find(',', start);
    if (comma == std::string::npos) comma = script.size();
    const std::string item = script.substr(start, comma - start);
    start = comma + 1;
    // FRAME digits, a colon, + or -, then the key.
    const size_t colon = item.find(':');
    bool ok = colon != std::string::npos && colon > 0 && colon <= 9 && colon + 2 < item.size() &&
              (item[colon + 1] == '+' || item[colon + 1] == '-');
    uint32_t frame = 0;
    for (size_t i = 0; ok && i < colon; ++i) {
      ok = std::isdigit(static_cast<unsigned char>(item[i])) != 0;
      frame = frame * 10 + static_cast<uint32_t>(item[i] - '0');
    }
    uint32_t vk = 0;
    if (ok) ok = parse_key(item.substr(colon + 2), &vk) == 1;
    if (!ok) {
      *error = "bad key event '" + item + "' in --keys (expected FRAME:+KEY or FRAME:-KEY)";
      events->clear();
      return 0;
    }
    events->push_back({frame, vk, item[colon + 1] == '+'});
  }
  std::stable_sort(events->begin(), events->end(),
                   [](const HeadlessKeyEvent &a, const HeadlessKeyEvent &b) { return a.frame < b.frame; });
  return 1;
}

void headless_setkeys(const std::vector<HeadlessKeyEvent> &events) {
  hl.events = events;
  hl.next_event = 0;
  apply_events_up_to(hl.clock);
}

void headless_setframelimit(uint32_t frames, void (*on_end)()) {
  hl.frame_limit = frames;
  hl.on_end = on_end;
}

uint32_t headless_clock() { return hl.clock; }

void headless_advance_to(uint32_t ms) {
  if (hl.frame_limit != 0 && static_cast<uint64_t>(ms) > static_cast<uint64_t>(hl.frame_limit) * HEADLESS_FRAME_MS) {
    if (hl.on_end) hl.on_end();
    std::exit(0);
  }
  hl.clock = ms;
  play_audio_up_to(ms);
  apply_events_up_to(ms);
}

void headless_recordaudio(bool on) { hl.audio_record = on; }
const std::vector<uint8_t> &headless_audio() { return hl.audio_out; }

const std::vector<uint32_t> &headless_frame() { return hl.frame; }
int headless_framewidth() { return hl.frame_width; }
int headless_frameheight() { return hl.frame_height; }
