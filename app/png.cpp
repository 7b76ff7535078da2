// PNG screenshots through libpng: 8-bit RGB, rows top-down, encoded in memory and written through
// fileout_write, so a failed write (a full disk) leaves no partial file behind.
#include "app/png.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include "fileout/fileout.h"

namespace {

// libpng's write callback: it appends each chunk of encoded bytes to the vector given to
// png_set_write_fn as the io pointer, so the whole file builds up in memory before anything
// reaches the disk.
void append_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Nothing to flush, as the bytes only go to memory.
void no_flush(png_structp) {}

}  // namespace

int app_encodepng(const uint32_t *pixels, int width, int height, std::vector<uint8_t> *out) {
  out->clear();
  if (width <= 0 || height <= 0) return 0;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<png_byte> row(static_cast<size_t>(width) * 3);
  // setjmp returns 0 on the way in; a libpng error later longjmps back here with a nonzero value,
  // and the structs are freed and out emptied, so a failure leaves no half-encoded bytes.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    out->clear();
    return 0;
  }
  png_set_write_fn(png, out, append_bytes, no_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const uint32_t *src = pixels + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      // A pixel 0x00FF8040 gives red 0xFF, green 0x80 and blue 0x40; the byte casts keep only the
      // low 8 bits after each shift, so the top byte is dropped.
      row[3 * x] = static_cast<png_byte>(src[x] >> 16);
      row[3 * x + 1] = static_cast<png_byte>(src[x] >> 8);
      row[3 * x + 2] = static_cast<png_byte>(src[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return 1;
}

int app_writepng(const std::string &path, const uint32_t *pixels, int width, int height,
                 std::string *error) {
  // Checked before encoding so that an empty frame gets its own message rather than the encoder's.
  if (width <= 0 || height <= 0) return *error = "no frame has been presented", 0;
  std::vector<uint8_t> bytes;
  if (!app_encodepng(pixels, width, height, &bytes)) return *error = "cannot encode the picture", 0;
  return fileout_write(path, bytes.data(), bytes.size(), error);
}
