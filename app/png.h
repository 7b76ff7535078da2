// Writes a frame as a PNG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// pixels: width x height of 0x00RRGGBB, top-down. Returns 1 with the PNG file's bytes in out, or 0.
int app_encodepng(const uint32_t *pixels, int width, int height, std::vector<uint8_t> *out);
// The same, written to path through fileout_write. Returns 1, or 0 with a reason in error.
int app_writepng(const std::string &path, const uint32_t *pixels, int width, int height,
                 std::string *error);
