// The emulator's side of the machine: reading program files, and the host record's callbacks
// (presentation, the key scans and key waits on the input layer, the poll pause, the clock, and
// the single-step level's trace and wait).
#pragma once

// Reads a program file from the mounted sources into the machine (chip8_loadbytes). Returns 1
// when the file was loaded, 0 when it was refused: it cannot be opened or read (nothing is loaded
// then, program memory stays as it was and chip_romsize is 0). A file larger than program memory
// loads its first 1 MiB.
int chip8_loadrom(const char *name);

// Puts the machine, its settings and the key layouts back to their process start-up values
// (tests, fuzz targets and benches).
void chip8host_resetstate();

// Fills in the machine's host record (chip8_host) with the emulator's callbacks. Called once at
// start-up by the application, and by tests and benches before they run the machine.
void chip8host_install();

// Asked at each pass of a key wait (FX0A): nonzero when the host wants the frame back (a play
// control was pressed). The wait then ends the frame and runs again at the next. Null: never.
extern int (*chip8host_keywaitbreak)();
