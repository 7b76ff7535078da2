// The emulator's side of the machine: reading program files, and the host record's callbacks
// (presentation, the key scans on the input layer, the clock, and the single-step level's trace
// and wait).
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

// Starts a machine with no window (tests, benches, fuzz targets): the host and the sound system
// back to their start-up values with the mixer at 44,100 Hz (no device is opened), the given
// driver installed (headless_install), the host's callbacks filled in and the media library
// initialised. The machine is left as chip8host_resetstate leaves it.
void chip8host_startheadless(void (*install_driver)());
