// Octo sources in the one executable: the --assemble / --disassemble tool, the loader hook that
// runs a .8o file as a program, and the watch that assembles a source again when it changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assembler/octo.h"
#include "machine/chip8profile.h"

struct AppOptions;

// A name ending in ".8o", in any case.
bool app_issource(const std::string &name);

// Reads and assembles the source file at path. Returns 1; 0 with a one-line *error, and
// *status 2 when the file could not be read or 1 when the source has errors.
int app_assemblefile(const std::string &path, OctoProgram *program, std::string *error, int *status);

// The platform an unknown source runs on: xochip when it uses XO-CHIP statements, schipmodern
// when it uses SuperChip ones, else modern.
Chip8Platform app_sourceplatform(const OctoProgram &program);

// --assemble SOURCE -o FILE [--symbols FILE] and --disassemble PROGRAM [-o FILE]: the process
// status (0 done, 1 the source has errors, 2 a file could not be read or written).
int app_runtool(const AppOptions &options);

// The loader's hook for source files (CoreMain::loadsource): a .8o name read through the file
// layer is assembled; any other name is left to the loader (-1). With idleonerror (below) a
// source with errors gives the idle program and its error, and 1.
int app_loadsource(const char *name, std::vector<uint8_t> *image, Chip8Platform *hint, std::string *error);
// The symbols (labels, lines, :breakpoint, :monitor) of the source app_loadsource assembled last;
// empty when the last program loaded was not a source or did not assemble.
extern OctoProgram app_lastsource;

// The selection screen's hook (resbrowser_sourceimage): the bytes a listed .8o file assembles
// to (1), 0 when it has errors, -1 for any other name.
int app_sourceimage(const char *name, std::vector<uint8_t> *image);

// Live reload. app_watch names the source file to watch on disk (empty: none);
// app_watchpoll looks at it (cheap: its size and modification time) and, when it changed,
// assembles it again: on success the program restarts with its profile and a notice says so,
// on failure the running program goes on and the error is the notice. Returns 1 when the
// program was restarted, 0 otherwise.
struct AppWatch {
  std::string path;       // the source on disk; empty: nothing watched
  std::string name;       // its name for the loader (as the program was loaded)
  int64_t mtime = -1;     // ns since the epoch, as last seen
  int64_t size = -1;
  std::string lasterror;  // the last failed assembly's message, "" after a good one
  uint32_t reloads = 0;   // restarts so far
  // In the window a source with errors loads an idle program (a jump to itself) with the
  // error kept on the screen, and the watch starts the source once it assembles; headless it is
  // refused. Kept by app_watch.
  bool idleonerror = false;
};
extern AppWatch app_watchstate;
void app_watch(const std::string &path, const std::string &name);
int app_watchpoll();
void app_watchreset();
// After a program was loaded: the error of a source standing in as the idle program is shown.
void app_watchloaded();
