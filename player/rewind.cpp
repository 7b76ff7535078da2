// The rewind ring. The state image's layout (the machine's field list, then the host's part) is
// cut once into spans: program memory in 256-byte pages, the tellarix picture in rows, the other
// display memories in 64-byte pieces, every other field whole, and the host's part as one span.
// A snapshot walks the spans, compares each with the newest snapshot's copy (or with zero when it
// has none) and codes only those that changed, so it costs a comparison of the image and a few
// hundred bytes of work for what a frame changed, instead of a copy, an XOR and a coding pass over
// the whole image. The oldest differences are dropped once there are more than maxsnapshots or
// they hold more than the budget, so memory stays bounded whatever the program does.
#include "player/rewind.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "emulator/chip8keys.h"
#include "machine/chip8state.h"
#include "player/rle.h"
#include "player/statefile.h"
#include "runtime/debug.h"

#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>
#endif

PlayerRewind player_rewind;

namespace {

constexpr uint32_t kNowhere = UINT32_MAX;  // a span that is all zero and not kept
constexpr size_t kPage = 256;              // program memory and tellarix rows
constexpr size_t kPiece = 64;              // other display memories and large tables

bool g_enabled = true;

struct Span {
  uint32_t image;  // offset in the image
  uint32_t from;   // offset in the machine record, or in the host's part
  uint32_t size;
  bool host;
};

// Spans that lie one after the other in one field, up to kBlock bytes: while none of them is kept
// (all were zero), one look tells whether they still are.
constexpr size_t kBlock = 16 * kPage;
struct Block {
  uint32_t first, count;  // spans
  uint32_t from, size;    // in the machine record
};

struct Layout {
  std::vector<Span> spans;
  std::vector<Block> blocks;
  std::vector<uint32_t> blockof;  // the block of each span
  // The section headers of the machine's part (tag and length), which no span covers.
  std::vector<std::pair<uint32_t, std::array<uint8_t, 8>>> headers;
  size_t imagesize = 0;
  size_t largest = 0;  // bytes of the largest span
};

// Walks the machine's field list as the state image lays it out.
struct SpanMaker {
  const char *base;
  Layout *layout;
  size_t pos = 0;
  void close() {
    if (layout->headers.empty()) return;
    auto &last = layout->headers.back();
    const uint32_t len = static_cast<uint32_t>(pos - last.first - 8);
    std::memcpy(last.second.data() + 4, &len, 4);
  }
  void section(const char *tag) {
    close();
    std::array<uint8_t, 8> header{};
    std::memcpy(header.data(), tag, 4);
    layout->headers.push_back({static_cast<uint32_t>(pos), header});
    pos += 8;
  }
  template <typename T>
  void field(const char *, const T &value) {
    const size_t from = reinterpret_cast<const char *>(&value) - base, size = sizeof value;
    const size_t piece = size > 4 * 1024 ? kPage : size > kPiece ? kPiece : size;
    for (size_t at = 0; at < size; at += piece)
      layout->spans.push_back({static_cast<uint32_t>(pos + at), static_cast<uint32_t>(from + at),
                               static_cast<uint32_t>(std::min(piece, size - at)), false});
    pos += size;
  }
  template <typename T>
  void host(const char *, const T &) {}
};

const Layout &layout() {
  static const Layout made = [] {
    Layout l;
    // Room for every span at once (program memory's pages and the tellarix rows are most of them,
    // the smaller fields' pieces a few hundred): grown by doubling instead, the table left its
    // earlier sizes as freed memory the process keeps.
    l.spans.reserve(sizeof(Chip8Machine) / kPage + 1024);
    l.blockof.reserve(l.spans.capacity());
    // Only the fields' places are read: the machine itself serves, no scratch copy of its MiB.
    SpanMaker maker{reinterpret_cast<const char *>(&chip8), &l};
    chip8_visit(maker, chip8);
    maker.close();
    const size_t machine = maker.pos;
    std::vector<uint8_t> host;
    player_captureextra(&host);
    l.imagesize = machine + host.size();
    l.spans.push_back({static_cast<uint32_t>(machine), 0, static_cast<uint32_t>(host.size()), true});
    for (const Span &s : l.spans) l.largest = std::max<size_t>(l.largest, s.size);
    for (uint32_t i = 0; i < l.spans.size(); ++i) {
      const Span &s = l.spans[i];
      Block *b = l.blocks.empty() ? nullptr : &l.blocks.back();
      const Span *prev = i > 0 ? &l.spans[i - 1] : nullptr;
      if (b != nullptr && !s.host && !prev->host && prev->from + prev->size == s.from &&
          prev->image + prev->size == s.image && b->size + s.size <= kBlock) {
        ++b->count;
        b->size += s.size;
      } else {
        l.blocks.push_back({i, 1, s.from, s.size});
      }
      l.blockof.push_back(static_cast<uint32_t>(l.blocks.size() - 1));
    }
    return l;
  }();
  return made;
}

// Whether n bytes are all zero: an OR over 8-byte words, which the compiler turns into wide
// vector code (the AVX2 form where the processor has it). Most of program memory is zero and is
// looked at this way at every snapshot.
using Lanes = uint64_t __attribute__((vector_size(32)));

template <int>
inline bool zero_words(const uint8_t *p, size_t n) {
  Lanes a{}, b{}, c{}, d{};
  size_t i = 0;
  for (; i + 128 <= n; i += 128) {  // 128 bytes a pass: four vector ORs and one loop test
    Lanes w, x, y, z;
    std::memcpy(&w, p + i, 32);
    std::memcpy(&x, p + i + 32, 32);
    std::memcpy(&y, p + i + 64, 32);
    std::memcpy(&z, p + i + 96, 32);
    a |= w;
    b |= x;
    c |= y;
    d |= z;
  }
  a |= b | c | d;
  uint64_t any = a[0] | a[1] | a[2] | a[3];
  for (; i < n; ++i) any |= p[i];
  return any == 0;
}
#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target("avx2")]] bool zero_avx2(const uint8_t *p, size_t n) { return zero_words<2>(p, n); }
#endif
bool zero_plain(const uint8_t *p, size_t n) { return zero_words<1>(p, n); }

bool all_zero(const uint8_t *p, size_t n) {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return zero_avx2(p, n);
#endif
  return zero_plain(p, n);
}

// The pages of the machine record that the system has given no memory. Program memory is handed
// back at every reset (chip8_zerobytes) and most of it is never written again; such a page of a
// private anonymous mapping reads as zeros, but on some kernels (this machine's among them) even
// reading it gives it a page of its own, so a snapshot that looked at all of program memory would
// make the whole MiB resident. The system's page map tells which pages have memory (present or
// swapped out) without touching them; only pages in anonymous mappings are trusted to be zero
// without it. Process facts, made once and refreshed at each snapshot, never reset.
struct RecordPages {
  bool made = false;
  int fd = -1;                     // /proc/self/pagemap, or -1: every page is looked at
  uintptr_t first = 0;             // address of the record's first page
  size_t pagesize = 0;
  std::vector<uint8_t> anonymous;  // per page: in a private anonymous mapping
  std::vector<uint64_t> entries;   // per page: its page-map entry at the last refresh
  bool fresh = false;              // entries hold this snapshot's state
};
RecordPages g_pages;

#if defined(__linux__)
void make_pages() {
  RecordPages &g = g_pages;
  g.made = true;
  const long pagesize = sysconf(_SC_PAGESIZE);
  if (pagesize <= 0) return;
  g.pagesize = static_cast<size_t>(pagesize);
  const auto from = reinterpret_cast<uintptr_t>(&chip8), to = from + sizeof chip8;
  g.first = from & ~(g.pagesize - 1);
  const size_t count = (to - g.first + g.pagesize - 1) / g.pagesize;
  g.anonymous.assign(count, 0);
  FILE *maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return;
  char line[512];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long lo = 0, hi = 0, offset = 0, inode = 0;
    char perms[8] = {}, device[32] = {}, name[256] = {};
    const int n = std::sscanf(line, "%lx-%lx %7s %lx %31s %lu %255s", &lo, &hi, perms, &offset, device, &inode, name);
    if (n < 6 || perms[3] != 'p' || inode != 0 || (n == 7 && std::strcmp(name, "[heap]") != 0)) continue;
    for (size_t k = 0; k < count; ++k) {
      const uintptr_t page = g.first + k * g.pagesize;
      if (page >= lo && page + g.pagesize <= hi) g.anonymous[k] = 1;
    }
  }
  std::fclose(maps);
  g.fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  g.entries.assign(count, 0);
}

