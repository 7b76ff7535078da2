// The accounting allocator and the memory copy and fill helpers.
//
// Every allocation of the library goes through wrap_malloc / wrap_free, which pass the caller's
// source file and line so that a report names the allocating line. g_mem_in_use holds the usable
// size of all blocks held now, g_mem_in_use_peak the highest value it has reached.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

extern std::atomic<uint32_t> g_mem_in_use;
extern std::atomic<uint32_t> g_mem_in_use_peak;

void *_wrap_malloc(size_t size);
void *_wrap_malloc_dbg(size_t size, const char *file, int line);
void _wrap_free(void *ptr);
void _wrap_free_dbg(void *ptr, const char *file, int line);

void *_wrap_malloc_iwram(size_t size);
void *_wrap_malloc_iwram_dbg(size_t size, const char *file, int line);
void _wrap_free_iwram(void *ptr);
void _wrap_free_iwram_dbg(void *ptr, const char *file, int line);

// Prints "memory usage: <in use> (peak: <peak>)".
void wrap_showusage();

// Puts both counters back to 0 (tests only).
void wrap_resetusage();

#define wrap_malloc(size) _wrap_malloc_dbg((size), __FILE__, __LINE__)
#define wrap_free(ptr) _wrap_free_dbg((ptr), __FILE__, __LINE__)

// Copies forward, four bytes at a time while more than three remain, then byte by byte.
// The areas must not overlap.
void wrap_memcpy(void *dst, const void *src, size_t count);
void wrap_memcpy16(void *dst, const void *src, size_t count);  // count 16-bit units
void wrap_memcpy32(void *dst, const void *src, size_t count);  // count 32-bit units
// Fills with the byte value, four bytes at a time while more than three remain.
void wrap_memset(void *dst, int value, size_t count);
void wrap_memclr(void *dst, size_t count);
