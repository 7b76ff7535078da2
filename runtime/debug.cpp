// The debug print and the fatal reports. Everything goes to standard output, one formatted
// print per call, so lines from different threads never interleave inside a line.
#include "runtime/debug.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void _dbg_init() {}
void _dbg_shutdown() {}

void _dbg_printf(const char *format, ...) {
  char line[2048];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  if (static_cast<size_t>(n) >= sizeof line) {
    // Longer than the line buffer: format again straight to the stream.
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
  } else {
    std::fputs(line, stdout);
  }
  std::fflush(stdout);
}

void _dbg_assert(const char *file, int line, const char *expression) {
  _dbg_printf("%s(%d): assertion failed: %s\n", file, line, expression);
  std::exit(1);
}

void error(const char *message) {
  _dbg_printf("Error: %s\n", message);
  std::exit(1);
}
