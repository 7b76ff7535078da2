// Writing files so that nothing is lost and nothing lands where it should not. Every file the
// emulator writes (state dumps, screenshots, audio, recordings, save states, the settings) goes
// through fileout_write, which decides by what the path names:
//
//   a new path or a regular file   written to a temporary file in the same folder, flushed to the
//                                  disk and renamed over the path, so the old file stays whole
//                                  until the new one is;
//   a symbolic link                followed (to the end of a chain), and its target written as
//                                  above; a dangling link gets its target created;
//   a character device, FIFO or    opened without blocking and written in place when that works
//   socket                         at once (/dev/null, a FIFO someone reads); otherwise refused;
//   /dev/stdout, /dev/fd/N,        written through the process's own descriptor N, after what
//   /proc/self/fd/N                is buffered for it;
//   anything else                  (a folder, a block device) refused.
//
// Temporary files are named ".<name>.tellarix-tmp-XXXXXX" beside the target; one left behind by
// a process that was killed while writing is removed by fileout_cleanup.
#pragma once

#include <cstddef>
#include <string>

// Writes size bytes to path as described above. Returns 1, or 0 with a one-line reason in why;
// on failure what the path named before is left as it was.
int fileout_write(const std::string &path, const void *data, size_t size, std::string *why);

// Whether path can be an output at all, without writing or opening anything: 1, or 0 with a
// one-line reason (an empty name, a folder, a block device, a folder that does not exist or
// cannot be written in).
int fileout_check(const std::string &path, std::string *why);

// Whether name (a file name without folder) is one of our temporary files.
bool fileout_istemp(const std::string &name);

// Removes our temporary files in folder that are older than max_age_seconds (a younger one may
// belong to a writer at work). Returns how many were removed.
int fileout_cleanup(const std::string &folder, long max_age_seconds = 60);

// Test hook: TELLARIX_FILEOUT_STOP=temp stops the process (SIGKILL) right after a temporary file
// is made, TELLARIX_FILEOUT_STOP=rename after it is written and flushed, before the rename. The
// tests use it to check what a writer killed at those points leaves behind.
