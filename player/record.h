// Recording and replay of key events. A recording is a key script, the same events the headless
// driver's --keys takes (FRAME:+KEY, FRAME:-KEY), one or more a line, with # comment lines, so a
// person's session in the window plays back headless, frame for frame:
//
//   # tellarix key recording
//   120:+LEFT
//   131:-LEFT,131:+5
//
// Frame N is the Nth pass of the frame loop, counted from 1 since the program started (clock time
// N x 20 ms headless); an event of frame N takes effect before that frame's instructions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hw_headless/headless.h"

constexpr size_t PLAYER_REPLAYFILE_MAX = 16u << 20;

struct PlayerRecorder {
  bool on = false;
  std::string path;
  std::vector<HeadlessKeyEvent> events;
};

extern PlayerRecorder player_recorder;

// Starts recording into memory; player_recordstop writes the file.
void player_recordstart(const std::string &path);
// Notes a key event for the given frame; nothing while not recording, or for codes that are not
// keys (0 or above 0xFF).
void player_recordkey(uint32_t frame, uint32_t vk, bool down);
// Writes the recording atomically and stops. 1, or 0 with one line through the debug print.
int player_recordstop();
// Back to the start-up state (tests).
void player_recordreset();

// The recording file's text for the events.
std::string player_formatkeys(const std::vector<HeadlessKeyEvent> &events);
// Reads a recording; name names it in the reason. 1 with the events in frame order, or 0 with a
// one-line reason naming the line (a replay must be exact, so one bad line refuses the file).
int player_parsereplay(const char *name, const uint8_t *data, size_t size,
                       std::vector<HeadlessKeyEvent> *events, std::string *why);
// Reads a recording file. 1, or 0 with one line through the debug print.
int player_loadreplay(const char *path, std::vector<HeadlessKeyEvent> *events);
