// Writes the machine state as one JSON object whose keys are the state's own names, in a fixed
// order, so that the same run always gives the same text. Program offsets appear as they are
// held (they may be negative); the display memories appear as lower-case hex digits. The keys
// the documents list come first, in their order; every other emulated field of the machine's field
// list (machine/chip8state.h) follows, in the list's order, so that two dumps of the same state
// agree field for field. Program memory appears as a 64-bit FNV-1a hash of its bytes.
#include "emulator/chip8dump.h"

#include <cstdio>

#include "emulator/chip8keys.h"
#include "machine/chip8.h"
#include "machine/chip8state.h"
#include "machine/chip8xo.h"
#include "sound/soundsystem.h"

namespace {

void key(std::string &out, const char *name) {
  if (out.size() > 1) out += ',';
  out += '"';
  out += name;
  out += "\":";
}

void number(std::string &out, const char *name, long long value) {
  key(out, name);
  out += std::to_string(value);
}

template <typename T>
void numbers(std::string &out, const char *name, const T *values, int count) {
  key(out, name);
  out += '[';
  for (int i = 0; i < count; i++) {
    if (i) out += ',';
    out += std::to_string(values[i]);
  }
  out += ']';
}

void hex(std::string &out, const char *name, const uint8_t *bytes, int count) {
  static const char digits[] = "0123456789abcdef";
  key(out, name);
  out += '"';
  for (int i = 0; i < count; i++) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0xF];
  }
  out += '"';
}

void real(std::string &out, const char *name, double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  key(out, name);
  out += text;
}

// The emulated fields the documented keys above do not show, by the machine's field list.
struct Rest {
  std::string &out;
  void section(const char *) {}
  template <typename T>
  void host(const char *, const T &) {}
  bool shown(const char *name) {
    static const char *const documented[] = {
        "chip_programcounter", "chip_iregister", "chip_vreg", "chip_stack", "chip_currentstack",
        "chip_delaytimer", "chip_soundtimer", "chip_randomcount", "chip_charset", "chip_exit",
        "chip_extendedmode", "chip_screenwidth", "chip_screenheight", "chip_ticksperframe",
        "chip_currenttick", "chip_romsize", "chip_keys", "chip_keypressed", "chip_screen", "chip_screen2",
        "tellarix_enabled", "tellarix_sprw", "tellarix_sprh", "tellarix_alpha", "tellarix_blendmode",
        "tellarix_collisioncolor", "tellarixpal", "tellarixbuffer"};
    for (const char *d : documented)
      if (std::string(d) == name) return true;
    return false;
  }
  void field(const char *name, const int32_t &v) { if (!shown(name)) number(out, name, v); }
  void field(const char *name, const uint8_t &v) { if (!shown(name)) number(out, name, v); }
  void field(const char *name, const float &v) { if (!shown(name)) real(out, name, v); }
  void field(const char *name, const double &v) { if (!shown(name)) real(out, name, v); }
  template <size_t N>
  void field(const char *name, const uint8_t (&v)[N]) {
    if (shown(name)) return;
    if (N == CHIP8_MEMORYSIZE) {  // a hash instead of two million hex digits
      uint64_t h = 0xcbf29ce484222325ull;
      for (uint8_t b : v) h = (h ^ b) * 0x100000001b3ull;
      char text[24];
      std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(h));
      key(out, "chip_memory_fnv1a");
      out += text;
    } else if (N >= 64) {
      hex(out, name, v, static_cast<int>(N));
    } else {
      numbers(out, name, v, static_cast<int>(N));
    }
  }
  template <size_t N>
  void field(const char *name, const uint32_t (&v)[N]) { if (!shown(name)) numbers(out, name, v, static_cast<int>(N)); }
  void field(const char *name, const Chip8Profile &p) {
    key(out, name);
    out += "{\"platform\":\"";
    out += p.platform < CHIP8_NUMPLATFORMS ? chip8_platformname(p.platform) : "?";
    out += "\",\"ticksperframe\":" + std::to_string(p.ticksperframe) + "}";
  }
};

}  // namespace

