// The machine record's one field list. chip8_visit names every field of a Chip8Machine, grouped in
// tagged sections, and says whether it is emulated state (carried by save states and rewind,
// written by the state dump, cleared by the start-up reset, compared by the tests) or one of the
// host's resources kept in the record (pictures, sound voices, the layout row, a clock reading and
// the switches resolved from the profile), which all of those leave alone.
//
// A visitor V has
//   void section(const char *tag);                 // 4 characters
//   template <typename T> void field(const char *name, T &value);  // emulated state
//   template <typename T> void host(const char *name, T &value);   // not part of the state
// and M is Chip8Machine or const Chip8Machine. The order of the calls is the state image's layout:
// a new field goes at the end of its section, and the state file's version goes up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "machine/chip8.h"

template <typename V, typename M>
void chip8_visit(V &v, M &m) {
  v.section("CPU ");
  v.field("chip_vreg", m.chip_vreg);
  v.field("chip_iregister", m.chip_iregister);
  v.field("chip_programcounter", m.chip_programcounter);
  v.field("chip_stack", m.chip_stack);
  v.field("chip_currentstack", m.chip_currentstack);
  v.field("chip_charset", m.chip_charset);
  v.field("chip_delaytimer", m.chip_delaytimer);
  v.field("chip_soundtimer", m.chip_soundtimer);
  v.field("chip_randomcount", m.chip_randomcount);
  v.field("chip_keys", m.chip_keys);
  v.field("chip_keypressed", m.chip_keypressed);
  v.field("nokey", m.nokey);
  v.field("chip_ticksperframe", m.chip_ticksperframe);
  v.field("chip_currenttick", m.chip_currenttick);
  v.field("framestep", m.framestep);
  v.field("chip_exit", m.chip_exit);
  v.field("chip_timerphase", m.chip_timerphase);
  v.field("chip_timerlasttick", m.chip_timerlasttick);
  v.field("chip_timerlaststep", m.chip_timerlaststep);
  v.field("chip_vblankwait", m.chip_vblankwait);
  v.field("chip_flagregs", m.chip_flagregs);
  v.field("chip_keywait", m.chip_keywait);
  v.field("chip_keywaitkey", m.chip_keywaitkey);
  v.host("chiptime", m.chiptime);  // a clock reading: the state file keeps its age
  v.section("MEM ");
  v.field("chip_romsize", m.chip_romsize);
  v.field("chip_rom", m.chip_rom);
  v.field("chip_memory", m.chip_memory);
  v.section("DISP");
  v.field("chip_screen", m.chip_screen);
  v.field("chip_tempscreen", m.chip_tempscreen);
  v.field("chip_screenwidth", m.chip_screenwidth);
  v.field("chip_screenheight", m.chip_screenheight);
  v.field("chip_extendedmode", m.chip_extendedmode);
  v.section("XO  ");
  v.field("chip_screen2", m.chip_screen2);
  v.field("chip_planes", m.chip_planes);
  v.field("chip_audiopattern", m.chip_audiopattern);
  v.field("chip_pitch", m.chip_pitch);
  v.field("chip_patternloaded", m.chip_patternloaded);
  v.section("TLRX");
  v.field("tellarix_enabled", m.tellarix_enabled);
  v.field("tellarixbuffer", m.tellarixbuffer);
  v.field("tellarixpal", m.tellarixpal);
  v.field("tellarix_sprw", m.tellarix_sprw);
  v.field("tellarix_sprh", m.tellarix_sprh);
  v.field("tellarix_alpha", m.tellarix_alpha);
  v.field("tellarix_blendmode", m.tellarix_blendmode);
  v.field("tellarix_collisioncolor", m.tellarix_collisioncolor);
  v.host("tellarixbitmap", m.tellarixbitmap);
  v.host("tellarixsound", m.tellarixsound);
  v.host("tellarixstreamblock", m.tellarixstreamblock);
  v.section("PROF");
  v.field("chip_profile", m.chip_profile);
  v.host("chip_switches", m.chip_switches);  // resolved from chip_profile on every restore
  v.host("chip8bitmap", m.chip8bitmap);
  v.host("chip8turnedmap", m.chip8turnedmap);
  v.host("chip8_framespresented", m.chip8_framespresented);
}

