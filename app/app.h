// The process entry's work, apart from main() so tests can drive it: parse the command line,
// choose the driver, run the application, write the requested outputs.
#pragma once

// Runs tellarix with these arguments and returns the process's exit status (2 for bad arguments).
// The headless frame limit ends the process itself, after writing the outputs.
int app_main(int argc, const char *const *argv);
