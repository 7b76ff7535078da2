// The application proper: start-up, the program loop (select, load, reset, run) and the frame
// loop with its pacing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/chip8profile.h"
#include "graphics/bitmap.h"
#include "graphics/font.h"

struct ProgramDbEntry;

// What the command line chose before coremain starts.
struct CoreOptions {
  std::string program;               // run this file at once; empty: the selection screen
  std::string assets = "tellarix.dat";
  std::string resdir = "res";
  // The machine profile asked for on the command line; it wins over the program database.
  Chip8Platform platform = CHIP8_NUMPLATFORMS;  // CHIP8_NUMPLATFORMS: none named
  std::string quirks;                           // "name=value,..." applied last
  int32_t ticksperframe = 0;                    // speed in the designed unit; 0: none named
};

// A program's own choices in the settings file: its platform and switches (as --platform and
// --quirk take them) and its speed (0: none).
struct CoreProgramSettings {
  std::string platform;
  std::string quirks;
  int32_t speed = 0;
};

// Where each part of a chosen profile came from.
struct CoreProfileChoice {
  Chip8Profile profile;
  const char *platformfrom = "designed default";  // "command line", "settings", "program database", "source", ...
  const char *speedfrom = "designed default";
  std::string problem;  // a choice of the settings that could not be used, or empty
};

// What the player's side (settings, play controls, rewind, replay) adds to the program and frame
// loops. Each may be null.
struct CoreHooks {
  void (*programloaded)();  // after a program was loaded and the machine reset
  // After the frame's refresh wait: 0 to run no instructions this frame (paused, rewinding).
  int (*framestart)();
  void (*frameend)();       // after the frame's key scan
  void (*programleft)();    // once the program has been left
  void (*listopening)();    // once, before the selection screen first shows the program folder
  // The program's own choices in the settings (by its SHA-1 in hex): 1 when there are any.
  int (*programsettings)(const std::string &sha1hex, CoreProgramSettings *own);
  // Runs the frame's instructions in place of the plain loop (the debugger while it is on).
  void (*runframe)(float framestep);
};

struct CoreMain {
  CoreOptions options;
  CoreHooks hooks;
  char romname[256] = {};
  uint32_t checksum = 0;  // 16-bit checksum of the loaded program
  uint32_t frames = 0;    // passes of the frame loop begun
  int exitstatus = 0;     // the process's status once coremain returns (2: the program was refused)
  uint8_t sha1[20] = {};  // SHA-1 of the loaded program
  const ProgramDbEntry *dbentry = nullptr;  // what the program database knows of it, or null
  int dbcolors = 0;       // 1 while the colours are the database's rather than the scheme's
  bool inframe = false;   // running a frame's instructions
  uint32_t presentedat = 0;  // the clock (ms) at the last presentation
  // Program files that are source text: -1 for a file that is not one (it is loaded as it is),
  // 1 with the program image and the platform the source asks for, 0 with a one-line error when
  // the source is refused. Null: every file is loaded as it is.
  int (*loadsource)(const char *name, std::vector<uint8_t> *image, Chip8Platform *hint,
                    std::string *error) = nullptr;
  Chip8Platform sourcehint = CHIP8_NUMPLATFORMS;  // the loaded source's; none for a program file
  std::string sourceerror;  // why the last source could not be loaded, "" otherwise
};
extern CoreMain coremain_state;

// Start-up assets, kept for the life of the process.
extern ZVL_Bitmap bgbmp;    // selection screen background
extern ZVL_Font font1;      // selection screen rows
extern ZVL_Font font2;      // selection screen title and selected row (dark form)
extern ZVL_Font smallfont;  // loaded, not drawn with

// Start-up, then the program loop. Returns only when the video mode cannot be opened, or, with a
// program named on the command line, once that program has been left or when the loader refused
// it (coremain_state.exitstatus is 2 then).
void coremain();

// The profile for a program, the one choice the run and --info both use: the command line's
// platform, else the settings' for the program, else the database's (with its switch overrides
// and speed), else the platform a source asks for (sourcehint, for a program built from source),
// else the designed variant given by variant (0 schip, 1 vip); then the settings' switches and
// speed for the program, then the command line's. entry and own may be null (a program the
// database does not know, no settings for it). A speed is given up to CHIP8_MAXTICKS.
CoreProfileChoice coremain_chooseprofile(const CoreOptions &options, const ProgramDbEntry *entry, int variant,
                                         const CoreProgramSettings *own = nullptr,
                                         Chip8Platform sourcehint = CHIP8_NUMPLATFORMS);

// Loads a program from the mounted source, selects its key layout, chooses its profile (and the
// database's colours and window title for a known program) and resets the machine. The
// single-step debug level drops to the overlay, so a new program never starts standing still.
// Returns 1, or 0 when the loader refused the file (the machine is reset all the same).
int coremain_loadprogram(const char *name);
// One pass of the frame loop: wait for the tick, run the frame's instructions, present (monochrome
// modes) and scan the keys.
void coremain_frame();
// Frame passes until the program asks to leave, then stops the sample voice and waits until no
// controller key is held. A file dropped on the window ends the passes as well (without the wait):
// coremain_loaddropped() runs it next.
void coremain_runprogram();

// Writes the loaded program as the source text of a byte array to "rom.tab".
void writerom();

// While the frame loop runs a frame's instructions the picture is presented once, at the frame's
// end: a presentation the machine asks for in the middle of the frame (a clear-screen
// instruction, a key wait) is made only when more than a frame's time has passed since the last
// one (a key wait stays in one frame). 1 while such presentations are held back.
int coremain_presentheld();
// Notes a presentation made now.
void coremain_presented();

// Puts the main loop's record back to its start-up state (tests only).
void coremain_reset();