// The emulated fields as an image: per section a 4-byte tag, a 32-bit length and the fields as
// they lie in memory (little-endian hosts). Every image of one build has the same size and layout.
void chip8_saveimage(const Chip8Machine &m, std::vector<uint8_t> *image);
size_t chip8_imagesize();
// Reads an image written by chip8_saveimage into m's emulated fields. Returns 1, or 0 with a
// reason when the tags or lengths do not fit this build (m may then be partly written: read into a
// scratch record first). Values are not checked here; see chip8_checkstate.
int chip8_loadimage(Chip8Machine &m, const uint8_t *image, size_t size, std::string *why);
// "" when every emulated value is one the machine can run with, else what is wrong (a few words).
std::string chip8_checkstate(const Chip8Machine &m);
// Puts every emulated field to zero (the host's resources stay).
void chip8_clearstate(Chip8Machine &m);
// The name of the first emulated field in which a and b differ, or "" when none does.
std::string chip8_comparestate(const Chip8Machine &a, const Chip8Machine &b);

// Appends a visitor's fields to an image as they lie in memory: each section is its 4-byte tag and
// a 32-bit length, patched in when the next section starts or at end(). Host fields are not
// written. The machine's image and the state file's host values beside it are both written so.
struct Chip8ImageWriter {
  std::vector<uint8_t> *out;
  size_t lengthat = SIZE_MAX;  // where the open section's length goes
  void section(const char *tag) {
    end();
    out->insert(out->end(), tag, tag + 4);
    lengthat = out->size();
    out->resize(out->size() + 4);
  }
  template <typename T>
  void field(const T &value) {
    const auto *p = reinterpret_cast<const uint8_t *>(&value);
    out->insert(out->end(), p, p + sizeof value);
  }
  template <typename T>
  void field(const char *, const T &value) {
    field(value);
  }
  template <typename T>
  void host(const char *, const T &) {}
  // Closes the open section (patches its length).
  void end() {
    if (lengthat == SIZE_MAX) return;
    const uint32_t len = static_cast<uint32_t>(out->size() - lengthat - 4);
    std::memcpy(out->data() + lengthat, &len, 4);
  }
};

// Reads a visitor's fields back out of an image written by Chip8ImageWriter, checking each
// section's tag and length; stops at the first fault and keeps its reason in why. Fields are read
// in place, so read into a scratch record and apply it only when ok. end() refuses an image with
// anything after the last section.
struct Chip8ImageReader {
  const uint8_t *data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  size_t sectionend = 0;
  bool started = false;
  bool ok = true;
  std::string why;
  void fail(const std::string &reason) {
    if (ok) why = reason;
    ok = false;
  }
  void section(const char *tag) {
    if (ok && started && pos != sectionend)
      fail("section before '" + std::string(tag, 4) + "' has a wrong length");
    started = true;
    if (!ok) return;
    if (size - pos < 8 || std::memcmp(data + pos, tag, 4) != 0)
      return fail("section '" + std::string(tag, 4) + "' is missing");
    uint32_t len = 0;
    std::memcpy(&len, data + pos + 4, 4);
    pos += 8;
    if (len > size - pos) return fail("section '" + std::string(tag, 4) + "' runs past the end");
    sectionend = pos + len;
  }
  template <typename T>
  void field(T &value) {
    if (!ok) return;
    if (sizeof value > sectionend - pos) return fail("a section is shorter than this version's");
    std::memcpy(reinterpret_cast<uint8_t *>(&value), data + pos, sizeof value);
    pos += sizeof value;
  }
  template <typename T>
  void field(const char *, T &value) {
    field(value);
  }
  template <typename T>
  void host(const char *, T &) {}
  void end() {
    if (ok && (pos != sectionend || pos != size)) fail("the image is longer than this version's");
  }
};
