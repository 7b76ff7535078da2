// The emulator's side of the machine's host record: presentation, the key scans and key waits on
// the input layer, the poll pause, the clock, and the single-step level's trace and wait.
#pragma once

// Fills in the machine's host record (chip8_host) with the emulator's callbacks. Called once at
// start-up by the application, and by tests and benches before they run the machine.
void chip8host_install();

// Asked at each pass of a key wait (FX0A): nonzero when the host wants the frame back (a play
// control was pressed). The wait then ends the frame and runs again at the next. Null: never.
extern int (*chip8host_keywaitbreak)();
