// The machine state as one JSON object, for the command line's state dump and for tests.
#pragma once

#include <cstdint>
#include <string>

// Keys in a fixed order with plain JSON numbers; display memories as lower-case hex digits.
// checksum is the loaded program's 16-bit checksum, frames the number of frames begun.
std::string chip8_dumpstate(uint32_t checksum, int frames);
