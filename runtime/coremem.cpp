// Accounting allocator over the C heap. The usable size the heap reports for a block (which may
// exceed the request) is what the counters hold, so freeing returns exactly what was added.
#include "runtime/coremem.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "runtime/debug.h"

std::atomic<uint32_t> g_mem_in_use{0};
std::atomic<uint32_t> g_mem_in_use_peak{0};

void *_wrap_malloc(size_t size) { return std::malloc(size); }

void *_wrap_malloc_dbg(size_t size, const char *file, int line) {
  void *ptr = std::malloc(size);
  if (ptr == nullptr) {
    _dbg_printf("%s(%d): wrap_malloc(%d) failed!\n", file, line, static_cast<int>(size));
    return nullptr;
  }
  // fetch_add returns the total before the add, so the block's usable size is added again to get
  // the new total; for example, 100 in use plus a 24-byte block gives 124.
  uint32_t now = g_mem_in_use.fetch_add(static_cast<uint32_t>(malloc_usable_size(ptr))) +
                 static_cast<uint32_t>(malloc_usable_size(ptr));
  uint32_t peak = g_mem_in_use_peak.load();
  // On failure compare_exchange_weak reloads peak with the current value, so the loop ends once
  // the store succeeds or another thread has already recorded a peak at least as high.
  while (now > peak && !g_mem_in_use_peak.compare_exchange_weak(peak, now)) {
  }
  return ptr;
}

void _wrap_free(void *ptr) { std::free(ptr); }

void _wrap_free_dbg(void *ptr, const char *file, int line) {
  // A null pointer is reported and the counter is left unchanged.
  if (ptr == nullptr) {
    _dbg_printf("%s(%d): wrap_free() tried to free a NULL pointer!\n", file, line);
    return;
  }
  // This subtracts the same usable size the allocation added.
  g_mem_in_use.fetch_sub(static_cast<uint32_t>(malloc_usable_size(ptr)));
  std::free(ptr);
}

// These variants forward to the general heap functions, so they share its counters.
void *_wrap_malloc_iwram(size_t size) { return _wrap_malloc(size); }
void *_wrap_malloc_iwram_dbg(size_t size, const char *file, int line) {
  return _wrap_malloc_dbg(size, file, line);
}
void _wrap_free_iwram(void *ptr) { _wrap_free(ptr); }
void _wrap_free_iwram_dbg(void *ptr, const char *file, int line) { _wrap_free_dbg(ptr, file, line); }

void wrap_showusage() {
  _dbg_printf("memory usage: %d (peak: %d)\n", static_cast<int>(g_mem_in_use.load()),
              static_cast<int>(g_mem_in_use_peak.load()));
}

void wrap_resetusage() {
  g_mem_in_use = 0;
  g_mem_in_use_peak = 0;
}

void wrap_memcpy(void *dst, const void *src, size_t count) {
  auto *d = static_cast<uint8_t *>(dst);
  auto *s = static_cast<const uint8_t *>(src);
  // Copying four bytes through memcpy needs no alignment; with count 7 there is one word copy,
  // then three single bytes.
  while (count > 3) {
    std::memcpy(d, s, 4);
    d += 4;
    s += 4;
    count -= 4;
  }
  while (count > 0) {
    *d++ = *s++;
    --count;
  }
}

void wrap_memcpy16(void *dst, const void *src, size_t count) { std::memcpy(dst, src, count * 2); }
void wrap_memcpy32(void *dst, const void *src, size_t count) { std::memcpy(dst, src, count * 4); }

void wrap_memset(void *dst, int value, size_t count) {
  auto *d = static_cast<uint8_t *>(dst);
  const uint8_t b = static_cast<uint8_t>(value);
  // Multiplying spreads the byte over all four bytes of the word, for example 0xAB becomes
  // 0xABABABAB.
  const uint32_t word = 0x01010101u * b;
  while (count > 3) {
    std::memcpy(d, &word, 4);
    d += 4;
    count -= 4;
  }
  while (count > 0) {
    *d++ = b;
    --count;
  }
}

void wrap_memclr(void *dst, size_t count) { wrap_memset(dst, 0, count); }
