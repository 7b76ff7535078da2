// Rewind: a ring of machine snapshots taken every few frames over the last seconds, in bounded
// memory. The newest snapshot is kept whole; each older one is kept as the run-length coded
// difference (XOR) to the one after it, which for a running program is a few hundred bytes.
// Stepping back undoes one difference at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

constexpr uint32_t PLAYER_REWINDINTERVAL = 5;    // frames between snapshots: 10 a second at 50 Hz
constexpr uint32_t PLAYER_REWINDSNAPSHOTS = 100;  // 10 s of snapshots
constexpr size_t PLAYER_REWINDBUDGET = 24u << 20;  // bytes of differences at most

struct PlayerRewind {
  uint32_t interval = PLAYER_REWINDINTERVAL;
  uint32_t maxsnapshots = PLAYER_REWINDSNAPSHOTS;
  size_t budget = PLAYER_REWINDBUDGET;
  uint32_t frame = 0;                     // frames counted towards the next snapshot
  bool have = false;                      // newest holds a snapshot
  bool atnewest = false;                  // the machine is exactly the newest snapshot
  std::vector<uint8_t> newest;            // the newest snapshot, whole
  std::deque<std::vector<uint8_t>> diffs;  // coded newest-to-older differences, oldest first
  size_t diffbytes = 0;                   // bytes held by diffs
  std::vector<uint8_t> scratch;           // the image being taken
};

extern PlayerRewind player_rewind;

// Empties the ring and frees its memory; takes the limits (0 keeps the default).
void player_rewindreset(uint32_t interval = 0, uint32_t maxsnapshots = 0, size_t budget = 0);
// Called once a frame while a program runs: every interval-th call takes a snapshot.
void player_rewindframe();
// Takes a snapshot of the machine now.
void player_rewindsnapshot();
// Puts the machine back one snapshot: first to the newest one, if the machine has run on since,
// then one older each call. Returns 1, or 0 when there is nothing older (the machine is unchanged).
int player_rewindstep();
// Snapshots the ring can go back to, the newest included.
uint32_t player_rewindcount();
// Bytes the ring holds (snapshot, differences and working buffer).
size_t player_rewindmemory();
