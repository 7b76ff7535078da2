// Save states: the whole machine as one flat image of tagged sections (every emulated field of the
// machine record, then the voices' playing state, the picture size and the instruction variant),
// and the state file around it: a header that names the program and the version, then the image
// run-length coded, with CRC-32s over the header and the image.
//
// Adding a field later: add it to the machine's field list (machine/chip8state.h) or the host's
// (statefile.cpp) and raise PLAYER_STATEVERSION; files of other versions are refused with one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t PLAYER_STATEVERSION = 2;
constexpr size_t PLAYER_STATEHEADER = 64;        // bytes of the file header
constexpr size_t PLAYER_STATEFILE_MAX = 8 << 20;  // larger files are refused unread
constexpr int PLAYER_SLOTS = 10;

// What a state belongs to: the program file as it was loaded.
struct PlayerProgram {
  uint8_t sha1[20] = {};  // all zero when not known: then size and checksum alone decide
  uint32_t size = 0;      // bytes of the program file
  uint16_t checksum = 0;  // 16-bit byte sum of the program file
};

// The machine as an image. Every image of one build has the same size and layout, so two images
// can be compared or differenced byte by byte.
void player_capture(std::vector<uint8_t> *image);
// The host's part of the image alone: what player_capture appends after the machine's fields.
void player_captureextra(std::vector<uint8_t> *part);
size_t player_imagesize();
// Puts an image into the machine. Returns 1, or 0 with a reason when the image is not one this
// build wrote or holds values the machine cannot take; the machine is then untouched.
int player_apply(const uint8_t *image, size_t size, std::string *why);

// Called after player_apply put an image into the machine (a state loaded, a rewind step), so
// that a debugger can start its history at the new state. Null: nothing is called.
extern void (*player_stateapplied)();

// The state file of the current machine for the given program.
void player_encodestate(const PlayerProgram &program, std::vector<uint8_t> *file);
// Checks a state file and, when it fits the program and this version, fills image with the machine
// image it holds. Returns 1, or 0 with a one-line reason in why.
int player_decodestate(const uint8_t *data, size_t size, const PlayerProgram &program,
                       std::vector<uint8_t> *image, std::string *why);

// Writes the state atomically (the old file stays until the new one is complete). 1 or 0, one line
// through the debug print on failure.
int player_savestate(const char *path, const PlayerProgram &program);
// Loads a state file into the machine. 1, or 0 with one line and the machine untouched.
int player_loadstate(const char *path, const PlayerProgram &program);

// <settings folder>/states/<sha1>.<slot>.state for slots 0..PLAYER_SLOTS-1; "" when there is no
// settings folder or the arguments are out of range.
std::string player_slotpath(const std::string &sha1hex, int slot);
