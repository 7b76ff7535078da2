// The machine as a value: its emulated fields written to and read from a flat image of tagged
// sections, checked, cleared and compared, every one of them through the field list chip8_visit.
#include "machine/chip8state.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

static_assert(std::endian::native == std::endian::little, "state images are little-endian");

namespace {

struct Clearer {
  void section(const char *) {}
  template <typename T>
  void field(const char *, T &value) {
    static_assert(std::is_trivially_copyable_v<T>);
    chip8_zerobytes(static_cast<void *>(&value), sizeof value);
  }
  template <typename T>
  void host(const char *, T &) {}
};

// Walks the fields of two records side by side by their offsets in the record.
struct Comparer {
  const Chip8Machine &a;
  const Chip8Machine &b;
  std::string first;
  void section(const char *) {}
  template <typename T>
  void field(const char *name, const T &value) {
    if (!first.empty()) return;
    const size_t at = reinterpret_cast<const char *>(&value) - reinterpret_cast<const char *>(&a);
    if (std::memcmp(reinterpret_cast<const char *>(&a) + at, reinterpret_cast<const char *>(&b) + at, sizeof value))
      first = name;
  }
  template <typename T>
  void host(const char *, const T &) {}
};

// Counts an image's bytes the way Chip8ImageWriter lays it out: a tag and a length a section,
// the fields as they are.
struct Sizer {
  size_t size = 0;
  void section(const char *) { size += 8; }
  template <typename T>
  void field(const char *, const T &value) {
    size += sizeof value;
  }
  template <typename T>
  void host(const char *, const T &) {}
};

bool in(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

}  // namespace

void chip8_saveimage(const Chip8Machine &m, std::vector<uint8_t> *image) {
  image->clear();
  image->reserve(chip8_imagesize());
  Chip8ImageWriter w{image};
  chip8_visit(w, m);
  w.end();
}

size_t chip8_imagesize() {
  // Counted without a scratch record and an image of a megabyte each.
  static const size_t size = [] {
    Sizer s;
    chip8_visit(s, static_cast<const Chip8Machine &>(chip8));
    return s.size;
  }();
  return size;
}

int chip8_loadimage(Chip8Machine &m, const uint8_t *image, size_t size, std::string *why) {
  Chip8ImageReader r;
  r.data = image;
  r.size = size;
  chip8_visit(r, m);
  r.end();
  if (!r.ok) *why = r.why;
  return r.ok ? 1 : 0;
}

std::string chip8_checkstate(const Chip8Machine &m) {
  const int32_t w = m.chip_screenwidth, h = m.chip_screenheight;
  if (!((w == 64 && h == 32) || (w == 128 && h == 64) || (w == 256 && h == 192)))
    return "display size " + std::to_string(w) + "x" + std::to_string(h);
  if (!in(m.chip_currentstack, 0, CHIP8_STACKSIZE) || (m.chip_currentstack & 1)) return "stack position";
  if (!in(m.chip_romsize, 0, CHIP8_MEMORYSIZE)) return "program size";
  if (!in(m.chip_charset, 0, 1) || !in(m.chip_exit, 0, 1) || !in(m.chip_extendedmode, 0, 1) ||
      !in(m.tellarix_enabled, 0, 1) || !in(m.nokey, 0, 1) || !in(m.chip_vblankwait, 0, 1) ||
      !in(m.chip_patternloaded, 0, 1))
    return "a switch that is neither 0 nor 1";
  for (uint8_t k : m.chip_keys)
    if (k > 1) return "keypad state";
  if (!in(m.chip_keypressed, 0, 16)) return "last key";
  if (!in(m.tellarix_sprw, 0, 256) || !in(m.tellarix_sprh, 0, 256)) return "sprite size";
  if (!in(m.tellarix_alpha, 0, 255) || !in(m.tellarix_blendmode, 0, 15) || !in(m.tellarix_collisioncolor, 0, 255))
    return "tellarix register";
  if (!in(m.chip_delaytimer, 0, 255) || !in(m.chip_soundtimer, 0, 255)) return "timer";
  if (!(m.framestep >= 0.0f && m.framestep <= 1.0e6f)) return "frame step";
  if (!(m.chip_timerphase >= 0.0 && m.chip_timerphase < 50.0) ||
      !(m.chip_timerlaststep >= 0.0f && m.chip_timerlaststep <= 1.0e6f))
    return "timer phase";
  if (!in(m.chip_planes, 0, 3)) return "plane selection";
  if (!in(m.chip_keywait, 0, 2) || m.chip_keywaitkey > 15) return "key wait";
  if (!in(m.chip_pitch, 0, 255)) return "pitch";
  const Chip8Profile &p = m.chip_profile;
  if (p.platform >= CHIP8_NUMPLATFORMS) return "platform";
  for (int k = 0; k < CHIP8_NUMQUIRKS; k++)
    if (chip8_getquirk(p, k) > CHIP8_QUIRK_LORES) return std::string("switch ") + chip8_switches[k].name;
  return std::string();
}

void chip8_zerobytes(void *p, size_t size) {
  auto *const begin = static_cast<uint8_t *>(p);
#if defined(__linux__)
  // Below this a plain clear is cheaper than the system call.
  constexpr size_t kLarge = 64 * 1024;
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  if (size >= kLarge && page > 0) {
    const uintptr_t from = (reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(begin) + size) & ~(page - 1);
    // The record lives in zero-initialised or heap memory: private anonymous pages, which read
    // as zeros once given back. The partial pages at both ends are cleared as they are.
    if (to > from && madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED) == 0) {
      std::memset(begin, 0, from - reinterpret_cast<uintptr_t>(begin));
      std::memset(reinterpret_cast<void *>(to), 0, reinterpret_cast<uintptr_t>(begin) + size - to);
      return;
    }
  }
#endif
  std::memset(begin, 0, size);
}

void chip8_clearstate(Chip8Machine &m) {
  Clearer c;
  chip8_visit(c, m);
}

std::string chip8_comparestate(const Chip8Machine &a, const Chip8Machine &b) {
  Comparer c{a, b, {}};
  chip8_visit(c, a);
  return c.first;
}
