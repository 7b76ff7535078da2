// The rewind ring. Each snapshot costs one capture of the machine image, one XOR against the
// previous image and one run-length pass over the result; the newest image is swapped, not
// copied. The oldest differences are dropped once there are more than maxsnapshots or they hold
// more than the budget, so memory stays bounded whatever the program does.
#include "player/rewind.h"

#include <cstring>
#include <string>
#include <utility>

#include "player/rle.h"
#include "player/statefile.h"
#include "runtime/debug.h"

PlayerRewind player_rewind;

namespace {

void drop_oldest() {
  PlayerRewind &r = player_rewind;
  while (!r.diffs.empty() && (r.diffs.size() + 1 > r.maxsnapshots || r.diffbytes > r.budget)) {
    r.diffbytes -= r.diffs.front().capacity();
    r.diffs.pop_front();
  }
}

}  // namespace

void player_rewindreset(uint32_t interval, uint32_t maxsnapshots, size_t budget) {
  player_rewind = PlayerRewind{};
  if (interval) player_rewind.interval = interval;
  if (maxsnapshots) player_rewind.maxsnapshots = maxsnapshots;
  if (budget) player_rewind.budget = budget;
}

void player_rewindframe() {
  PlayerRewind &r = player_rewind;
  r.atnewest = false;  // a frame ran since
  if (++r.frame < r.interval) return;
  r.frame = 0;
  player_rewindsnapshot();
}

void player_rewindsnapshot() {
  PlayerRewind &r = player_rewind;
  player_capture(&r.scratch);
  if (r.have && r.scratch.size() == r.newest.size()) {
    // newest ^= new turns newest into the difference; code it, then keep the new image whole.
    uint8_t *d = r.newest.data();
    const uint8_t *s = r.scratch.data();
    const size_t n = r.newest.size();
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t a, b;
      std::memcpy(&a, d + i, 8);
      std::memcpy(&b, s + i, 8);
      a ^= b;
      std::memcpy(d + i, &a, 8);
    }
    for (; i < n; ++i) d[i] ^= s[i];
    std::vector<uint8_t> coded;
    player_rleencode(d, n, &coded);
    coded.shrink_to_fit();
    r.diffbytes += coded.capacity();
    r.diffs.push_back(std::move(coded));
  } else {
    r.diffs.clear();
    r.diffbytes = 0;
  }
  std::swap(r.newest, r.scratch);
  r.have = true;
  r.atnewest = true;
  r.frame = 0;
  drop_oldest();
}

int player_rewindstep() {
  PlayerRewind &r = player_rewind;
  if (!r.have) return 0;
  if (r.atnewest) {
    if (r.diffs.empty()) return 0;
    // The coded difference turns the newest image into the one before it.
    if (!player_rledecode(r.diffs.back().data(), r.diffs.back().size(), r.newest.data(), r.newest.size(), true)) {
      _dbg_printf("rewind: a snapshot difference is damaged; the ring is emptied\n");
      player_rewindreset(r.interval, r.maxsnapshots, r.budget);
      return 0;
    }
    r.diffbytes -= r.diffs.back().capacity();
    r.diffs.pop_back();
  }
  std::string why;
  if (!player_apply(r.newest.data(), r.newest.size(), &why)) {
    _dbg_printf("rewind: snapshot refused (%s); the ring is emptied\n", why.c_str());
    player_rewindreset(r.interval, r.maxsnapshots, r.budget);
    return 0;
  }
  r.atnewest = true;
  r.frame = 0;
  return 1;
}

uint32_t player_rewindcount() {
  const PlayerRewind &r = player_rewind;
  return r.have ? static_cast<uint32_t>(r.diffs.size()) + 1 : 0;
}

size_t player_rewindmemory() {
  const PlayerRewind &r = player_rewind;
  return r.diffbytes + r.newest.capacity() + r.scratch.capacity();
}
