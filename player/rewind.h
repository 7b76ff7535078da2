// Rewind: a ring of machine snapshots taken every few frames over the last seconds, in bounded
// memory. A snapshot records only what changed since the one before it: the machine image is cut
// into spans along its fields (memory pages, display rows, each small field whole), the newest
// snapshot is kept span by span (spans that are all zero are not kept at all), and each older one
// as the run-length coded difference (XOR) of the spans that changed. Stepping back undoes one
// difference at a time and puts the whole image back into the machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "hw_headless/headless.h"

constexpr uint32_t PLAYER_REWINDINTERVAL = 5;    // frames between snapshots: 10 a second at 50 Hz
constexpr uint32_t PLAYER_REWINDSNAPSHOTS = 100;  // 10 s of snapshots
constexpr size_t PLAYER_REWINDBUDGET = 24u << 20;  // bytes of differences at most

struct PlayerRewind {
  uint32_t interval = PLAYER_REWINDINTERVAL;
  uint32_t maxsnapshots = PLAYER_REWINDSNAPSHOTS;
  size_t budget = PLAYER_REWINDBUDGET;
  uint32_t frame = 0;                     // frames counted towards the next snapshot
  bool have = false;                      // the spans hold a snapshot
  bool atnewest = false;                  // the machine is exactly the newest snapshot
  // The newest snapshot: each span's bytes at spanat[span] in spans, or nowhere (kept as zero).
  std::vector<uint8_t> spans;
  std::vector<uint32_t> spanat;
  std::vector<uint32_t> blockkept;        // per block of neighbouring spans: how many are kept
  // Coded newest-to-older differences, oldest first: per changed span its number, the length of
  // its code and the code of its XOR.
  std::deque<std::vector<uint8_t>> diffs;
  size_t diffbytes = 0;                   // bytes held by diffs
  std::vector<uint8_t> host;              // the host's part of the image, as taken last
  std::vector<uint8_t> image;             // the whole image while stepping back; empty otherwise
  uint64_t spanscompared = 0;             // spans looked at by snapshots (benches)
  uint64_t spanschanged = 0;              // of those, the ones that had changed
};

extern PlayerRewind player_rewind;

// Empties the ring and frees its memory; takes the limits (0 keeps the default).
void player_rewindreset(uint32_t interval = 0, uint32_t maxsnapshots = 0, size_t budget = 0);
// Whether the frames take snapshots at all (on at start-up; a headless run turns it off unless it
// may rewind). Kept over resets.
void player_rewindenable(bool on);
bool player_rewindenabled();
// True when a key script (or a replayed session) holds the rewind key at some moment: a headless
// run takes snapshots only then.
bool player_rewindkeys(const std::vector<HeadlessKeyEvent> &events);
// Called once a frame while a program runs: every interval-th call takes a snapshot (none while
// rewind is off).
void player_rewindframe();
// Takes a snapshot of the machine now.
void player_rewindsnapshot();
// Puts the machine back one snapshot: first to the newest one, if the machine has run on since,
// then one older each call. Returns 1, or 0 when there is nothing older (the machine is unchanged).
int player_rewindstep();
// Snapshots the ring can go back to, the newest included.
uint32_t player_rewindcount();
// Bytes the ring holds (the newest snapshot's spans, differences and working buffers).
size_t player_rewindmemory();
