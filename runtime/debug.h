// Diagnostics: the debug print every message of the system goes through, and the fatal reports.
#pragma once

void _dbg_init();
void _dbg_shutdown();

// Formats and writes the text to standard output in one print.
void _dbg_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Prints "<file>(<line>): assertion failed: <expression>" and ends the process with status 1.
[[noreturn]] void _dbg_assert(const char *file, int line, const char *expression);

// Prints "Error: <message>" and ends the process with status 1.
[[noreturn]] void error(const char *message);

// Checks a condition the code relies on; a failure is reported with this source line.
#define ZVL_ASSERT(expr) ((expr) ? (void)0 : _dbg_assert(__FILE__, __LINE__, #expr))
