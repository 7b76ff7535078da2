// The command line: options, their checks, and the paths the program looks things up under.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "machine/chip8profile.h"

struct AppOptions {
  std::string program;       // PROGRAM, empty for the selection screen
  bool headless = false;
  uint32_t frames = 0;       // 0: no limit
  std::string keys;          // headless key script
  std::string dump_state;    // --dump-state FILE
  std::string screenshot;    // --screenshot FILE
  std::string audio_out;     // --audio-out FILE
  int variant = 0;           // 0 schip, 1 vip
  Chip8Platform platform = CHIP8_NUMPLATFORMS;  // --platform (or --variant); none named by default
  std::string quirks;        // --quirk settings, comma-separated, in their order
  int32_t ticksperframe = 0; // --speed in the designed unit; 0: none named
  bool info = false;         // --info: describe the program and exit
  std::string res = "res";
  std::string assets = "tellarix.dat";
  int scale = 1;
  bool fullscreen = false;
  bool scaleset = false;     // --scale was given (it overrides the settings file)
  bool nosettings = false;   // --no-settings
  std::string settings;      // --settings FILE: this settings file (headless runs use none without it)
  std::string states;        // --states DIR: the state slots' folder (headless: a private one by default)
  std::string layout;        // --layout designed|keypad, empty: the settings' choice
  std::string pixels;        // --pixels square|designed, empty: the settings' choice
  std::string record;        // --record FILE
  std::string replay;        // --replay FILE
  std::string assemble;       // --assemble SOURCE: write its bytes to `output` and exit
  std::string disassemble;    // --disassemble PROGRAM: write its source to `output` and exit
  std::string output;         // -o FILE ("-": standard output)
  std::string symbols;        // --symbols FILE, with --assemble
  std::string debugscript;   // --debug-script FILE, or "-" (--debug -): debugger commands
  bool debugwindow = false;  // --debug: the debugger window
  bool watch = false;         // --watch: assemble a source program again when it changes
  bool help = false;
  bool version = false;
  std::set<std::string> given;  // the path options named on the command line
};

// The --help text; the behaviour switches are listed from their table.
std::string app_usage();
extern const char *const app_version;

// Parses argv into options. Returns 1, or 0 with a one-line description of the problem in error
// (unknown option, missing, empty or bad value, unreadable program file, --res folder or --assets
// image, an output that can never be written).
int app_parsecommandline(int argc, const char *const *argv, AppOptions *options, std::string *error);

// A relative name that does not exist in the working directory is looked up beside the
// executable; the first that exists is returned (the name unchanged if neither does).
std::string app_locate(const std::string &name);
