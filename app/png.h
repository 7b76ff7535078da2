// Writes a frame as a PNG file.
#pragma once

#include <cstdint>
#include <string>

// pixels: width x height of 0x00RRGGBB, top-down. Returns 1 on success, 0 with a reason in error.
int app_writepng(const std::string &path, const uint32_t *pixels, int width, int height,
                 std::string *error);