// Reads the record's page-map entries once for this snapshot.
void refresh_pages() {
  RecordPages &g = g_pages;
  if (!g.made) make_pages();
  g.fresh = false;
  if (g.fd < 0 || g.entries.empty()) return;
  const size_t bytes = g.entries.size() * sizeof(uint64_t);
  const off_t at = static_cast<off_t>(g.first / g.pagesize * sizeof(uint64_t));
  g.fresh = pread(g.fd, g.entries.data(), bytes, at) == static_cast<ssize_t>(bytes);
}
#else
void refresh_pages() {}
#endif

// True when the n bytes at p (in the machine record) lie only in pages the system has given no
// memory, which read as zeros: known without reading them.
bool unbacked(const uint8_t *p, size_t n) {
  const RecordPages &g = g_pages;
  if (!g.fresh || n == 0) return false;
  const auto at = reinterpret_cast<uintptr_t>(p);
  if (at < g.first) return false;
  const size_t firstpage = (at - g.first) / g.pagesize, lastpage = (at + n - 1 - g.first) / g.pagesize;
  if (lastpage >= g.entries.size()) return false;
  constexpr uint64_t kPresent = 1ull << 63, kSwapped = 1ull << 62;
  for (size_t k = firstpage; k <= lastpage; ++k)
    if (!g.anonymous[k] || (g.entries[k] & (kPresent | kSwapped)) != 0) return false;
  return true;
}

