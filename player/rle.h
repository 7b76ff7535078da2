// Run-length coding for machine images: a stream of tokens, each a LEB128 number n followed by
// either n/2 literal bytes (n even) or one byte repeated n/2 times (n odd). Long runs of one byte,
// which is what unused memory and the difference of two nearby snapshots mostly are, cost a few
// bytes each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Appends the coded form of data to out.
void player_rleencode(const uint8_t *data, size_t size, std::vector<uint8_t> *out);

// Decodes into exactly size bytes at out. Returns 1, or 0 when the code is damaged, runs past
// size or ends early. With xor set the decoded bytes are XORed into out instead of written (runs
// of zero are then skipped), which undoes a difference in place.
int player_rledecode(const uint8_t *code, size_t codesize, uint8_t *out, size_t size, bool xor_into);

// CRC-32 (the zlib/PNG polynomial) of the bytes, continuing from crc (0 to start).
uint32_t player_crc32(uint32_t crc, const uint8_t *data, size_t size);