std::string chip8_dumpstate(uint32_t checksum, int frames) {
  const Chip8Machine &m = chip8;
  const Chip8Settings &s = chip8settings;
  std::string out;
  out.reserve(2 * TELLARIX_BUFFERSIZE + 4 * CHIP8_SCREENBYTES + 8192);
  out += '{';
  number(out, "chip_programcounter", m.chip_programcounter);
  number(out, "chip_iregister", m.chip_iregister);
  numbers(out, "chip_vreg", m.chip_vreg, 16);
  numbers(out, "chip_stack", m.chip_stack, CHIP8_STACKSIZE);
  number(out, "chip_currentstack", m.chip_currentstack);
  number(out, "chip_delaytimer", m.chip_delaytimer);
  number(out, "chip_soundtimer", m.chip_soundtimer);
  number(out, "chip_randomcount", m.chip_randomcount);
  number(out, "chip_charset", m.chip_charset);
  number(out, "chip_exit", m.chip_exit);
  number(out, "chip_extendedmode", m.chip_extendedmode);
  number(out, "chip_screenwidth", m.chip_screenwidth);
  number(out, "chip_screenheight", m.chip_screenheight);
  number(out, "chip_ticksperframe", m.chip_ticksperframe);
  number(out, "chip_currenttick", m.chip_currenttick);
  number(out, "chip_emulationmode", s.chip_emulationmode);
  // The profile: the preset's name (a designed preset is the variant in use) and every switch.
  Chip8Platform platform = m.chip_profile.platform;
  if (platform == CHIP8_PLATFORM_SCHIP || platform == CHIP8_PLATFORM_VIP)
    platform = s.chip_emulationmode == 1 ? CHIP8_PLATFORM_VIP : CHIP8_PLATFORM_SCHIP;
  key(out, "platform");
  out += '"';
  out += chip8_platformname(platform);
  out += '"';
  key(out, "quirks");
  out += '{';
  for (int k = 0; k < CHIP8_NUMQUIRKS; k++) {
    if (k) out += ',';
    out += '"';
    out += chip8_switches[k].name;
    out += "\":\"";
    out += chip8_quirkvalue(m.chip_profile, k);
    out += '"';
  }
  out += '}';
  number(out, "chip_debugmode", s.chip_debugmode);
  number(out, "chip_colorscheme", s.chip_colorscheme);
  number(out, "chip_drawcolor", s.chip_drawcolor);
  number(out, "chip_bgcolor", s.chip_bgcolor);
  number(out, "chip_romsize", m.chip_romsize);
  numbers(out, "chip_keys", m.chip_keys, 16);
  number(out, "chip_keypressed", m.chip_keypressed);
  const uint8_t *keymap = chip8keys.keymap ? chip8keys.keymap : chip_keyremap[CHIP8_IDENTITYROW];
  numbers(out, "chip_keymap", keymap, 16);
  hex(out, "chip_screen", m.chip_screen, CHIP8_SCREENBYTES);
  hex(out, "chip_screen2", chip8.chip_screen2, CHIP8_SCREENBYTES);
  number(out, "tellarix_enabled", m.tellarix_enabled);
  number(out, "tellarix_sprw", m.tellarix_sprw);
  number(out, "tellarix_sprh", m.tellarix_sprh);
  number(out, "tellarix_alpha", m.tellarix_alpha);
  number(out, "tellarix_blendmode", m.tellarix_blendmode);
  number(out, "tellarix_collisioncolor", m.tellarix_collisioncolor);
  numbers(out, "tellarixpal", m.tellarixpal, 256);
  hex(out, "tellarixbuffer", m.tellarixbuffer, TELLARIX_BUFFERSIZE);

  // The mixer changes the playing flag and the position on the audio thread.
  Soundsystem_Lock();
  const Sound snd = m.tellarixsound;
  const int beep = chip8beep.playing ? 1 : 0;
  const int pattern = chip8xo.chip_patternvoice.playing ? 1 : 0;
  Soundsystem_Unlock();
  key(out, "tellarixsound");
  out += '{';
  out += "\"playing\":" + std::to_string(snd.playing);
  out += ",\"loop\":" + std::to_string(snd.loop);
  out += ",\"frequency\":" + std::to_string(snd.frequency);
  out += ",\"length\":" + std::to_string(snd.length);
  out += ",\"size\":" + std::to_string(snd.size);
  out += ",\"step\":" + std::to_string(snd.step);
  out += ",\"position\":" + std::to_string(snd.position);
  out += '}';
  number(out, "chip8beep_playing", beep);
  number(out, "chip_patternvoice_playing", pattern);
  Rest rest{out};
  chip8_visit(rest, m);
  number(out, "checksum", checksum & 0xFFFF);
  number(out, "frames", frames);
  out += '}';
  return out;
}
