// File helpers shared by the settings and the player: the user's configuration folder, whole-file
// reads with a size limit (never waiting on a FIFO or a device), and writes through fileout_write
// (a temporary file in the same folder, flushed, then renamed over the old file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// $XDG_CONFIG_HOME/tellarix when that is an absolute path, else $HOME/.config/tellarix; empty when
// neither variable gives a folder.
std::string settings_folder();

// Reads the whole file. Returns 1 with the bytes, 0 with a one-line reason (absent is set when the
// file does not exist, which callers usually treat as "nothing saved yet").
int settings_readfile(const std::string &path, size_t maxsize, std::vector<uint8_t> *bytes,
                      bool *absent, std::string *why);

// Writes the bytes to path atomically, creating its folder as needed. Returns 1, or 0 with a
// one-line reason; on failure the file that was there before is left as it was.
int settings_writefile(const std::string &path, const void *data, size_t size, std::string *why);
