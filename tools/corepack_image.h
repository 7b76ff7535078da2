// Building resource images ("CORE"): the packer's core, kept apart from its command line so that
// the tests can pack and read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CorepackItem {
  std::string name;           // name in the image: lower case, "/" between levels
  std::vector<uint8_t> data;  // the file's bytes
};

// The stored form of a name: lowered, "\" turned into "/", leading "/" and "./" dropped.
std::string corepack_storedname(const std::string &name);

// Adds every regular file under dir (at any depth) with its path relative to dir as the name.
bool corepack_adddirectory(const std::string &dir, std::vector<CorepackItem> &items,
                           std::string &error);

// Lays out the image for the items, sorted by their stored names. Positions count from the first
// byte of the host file, which holds `base` bytes before the image (0 for a stand-alone image).
// Fails on an empty or repeated name or an image too large for 32-bit positions.
bool corepack_build(std::vector<CorepackItem> items, uint32_t base, std::vector<uint8_t> &out,
                    std::string &error);
