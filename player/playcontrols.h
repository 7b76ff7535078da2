// The player's side of the emulator: the settings a person chose, applied at start and at every
// program load and saved when they change; the play controls (pause, reset, save and load state,
// rewind, mute and volume, screenshot, key layout, key help line) with a short notice on the screen
// for each change that would otherwise not be seen; and the recording and replay of key sessions.
// It hooks into the main loop through coremain_state.hooks (playcontrols_install).
//
// Play controls, the same in both key layouts (keys outside both keypad blocks):
//   F3 pause / resume          F4 reset the program      F5 save state     F6 next state slot
//   F7 load state              F8 screenshot             F9 key help line
//   Tab (held) rewind          Delete mute               Page Up / Page Down volume
//   Insert switch the key layout (designed / keypad 4x4)
//   \ (backslash) switch the pixel shape (square / designed)
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "hw_headless/headless.h"
#include "player/statefile.h"
#include "programdb/programdb.h"

constexpr uint32_t PLAYCONTROLS_NOTICEFRAMES = 50;  // about 1 s
constexpr uint32_t PLAYCONTROLS_HELPFRAMES = 250;   // about 5 s
constexpr int32_t PLAYCONTROLS_VOLUMESTEP = 10;     // percent

using PlayControlsWritePng = int (*)(const std::string &path, const uint32_t *pixels, int width,
                                     int height, std::string *error);

struct PlayControls {
  // Chosen before the run starts.
  bool usesettings = true;    // false: no settings file is read or written (--no-settings)
  int forcelayout = -1;       // key layout given on the command line for this run; -1 none
  int forcepixels = -1;       // pixel shape given on the command line for this run; -1 none
  int32_t forcespeed = 0;     // speed given on the command line for this run; 0 none
  PlayControlsWritePng writepng = nullptr;  // screenshots; null: none can be taken
  bool remember = false;      // keep the last folder and program in the settings (the window)
  std::string savedtext;      // the settings as the file holds them: a store writes only changes
  int (*fullscreennow)() = nullptr;  // the window's full screen now (1 or 0); null: no window

  // The loaded program.
  std::string sha1;           // 40 lower-case hex digits
  PlayerProgram program;
  std::string name;           // its file name
  int32_t loadedscheme = 0;   // colour scheme given at load
  int loadedlayout = 0;       // key layout given at load
  int loadedpixels = 0;       // pixel shape given at load
  uint8_t loadedflags[16] = {};  // flag registers given at load

  // Play state.
  bool paused = false;
  bool rewinding = false;
  int slot = 0;
  int32_t volume = 100;       // percent
  int32_t mute = 0;
  uint32_t layoutseen = 0;    // what the last frame saw, to notice changes
  int32_t schemeseen = 0, variantseen = 0, speedkeysseen = 0;
  int32_t fullscreenseen = -1;  // the window's full screen at the first frame, then as last kept

  // The notice at the top of the screen.
  std::string notice;
  uint32_t noticeframes = 0;  // frames it stays up
  bool noticedrawn = false;   // the strip holds a notice to clear

  // Replay: key events by frame pass.
  std::vector<HeadlessKeyEvent> replay;
  size_t replaynext = 0;
};

extern PlayControls playcontrols;

// Reads the settings file (unless usesettings is false) and applies the global choices: key layout
// (unless forced), colour scheme, key remapping, volume and mute. Scale and full screen are read by
// the caller from the settings. path null: the user's settings file. Returns settings_load's result
// (1 also without a file).
int playcontrols_start(const char *path = nullptr);
// Connects the hooks of the main loop.
void playcontrols_install();
// At the end of the run: saves what changed, writes a recording. Returns 0 when a recording was
// asked for and could not be written.
int playcontrols_finish();

// Applies the program's own choices (speed, colour scheme, key layout, remapping) after a load.
void playcontrols_programloaded();
// Frame hooks: the start (replayed keys, rewind; 0 when no instruction runs) and the end (play
// keys, rewind snapshots, the notice).
int playcontrols_framestart();
void playcontrols_frameend();
// Notes what the hot keys changed for this program in the settings and writes them when they
// differ from the file.
void playcontrols_store();

// Shows a notice for frames frames (and writes it to the debug print).
void playcontrols_notice(const std::string &text, uint32_t frames = PLAYCONTROLS_NOTICEFRAMES);
// The key help line: which host keys play the keypad keys the program uses.
std::string playcontrols_helpline();
// The key help from the program database's hints for a known program ("" without hints), in the
// active key layout; the selection screen shows it for the highlighted program.
std::string playcontrols_keyhints(const ProgramDbEntry *known);
// Where screenshots go: $XDG_PICTURES_DIR, else ~/Pictures when it exists, else the settings
// folder; "" when none is known.
std::string playcontrols_picturesfolder();

// Per-program platform and behaviour switches as the settings file names them: they replace the
// profile the loader chose (the command line's platform, switches and speed still win) and the
// machine is reset with it. Returns 1, or 0 with one line when the platform is not known.
int playcontrols_applyplatform(const std::string &platform, const std::string &quirks);

// The flag registers (FX75/FX85) of the loaded program, kept in the settings file with its other
// choices (written at the next store; a store keeps them whenever they changed since the load).
// playcontrols_savedflags gives back the kept ones: 1, or 0 when there are none.
void playcontrols_keepflags(const uint8_t flags[16]);
int playcontrols_savedflags(uint8_t flags[16]);

// Recording and replay of key sessions.
int playcontrols_record(const std::string &path);
void playcontrols_setreplay(const std::vector<HeadlessKeyEvent> &events);

// Back to the start-up state (tests).
void playcontrols_reset();
