// The session clock, under which a session is recorded and replayed. The machine then sees a
// clock that moves only at moments a replay can repeat: to the tick a frame waits for (plus how
// late the frame began, which only the window decides and the recording keeps) and by 1 ms at
// each pass of a polling loop (key waits, release waits). Input that arrives in between, from the
// window or a key script, is held at the input gate and applied at the next such moment. A
// recording holds every key and controller button with its moment, each late frame start and
// where the session ended; a replay feeds them back at the same moments and ends where the
// session did, so the machine goes through the same states in the window and headless.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "hw_common/zvl_ll.h"
#include "hw_headless/headless.h"

struct PlayerSession {
  std::atomic<bool> on{false};  // read by the gate on the window's thread
  bool recording = false;
  bool replaying = false;
  const ZVL_ll_driver *inner = nullptr;  // the driver the clock is laid over
  ZVL_ll_driver driver{};                // the inner driver with the session's clock
  uint32_t base = 0;                     // the inner clock when the session began
  std::atomic<uint32_t> clock{0};        // ms since then, as the machine sees them
  std::mutex lock;                       // guards pending (the window's thread adds to it)
  std::vector<HeadlessKeyEvent> pending; // input held at the gate
  std::vector<HeadlessKeyEvent> replay;  // what is played back, in time order
  size_t next = 0;                       // the next replay event
  bool hasend = false;                   // the replay knows where the session ended
  uint32_t endtime = 0;                  // the last moment the session reached
  bool ended = false;                    // the replay got past it
  void (*onend)() = nullptr;             // called once when it does
};

extern PlayerSession player_session;

// Lays the session clock over the installed driver and closes the input gate. record: every
// input applied is noted in the recorder (player_recorder) with its moment. replay (may be null):
// events to play back; the user's own input is ignored meanwhile. onend runs when the clock would
// move past the moment the recorded session ended.
void player_sessionstart(bool record, const std::vector<HeadlessKeyEvent> *replay, void (*onend)());
// The session's clock in ms.
uint32_t player_sessionclock();
// Ends the session: the recording gets its end at the clock, the gate opens and the driver that
// was there comes back (when it is still installed).
void player_sessionstop();
// Back to the start-up state (tests).
void player_sessionreset();
