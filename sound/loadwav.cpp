// WAV files. The reader takes the whole file into memory and reads the canonical 44-byte header at
// its fixed offsets (no chunk list is walked) through a bounded cursor; the stated data size is
// checked against the file before anything is allocated. The writer stores a record with that same
// header. Files come and go through the file layer, so a sound may be a loose file or a member of
// the resource image.
#include "sound/loadwav.h"

#include "corefile/corefile.h"
#include "runtime/coremem.h"
#include "runtime/debug.h"

namespace {

constexpr size_t kHeaderSize = 44;

// Reads little-endian values out of the file in memory. Reads past the end give 0 and set the
// sticky overrun flag.
struct WavCursor {
  const uint8_t *bytes;
  size_t size;
  size_t pos;
  bool overrun;
};

WavCursor cursor_make(const uint8_t *bytes, size_t size) { return {bytes, size, 0, false}; }

void cursor_seek(WavCursor &c, size_t pos) { c.pos = pos; }

uint8_t cursor_u8(WavCursor &c) {
  if (c.pos >= c.size) {
    c.overrun = true;
    return 0;
  }
  return c.bytes[c.pos++];
}

uint16_t cursor_u16(WavCursor &c) {
  const uint16_t lo = cursor_u8(c);
  return static_cast<uint16_t>(lo | (cursor_u8(c) << 8));
}

uint32_t cursor_u32(WavCursor &c) {
  const uint32_t lo = cursor_u16(c);
  return lo | (static_cast<uint32_t>(cursor_u16(c)) << 16);
}

// Whether the n bytes at pos read as the text (n at most 4).
bool cursor_tag(WavCursor &c, size_t pos, const char *text, size_t n) {
  cursor_seek(c, pos);
  bool same = true;
  for (size_t i = 0; i < n; ++i)
    if (cursor_u8(c) != static_cast<uint8_t>(text[i])) same = false;
  return same;
}

void put_u16(uint8_t *p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

void put_u32(uint8_t *p, uint32_t value) {
  put_u16(p, value);
  put_u16(p + 2, value >> 16);
}

void put_tag(uint8_t *p, const char *text) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(text[i]);
}

}  // namespace

int Soundsystem_ParseWAV(const uint8_t *bytes, size_t size, Sound *sound) {
  WavCursor c = cursor_make(bytes, size);
  // Either magic is enough: "RIFF" at 0, or "WAVE" at 8.
  if (!cursor_tag(c, 0, "RIFF", 4) && !cursor_tag(c, 8, "WAVE", 4)) {
    _dbg_printf("No WAV file");
    return 0;
  }
  if (size < kHeaderSize) {
    _dbg_printf("WAV file too short: %u bytes\n", static_cast<unsigned>(size));
    return 0;
  }
  if (!cursor_tag(c, 12, "fmt", 3)) return 0;

  cursor_seek(c, 20);
  const uint16_t format = cursor_u16(c);
  const uint16_t channels = cursor_u16(c);
  const uint32_t frequency = cursor_u32(c);
  cursor_seek(c, 34);
  const uint16_t bits = cursor_u16(c);
  const bool has_data = cursor_tag(c, 36, "data", 4);
  cursor_seek(c, 40);
  const uint32_t datasize = cursor_u32(c);
  if (c.overrun) return 0;  // cannot happen past the length check; kept as the cursor's contract

  if (format != 1 || !has_data) {
    // The header's format is kept in the record even though no samples are read.
    Soundsystem_Lock();
    sound->channels = channels;
    sound->frequency = frequency;
    sound->bits = bits;
    Soundsystem_Unlock();
    if (format != 1) _dbg_printf("Not PCM signed");
    return 0;
  }
  // The sample count divides by whole bytes per sample; other widths cannot be played safely.
  if (bits == 0 || bits % 8 != 0) {
    _dbg_printf("WAV sample width %d not supported\n", bits);
    return 0;
  }
  if (datasize > size - kHeaderSize) {
    _dbg_printf("WAV data size %u reaches past the end of the file (%u bytes)\n",
                static_cast<unsigned>(datasize), static_cast<unsigned>(size));
    return 0;
  }
  auto *data = static_cast<uint8_t *>(wrap_malloc(datasize));
  if (data == nullptr) return 0;  // the allocator has reported it
  wrap_memcpy(data, bytes + kHeaderSize, datasize);

  Soundsystem_Lock();
  sound->channels = channels;
  sound->frequency = frequency;
  sound->bits = bits;
  sound->size = datasize;
  sound->data = data;
  sound->block = data;
  sound->length = datasize / (bits / 8u);
  Soundsystem_Unlock();
  return 1;
}

int Soundsystem_LoadWAV(const char *filename, Sound *sound) {
  COREFILE file;
  if (!corefile_open(filename, &file, 0)) return 0;
  const size_t size = file.size > 0 ? static_cast<size_t>(file.size) : 0;
  uint8_t *bytes = nullptr;
  if (size != 0) {
    bytes = static_cast<uint8_t *>(wrap_malloc(size));
    if (bytes == nullptr) {
      corefile_close(&file);
      return 0;
    }
    // A file that shrank since it was opened reads as zeros, not as old heap contents.
    wrap_memclr(bytes, size);
    corefile_read(bytes, 1, static_cast<int>(size), &file);
  }
  corefile_close(&file);
  const int result = Soundsystem_ParseWAV(bytes, size, sound);
  if (bytes != nullptr) wrap_free(bytes);
  return result;
}

int Soundsystem_SaveWAV(const char *filename, Sound *sound) {
  Soundsystem_Lock();
  const uint32_t size = sound->size;
  auto *buffer = static_cast<uint8_t *>(wrap_malloc(static_cast<size_t>(size) + kHeaderSize));
  if (buffer == nullptr) {
    Soundsystem_Unlock();
    return 0;
  }
  const uint32_t channels = sound->channels;
  const uint32_t bits = sound->bits;
  // Both size fields describe the data actually written (`size` bytes), so the file reads back
  // whole whatever `length` counts (a stereo stream's length counts frames).
  put_tag(buffer + 0, "RIFF");
  put_u32(buffer + 4, size + 36);
  put_tag(buffer + 8, "WAVE");
  put_tag(buffer + 12, "fmt ");
  put_u32(buffer + 16, 16);
  put_u16(buffer + 20, 1);
  put_u16(buffer + 22, channels & 0xFF);
  put_u32(buffer + 24, sound->frequency);
  put_u32(buffer + 28, channels * (bits / 8) * sound->frequency);
  put_u16(buffer + 32, channels * bits / 8);
  put_u16(buffer + 34, bits & 0xFF);
  put_tag(buffer + 36, "data");
  put_u32(buffer + 40, size);
  if (size != 0) wrap_memcpy(buffer + kHeaderSize, sound->data, size);
  Soundsystem_Unlock();

  corefile_savebuffer(filename, buffer, static_cast<int>(size + kHeaderSize));
  wrap_free(buffer);
  return 1;
}