// Whether n bytes of the machine record at p are all zero, reading only the pages the system has
// given memory (a read of one of the others would give it some).
bool record_zero(const uint8_t *p, size_t n) {
  const RecordPages &g = g_pages;
  if (!g.fresh) return all_zero(p, n);
  while (n > 0) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    const size_t piece = std::min(n, g.pagesize - at % g.pagesize);  // up to the page's end
    if (!unbacked(p, piece) && !all_zero(p, piece)) return false;
    p += piece;
    n -= piece;
  }
  return true;
}

void put_u32(std::vector<uint8_t> &out, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
  out.insert(out.end(), b, b + 4);
}

uint32_t get_u32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void drop_oldest() {
  PlayerRewind &r = player_rewind;
  while (!r.diffs.empty() && (r.diffs.size() + 1 > r.maxsnapshots || r.diffbytes > r.budget)) {
    r.diffbytes -= r.diffs.front().capacity();
    r.diffs.pop_front();
  }
}

// Undoes one coded difference on the kept spans. False when it is damaged.
bool undo(const std::vector<uint8_t> &diff) {
  PlayerRewind &r = player_rewind;
  const Layout &l = layout();
  size_t pos = 0;
  while (pos < diff.size()) {
    if (diff.size() - pos < 8) return false;
    const uint32_t span = get_u32(diff.data() + pos), codesize = get_u32(diff.data() + pos + 4);
    pos += 8;
    if (span >= l.spans.size() || codesize > diff.size() - pos) return false;
    const size_t size = l.spans[span].size;
    if (r.spanat[span] == kNowhere) {
      r.spanat[span] = static_cast<uint32_t>(r.spans.size());
      r.spans.resize(r.spans.size() + size, 0);
      ++r.blockkept[l.blockof[span]];
    }
    if (!player_rledecode(diff.data() + pos, codesize, r.spans.data() + r.spanat[span], size, true)) return false;
    pos += codesize;
  }
  return true;
}

// The newest snapshot as a whole image, in player_rewind.image.
void build_image() {
  PlayerRewind &r = player_rewind;
  const Layout &l = layout();
  r.image.assign(l.imagesize, 0);
  for (const auto &h : l.headers) std::memcpy(r.image.data() + h.first, h.second.data(), 8);
  for (size_t i = 0; i < l.spans.size(); ++i)
    if (r.spanat[i] != kNowhere)
      std::memcpy(r.image.data() + l.spans[i].image, r.spans.data() + r.spanat[i], l.spans[i].size);
}

}  // namespace

void player_rewindreset(uint32_t interval, uint32_t maxsnapshots, size_t budget) {
  player_rewind = PlayerRewind{};
  if (interval) player_rewind.interval = interval;
  if (maxsnapshots) player_rewind.maxsnapshots = maxsnapshots;
  if (budget) player_rewind.budget = budget;
}

