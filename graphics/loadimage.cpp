// Image loading: picks a reader by the file name's extension, reads raw palette files, and holds
// the helpers every reader shares (pixel store in the current depth, bitmap creation, refusal
// report, whole-file read through the file layer).
// The readers themselves live in loadbmp, loadpcx, loadscx and loadtga.
#include "graphics/loadimage.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "corefile/corefile.h"
#include "graphics/loadimage_internal.h"
#include "runtime/coremem.h"
#include "runtime/debug.h"

namespace {

constexpr const char *kTag = "graphics/loadimage";

// Longest extension the dispatch knows, dot included.
constexpr size_t kMaxExtension = 4;

struct Reader {
  const char *extension;
  const char *message;
  void (*load)(const char *name, ZVL_Bitmap *bitmap);
};

// Compared in this order; the first exact match wins.
constexpr Reader kReaders[] = {
    {".BMP", "Loading BMP image.\n", LoadImageBMP},
    {".GIF", "No GIF supported.\n", nullptr},
    {".PNG", "No PNG supported.\n", nullptr},
    {".JPG", "No JPG supported. Use ZVLJPEG Extension\n", nullptr},
    {".PCX", "Loading PCX image.\n", LoadImagePCX},
    {".SCX", "Loading RIX/SCX image.\n", LoadImageSCX},
    {".TGA", "Loading TGA image.", LoadImageTGA},
    {".RAW", "Loading Direct-RAW image.\n", nullptr},
};

// Copies the extension of name (from its last '.', unless that is the first character) in upper
// case (ASCII letters only) into out. Returns 0 when there is none or it is longer than any known
// one, so it cannot match.
int upper_extension(const char *name, char *out, size_t outsize) {
  const char *dot = std::strrchr(name, '.');
  if (dot == nullptr || dot == name) return 0;
  const size_t length = std::strlen(dot);
  if (length + 1 > outsize) return 0;
  for (size_t i = 0; i <= length; ++i) {
    const char ch = dot[i];
    out[i] = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
  }
  return 1;
}

}  // namespace

void ZVL_LoadBitmap(const char *name, ZVL_Bitmap *bitmap) {
  if (name == nullptr || bitmap == nullptr) return;
  char extension[kMaxExtension + 1];
  if (upper_extension(name, extension, sizeof extension)) {
    for (const Reader &reader : kReaders) {
      if (std::strcmp(extension, reader.extension) != 0) continue;
      _dbg_printf("%s", reader.message);
      if (reader.load != nullptr) reader.load(name, bitmap);
      break;
    }
  }
  if (bitmap->data == nullptr) _dbg_printf("\xFE ERROR: Image %s not loaded.\n", name);
}

int ZVL_LoadPalMemory(const uint8_t *data, size_t size, uint8_t *palette) {
  if (palette == nullptr) return 0;
  if (data == nullptr || size < 768) {
    _dbg_printf("palette file too short: %d bytes, 768 needed\n",
                data == nullptr ? 0 : static_cast<int>(size < 768 ? size : 768));
    return 0;
  }
  std::memcpy(palette, data, 768);
  return 1;
}

void ZVL_LoadPal(const char *name, uint8_t *palette) {
  if (name == nullptr || palette == nullptr) return;
  size_t size = 0;
  uint8_t *buffer = image_readfile(name, &size, kTag, __LINE__);
  if (buffer == nullptr) return;
  ZVL_LoadPalMemory(buffer, size, palette);
  _wrap_free_dbg(buffer, kTag, __LINE__);
}

int image_is16() { return (ZVL_video.flags & ZVL_VIDEO_16BIT) != 0; }

void image_put(const ImageTarget &t, int32_t x, int32_t y, uint32_t colour) {
  if (t.data == nullptr || x < 0 || y < 0 || x >= t.width || y >= t.height) return;
  const size_t index = static_cast<size_t>(y) * static_cast<size_t>(t.width) + x;
  if (t.is16) {
    reinterpret_cast<uint16_t *>(t.data)[index] = CoreBlit_color24to16(colour);
  } else {
    reinterpret_cast<uint32_t *>(t.data)[index] = colour;
  }
}

int image_create(ZVL_Bitmap *bitmap, int32_t width, int32_t height) {
  if (ZVL_CreateBitmap(width, height, bitmap) == nullptr) {
    *bitmap = ZVL_Bitmap{};
    return 0;
  }
  return 1;
}

int image_refuse(ZVL_Bitmap *bitmap, const char *format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  _dbg_printf("%s", line);
  if (bitmap != nullptr) *bitmap = ZVL_Bitmap{};
  return 0;
}

uint8_t *image_readfile(const char *name, size_t *size, const char *tag, int line) {
  COREFILE file;
  if (!corefile_open(name, &file, 0)) return nullptr;
  const size_t bytes = file.size > 0 ? static_cast<size_t>(file.size) : 0;
  // At least one byte, so an empty file still gives a buffer its reader can refuse.
  auto *buffer = static_cast<uint8_t *>(_wrap_malloc_dbg(bytes > 0 ? bytes : 1, tag, line));
  if (buffer != nullptr) {
    // Cleared first: a short read leaves zeros, never stale heap bytes.
    std::memset(buffer, 0, bytes > 0 ? bytes : 1);
    if (bytes > 0) corefile_read(buffer, 1, static_cast<int>(bytes), &file);
  }
  corefile_close(&file);
  *size = bytes;
  return buffer;
}
