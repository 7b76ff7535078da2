// makeassets: writes the default start-up assets into a folder, from code alone:
//   juliabg.tga       320x240 background, a coloured Julia set
//   font_heat.tga     proportional font for the selection screen: the built-in 8x8 set at double
//                     size, glowing from yellow to red
//   font_small07.tga  proportional small font for the debug overlay: the built-in set, one pixel
//                     per pixel, light grey
//   sine.wav          a loopable beep: 0.1 s of a 441 Hz sine (a whole number of periods)
// Font pictures carry the marker row the font cutter expects: glyphs side by side from the space
// on, the first row in the transparent key colour except one marker pixel at each further
// glyph's first column.
//
// usage: makeassets OUTDIR
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "graphics/font.h"

namespace {

constexpr uint32_t kKey = 0xFF00FF;  // transparent key colour
constexpr uint32_t kMarker = 0xFFFFFF;

struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, top-down
  void resize(int w, int h, uint32_t fill) {
    width = w;
    height = h;
    pixels.assign(static_cast<size_t>(w) * h, fill);
  }
  uint32_t &at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
};

bool write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

void put16(std::vector<uint8_t> &b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t> &b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// Uncompressed 24-bit true-colour TGA, stored top row first.
bool write_tga(const std::string &path, const Picture &p) {
  std::vector<uint8_t> b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  put16(b, static_cast<uint32_t>(p.width));
  put16(b, static_cast<uint32_t>(p.height));
  b.push_back(24);
  b.push_back(0x20);  // origin at the top left
  for (uint32_t c : p.pixels) {
    b.push_back(static_cast<uint8_t>(c));
    b.push_back(static_cast<uint8_t>(c >> 8));
    b.push_back(static_cast<uint8_t>(c >> 16));
  }
  return write_file(path, b);
}

bool write_wav(const std::string &path, const std::vector<int16_t> &samples, uint32_t rate) {
  std::vector<uint8_t> b;
  const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  for (char c : std::string("RIFF")) b.push_back(static_cast<uint8_t>(c));
  put32(b, 36 + data);
  for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<uint8_t>(c));
  put32(b, 16);
  put16(b, 1);         // PCM
  put16(b, 1);         // mono
  put32(b, rate);
  put32(b, rate * 2);  // bytes per second
  put16(b, 2);         // block alignment
  put16(b, 16);        // bits per sample
  for (char c : std::string("data")) b.push_back(static_cast<uint8_t>(c));
  put32(b, data);
  for (int16_t s : samples) put16(b, static_cast<uint16_t>(s));
  return write_file(path, b);
}

Picture julia() {
  Picture p;
  p.resize(320, 240, 0);
  const double cr = -0.745, ci = 0.113;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      double zr = (x - 160) / 110.0, zi = (y - 120) / 110.0;
      int n = 0;
      while (n < 64 && zr * zr + zi * zi < 4.0) {
        const double t = zr * zr - zi * zi + cr;
        zi = 2 * zr * zi + ci;
        zr = t;
        ++n;
      }
      // Dark blue outside, through violet to a pale glow near the set; kept dim so text reads.
      const double v = n / 64.0;
      const int r = static_cast<int>(20 + 120 * std::pow(v, 0.8));
      const int g = static_cast<int>(10 + 60 * v * v);
      const int b = static_cast<int>(40 + 110 * std::sqrt(v));
      p.at(x, y) = static_cast<uint32_t>(r << 16 | g << 8 | b);
    }
  }
  return p;
}

// Columns a glyph of the built-in set uses: first and last set column, or -1 when blank.
void glyph_extent(int cell, int *first, int *last) {
  *first = -1;
  *last = -1;
  for (int col = 0; col < 8; ++col)
    for (int row = 0; row < 8; ++row)
      if (ZVL_defaultfont[cell][row] & (0x80u >> col)) {
        if (*first < 0) *first = col;
        *last = col;
      }
}

// Codes 32..126 from the built-in set, trimmed to their ink plus one column of space, at an
// integer scale, coloured by row.
Picture font_picture(int scale, int space_width, uint32_t (*colour)(int row, int rows)) {
  struct Slice {
    int cell, first, width;
  };
  std::vector<Slice> slices;
  int total = 0;
  for (int cell = 0; cell < 95; ++cell) {
    int first, last;
    glyph_extent(cell, &first, &last);
    Slice s{cell, first, first < 0 ? space_width : (last - first + 1) * scale + scale};
    slices.push_back(s);
    total += s.width;
  }
  const int rows = 8 * scale;
  Picture p;
  p.resize(total, rows + 1, kKey);
  int left = 0;
  for (const Slice &s : slices) {
    if (left > 0) p.at(left, 0) = kMarker;
    if (s.first >= 0) {
      for (int row = 0; row < rows; ++row)
        for (int col = 0; col < s.width - scale; ++col) {
          const int src_col = s.first + col / scale, src_row = row / scale;
          if (ZVL_defaultfont[s.cell][src_row] & (0x80u >> src_col)) p.at(left + col, row + 1) = colour(row, rows);
        }
    }
    left += s.width;
  }
  return p;
}

uint32_t heat(int row, int rows) {
  // Yellow at the top to deep orange-red at the bottom.
  const int g = 230 - 170 * row / (rows - 1);
  return static_cast<uint32_t>(255 << 16 | g << 8 | 40);
}

uint32_t light(int, int) { return 0xD8D8D8; }

std::vector<int16_t> beep() {
  constexpr uint32_t kRate = 44100;
  std::vector<int16_t> s(kRate / 10);
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<int16_t>(std::lround(9000.0 * std::sin(2.0 * M_PI * 441.0 * i / kRate)));
  return s;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: makeassets OUTDIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = write_tga(dir + "/juliabg.tga", julia());
  ok = ok && write_tga(dir + "/font_heat.tga", font_picture(2, 8, heat));
  ok = ok && write_tga(dir + "/font_small07.tga", font_picture(1, 3, light));
  ok = ok && write_wav(dir + "/sine.wav", beep(), 44100);
  if (!ok) {
    std::fprintf(stderr, "makeassets: could not write the assets into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
