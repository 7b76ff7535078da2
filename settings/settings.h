// The settings file: global choices (key layout, window scale, full screen, volume, mute, colour
// scheme, key remapping) and per-program choices keyed by the program's SHA-1 (name, speed,
// platform, quirks, colour scheme, key layout, key remapping, the flag registers). Plain INI text
// a person can edit:
//
//   [global]
//   keylayout = keypad
//   scale = 2
//   lastprogram = /home/me/chip8/pong.ch8
//   key.5 = SPACE
//
//   [program 2f1c...40 hex digits]
//   speed = 30
//   flags = 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0
//
// A bad entry costs one line naming the file and line, and is kept as written (it is written back
// as it was, so nothing a person typed is lost); everything else is used. A file that cannot be
// read as settings at all is never overwritten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/chip8tables.h"

constexpr int SETTINGS_SCALE_MAX = 16;
constexpr int SETTINGS_VOLUME_MAX = 100;     // percent
constexpr int SETTINGS_COLORSCHEME_MAX = CHIP8_NUMCOLORSCHEMES - 1;
constexpr int32_t SETTINGS_SPEED_MAX = 1000000;
constexpr size_t SETTINGS_FILE_MAX = 1 << 20;  // larger files are refused as not settings

// What a person chose for one program. Fields not chosen hold their "not chosen" value.
struct SettingsProgram {
  std::string sha1;            // 40 lower-case hex digits
  std::string name;            // a reminder for people reading the file; "" none
  int32_t speed = 0;           // 0: not chosen
  std::string platform;        // "": not chosen
  std::string quirks;          // "": not chosen
  int32_t colorscheme = -1;    // -1: not chosen
  std::string keylayout;       // "": not chosen
  std::string pixels;          // "square" or "designed"; "": not chosen
  uint32_t keymap[16] = {};    // host virtual-key code per keypad key; 0: not remapped
  bool hasflags = false;
  uint8_t flags[16] = {};      // the flag registers saved by FX75
  std::vector<std::string> kept;  // unknown or bad lines, written back as they were
};

struct Settings {
  std::string path;            // the file read and written; empty: none
  bool protect = false;        // the file could not be read as settings: never written over
  int32_t badentries = 0;      // bad lines found by the last load
  std::string saveproblem;     // the last line settings_save printed about not writing; "" none
  std::string keylayout = "designed";
  bool keylayoutchosen = false;  // keylayout came from the file or a setter (else it is not written)
  std::string pixels;            // "square" or "designed"; "": by the program's platform
  int32_t scale = 1;
  int32_t fullscreen = 0;
  int32_t volume = SETTINGS_VOLUME_MAX;
  int32_t mute = 0;
  int32_t colorscheme = 0;
  uint32_t keymap[16] = {};    // global remapping; 0: not remapped
  std::string lastfolder;      // the folder last browsed; "" none
  std::string lastprogram;     // the program last chosen; "" none
  std::vector<std::string> kept;        // unknown or bad lines of [global]
  std::vector<SettingsProgram> programs;
  std::vector<std::string> keptblocks;  // sections this build does not know, written back whole
};

extern Settings settings;
// The settings as the file held them when this run last read or wrote it. A save takes the lock
// on the settings folder, reads the file again and applies only what differs between this record
// and settings (a changed value, a new program section), so instances that save at once lose
// nothing of each other's.
extern Settings settings_base;

// $XDG_CONFIG_HOME/tellarix/settings.ini, else ~/.config/tellarix/settings.ini; "" without either.
std::string settings_defaultpath();

// Loads the file (the default path when path is null). Returns 1 when the settings came from the
// file or the file does not exist yet (defaults), 0 when it exists but could not be read or parsed
// at all: defaults are used then and the file is protected from settings_save.
int settings_load(const char *path);
// Parses settings text; name names the source in messages. Same result as settings_load.
int settings_parse(const char *name, const uint8_t *data, size_t size);
// The settings as file text.
std::string settings_format();
// Merges this run's changes into the file as it is now, under the folder's lock, and writes it
// atomically. Returns 1, or 0 with one line (no path, protected file, write failure); the same
// line is not printed again for the next failures until a write works.
int settings_save();
// Back to the start-up state: defaults, no path (tests).
void settings_reset();

// Host key names as the key script spells them (A-Z, 0-9, UP, SPACE, F1..F12, 0x26...).
// settings_parsekey returns the virtual-key code or 0 when the name is not a key.
uint32_t settings_parsekey(const std::string &name);
std::string settings_keyname(uint32_t vk);

// Global choices. Setters validate and return 1, or 0 leaving the value as it was.
const std::string &settings_keylayout();
int settings_setkeylayout(const std::string &layout);  // "designed" or "keypad"
// Whether a key layout was chosen (in the file or by a setter): without a choice programs the
// program database knows start in the keypad layout, others in the designed one.
bool settings_keylayoutchosen();
// The pixel shape: "square", "designed", or "" (square on every platform but the designed ones).
const std::string &settings_pixels();
int settings_setpixels(const std::string &pixels);  // "square", "designed" or "" (forget it)
int32_t settings_scale();
int settings_setscale(int32_t scale);  // 1..SETTINGS_SCALE_MAX
int32_t settings_fullscreen();
int settings_setfullscreen(int32_t on);
int32_t settings_volume();
int settings_setvolume(int32_t percent);  // 0..100
int32_t settings_mute();
int settings_setmute(int32_t on);
int32_t settings_colorscheme();
int settings_setcolorscheme(int32_t scheme);
// The folder last browsed and the program last chosen, as paths (one line, at most 4096 bytes).
const std::string &settings_lastfolder();
int settings_setlastfolder(const std::string &folder);
const std::string &settings_lastprogram();
int settings_setlastprogram(const std::string &program);
uint32_t settings_keymap(int key);  // keypad key 0..15
int settings_setkeymap(int key, uint32_t vk);  // vk 0 removes the remapping

// Per-program choices, by the program's SHA-1 as 40 hex digits (either case).
const SettingsProgram *settings_findprogram(const std::string &sha1);
int settings_setprogramname(const std::string &sha1, const std::string &name);
int32_t settings_programspeed(const std::string &sha1);
int settings_setprogramspeed(const std::string &sha1, int32_t speed);  // 0 forgets it
std::string settings_programplatform(const std::string &sha1);
int settings_setprogramplatform(const std::string &sha1, const std::string &platform);
std::string settings_programquirks(const std::string &sha1);
int settings_setprogramquirks(const std::string &sha1, const std::string &quirks);
int32_t settings_programcolorscheme(const std::string &sha1);
int settings_setprogramcolorscheme(const std::string &sha1, int32_t scheme);  // -1 forgets it
std::string settings_programkeylayout(const std::string &sha1);
int settings_setprogramkeylayout(const std::string &sha1, const std::string &layout);
std::string settings_programpixels(const std::string &sha1);
int settings_setprogrampixels(const std::string &sha1, const std::string &pixels);  // "" forgets it
uint32_t settings_programkeymap(const std::string &sha1, int key);
int settings_setprogramkeymap(const std::string &sha1, int key, uint32_t vk);
// Returns 1 and fills flags when the program has saved flag registers.
int settings_programflags(const std::string &sha1, uint8_t flags[16]);
int settings_setprogramflags(const std::string &sha1, const uint8_t flags[16]);
