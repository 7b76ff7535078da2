// Recording and replay of sessions. A recording is a key script, the same events the headless
// driver's --keys takes (FRAME:+KEY, FRAME:-KEY, FRAME+MS:+KEY for a moment inside a frame,
// controller buttons as PAD1.A), one or more a line, with # comment lines, plus what only the
// window decides: FRAME:~MS, a frame that began MS ms late, FRAME:DROP, where the window lost the
// keyboard (presses no scan had seen are forgotten), and FRAME:END, where the session ended. So a person's session in the window plays back headless, state for state:
//
//   # tellarix key recording
//   120:+LEFT
//   131:-LEFT,131+4:+PAD1.A
//   200:~3
//   412+7:END
//
// Moments are the session clock's (player/session.h): frame N is clock time N x 20 ms, as in a
// key script.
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
// Notes any event a recording holds (keys, buttons, late frames, the end).
void player_recordevent(const HeadlessKeyEvent &e);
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
