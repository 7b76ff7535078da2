// The program database: SHA-1 of a program's bytes (through libmd) and a binary search over
// the generated table, which is sorted by SHA-1. No state: the table is constant.
#include "programdb/programdb.h"

#include <sha1.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

const ProgramDbEntry programdb_table[] = {
#include "programdb/programdb_table.inc"
};

int hexdigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void programdb_sha1(const uint8_t *data, size_t size, uint8_t out[20]) {
  SHA1_CTX ctx;
  SHA1Init(&ctx);
  if (size > 0) SHA1Update(&ctx, data, size);
  SHA1Final(out, &ctx);
}

void programdb_sha1hex(const uint8_t sha1[20], char out[41]) {
  static const char digits[] = "0123456789abcdef";
  for (int i = 0; i < 20; i++) {
    out[2 * i] = digits[sha1[i] >> 4];
    out[2 * i + 1] = digits[sha1[i] & 15];
  }
  out[40] = '\0';
}

const ProgramDbEntry *programdb_find(const uint8_t sha1[20]) {
  const ProgramDbEntry *first = std::begin(programdb_table);
  const ProgramDbEntry *last = std::end(programdb_table);
  const ProgramDbEntry *it = std::lower_bound(
      first, last, sha1,
      [](const ProgramDbEntry &e, const uint8_t *key) { return std::memcmp(e.sha1, key, 20) < 0; });
  if (it == last || std::memcmp(it->sha1, sha1, 20) != 0) return nullptr;
  return it;
}

const ProgramDbEntry *programdb_findhex(const char *sha1hex) {
  if (sha1hex == nullptr) return nullptr;
  uint8_t sha1[20];
  for (int i = 0; i < 20; i++) {
    // The first digit being NUL stops before the second is read.
    const int hi = hexdigit(sha1hex[2 * i]);
    if (hi < 0) return nullptr;
    const int lo = hexdigit(sha1hex[2 * i + 1]);
    if (lo < 0) return nullptr;
    sha1[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  if (sha1hex[40] != '\0') return nullptr;
  return programdb_find(sha1);
}

size_t programdb_count() { return std::size(programdb_table); }

const ProgramDbEntry *programdb_entry(size_t index) {
  return index < std::size(programdb_table) ? &programdb_table[index] : nullptr;
}
