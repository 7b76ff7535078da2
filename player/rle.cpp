// Run-length coding and CRC-32 for state files and rewind snapshots. The encoder skips runs of
// zero eight bytes at a time, because a difference of two snapshots is nearly all zero and the
// rewind ring encodes one every few frames.
#include "player/rle.h"

#include <cstring>

namespace {

constexpr size_t kMinRun = 4;  // shorter runs go into the literal around them

void put_number(uint64_t n, std::vector<uint8_t> *out) {
  while (n >= 0x80) {
    out->push_back(static_cast<uint8_t>(n | 0x80));
    n >>= 7;
  }
  out->push_back(static_cast<uint8_t>(n));
}

void put_literal(const uint8_t *data, size_t size, std::vector<uint8_t> *out) {
  if (size == 0) return;
  put_number(static_cast<uint64_t>(size) << 1, out);
  out->insert(out->end(), data, data + size);
}

// End of the run of data[i]'s byte that starts at i.
size_t run_end(const uint8_t *data, size_t size, size_t i) {
  const uint8_t b = data[i];
  size_t j = i + 1;
  if (b == 0) {
    while (j + 8 <= size) {
      uint64_t word;
      std::memcpy(&word, data + j, 8);
      if (word != 0) break;
      j += 8;
    }
  }
  while (j < size && data[j] == b) ++j;
  return j;
}

}  // namespace

void player_rleencode(const uint8_t *data, size_t size, std::vector<uint8_t> *out) {
  size_t literal = 0, i = 0;
  while (i < size) {
    const size_t j = run_end(data, size, i);
    if (j - i >= kMinRun) {
      put_literal(data + literal, i - literal, out);
      put_number((static_cast<uint64_t>(j - i) << 1) | 1, out);
      out->push_back(data[i]);
      literal = j;
    }
    i = j;
  }
  put_literal(data + literal, size - literal, out);
}

int player_rledecode(const uint8_t *code, size_t codesize, uint8_t *out, size_t size, bool xor_into) {
  size_t at = 0, pos = 0;
  while (pos < codesize) {
    uint64_t n = 0;
    int shift = 0;
    for (;;) {
      if (pos == codesize || shift > 56) return 0;
      const uint8_t b = code[pos++];
      n |= static_cast<uint64_t>(b & 0x7F) << shift;
      shift += 7;
      if ((b & 0x80) == 0) break;
    }
    const uint64_t count = n >> 1;
    if (count == 0 || count > size - at) return 0;
    if (n & 1) {
      if (pos == codesize) return 0;
      const uint8_t b = code[pos++];
      if (!xor_into)
        std::memset(out + at, b, count);
      else if (b != 0)
        for (uint64_t k = 0; k < count; ++k) out[at + k] ^= b;
    } else {
      if (count > codesize - pos) return 0;
      if (!xor_into)
        std::memcpy(out + at, code + pos, count);
      else
        for (uint64_t k = 0; k < count; ++k) out[at + k] ^= code[pos + k];
      pos += count;
    }
    at += count;
  }
  return at == size ? 1 : 0;
}

uint32_t player_crc32(uint32_t crc, const uint8_t *data, size_t size) {
  static const auto table = [] {
    struct Table {
      uint32_t v[256];
    } t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t.v[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table.v[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}