void player_rewindenable(bool on) { g_enabled = on; }
bool player_rewindenabled() { return g_enabled; }

bool player_rewindkeys(const std::vector<HeadlessKeyEvent> &events) {
  for (const HeadlessKeyEvent &e : events)
    if (e.down && e.vk == CHIP8_VK_TAB) return true;
  return false;
}

void player_rewindframe() {
  PlayerRewind &r = player_rewind;
  r.atnewest = false;  // a frame ran since
  if (!r.image.empty()) r.image = std::vector<uint8_t>();  // stepping back is over
  if (!g_enabled) return;
  if (++r.frame < r.interval) return;
  r.frame = 0;
  player_rewindsnapshot();
}

void player_rewindsnapshot() {
  PlayerRewind &r = player_rewind;
  const Layout &l = layout();
  player_captureextra(&r.host);
  if (r.host.size() != l.spans.back().size) {
    _dbg_printf("rewind: the host's part of the image is not this version's size\n");
    return;
  }
  if (!r.have) {
    r.spans.clear();
    r.spanat.assign(l.spans.size(), kNowhere);
    r.blockkept.assign(l.blocks.size(), 0);
  }
  const auto *machine = reinterpret_cast<const uint8_t *>(&chip8);
  if (r.blockkept.size() != l.blocks.size()) r.blockkept.assign(l.blocks.size(), 0);
  refresh_pages();
  std::vector<uint8_t> diff;
  uint8_t change[4 * 1024];
  for (size_t i = 0; i < l.spans.size(); ++i) {
    const uint32_t b = l.blockof[i];
    const Block &block = l.blocks[b];
    if (i == block.first && block.count > 1 && r.blockkept[b] == 0 && record_zero(machine + block.from, block.size)) {
      i += block.count - 1;  // none kept, all still zero
      continue;
    }
    const Span &s = l.spans[i];
    const uint8_t *now = s.host ? r.host.data() : machine + s.from;
    uint32_t at = r.spanat[i];
    if (at == kNowhere ? (s.host ? all_zero(now, s.size) : record_zero(now, s.size))
                       : std::memcmp(r.spans.data() + at, now, s.size) == 0)
      continue;
    ++r.spanschanged;
    if (r.have) {
      // What undoes the change: the XOR of the kept bytes and today's.
      uint8_t *x = s.size <= sizeof change ? change : nullptr;
      std::vector<uint8_t> big;
      if (x == nullptr) {
        big.resize(s.size);
        x = big.data();
      }
      if (at == kNowhere)
        std::memcpy(x, now, s.size);
      else
        for (size_t k = 0; k < s.size; ++k) x[k] = r.spans[at + k] ^ now[k];
      put_u32(diff, static_cast<uint32_t>(i));
      const size_t sizeat = diff.size();
      put_u32(diff, 0);
      player_rleencode(x, s.size, &diff);
      const uint32_t codesize = static_cast<uint32_t>(diff.size() - sizeat - 4);
      std::memcpy(diff.data() + sizeat, &codesize, 4);
    }
    if (at == kNowhere) {
      at = static_cast<uint32_t>(r.spans.size());
      r.spans.resize(r.spans.size() + s.size);
      r.spanat[i] = at;
      ++r.blockkept[b];
    }
    std::memcpy(r.spans.data() + at, now, s.size);
  }
  r.spanscompared += l.spans.size();
  if (r.have) {
    diff.shrink_to_fit();
    r.diffbytes += diff.capacity();
    r.diffs.push_back(std::move(diff));
  }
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
    // The coded difference turns the newest snapshot into the one before it.
    if (!undo(r.diffs.back())) {
      _dbg_printf("rewind: a snapshot difference is damaged; the ring is emptied\n");
      player_rewindreset(r.interval, r.maxsnapshots, r.budget);
      return 0;
    }
    r.diffbytes -= r.diffs.back().capacity();
    r.diffs.pop_back();
  }
  build_image();
  std::string why;
  if (!player_apply(r.image.data(), r.image.size(), &why)) {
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
  return r.diffbytes + r.spans.capacity() + (r.spanat.capacity() + r.blockkept.capacity()) * sizeof(uint32_t) +
         r.host.capacity() + r.image.capacity();
}
