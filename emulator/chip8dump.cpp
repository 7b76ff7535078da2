// Writes the machine state as one JSON object whose keys are the state's own names, in a fixed
// order, so that the same run always gives the same text. Program offsets appear as they are
// held (they may be negative); the display memories appear as lower-case hex digits.
#include "emulator/chip8dump.h"

#include <cstdio>

#include "machine/chip8.h"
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
    out += chip8_quirknames[k];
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
  const uint8_t *keymap = m.chip_keymap ? m.chip_keymap : chip_keyremap[CHIP8_IDENTITYROW];
  numbers(out, "chip_keymap", keymap, 16);
  hex(out, "chip_screen", m.chip_screen, CHIP8_SCREENBYTES);
  hex(out, "chip_screen2", chip8xo.chip_screen2, CHIP8_SCREENBYTES);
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
  number(out, "checksum", checksum & 0xFFFF);
  number(out, "frames", frames);
  out += '}';
  return out;
}
