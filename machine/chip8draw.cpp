// Display memories: the monochrome bit plane (64x32 or 128x64, one bit a pixel, bit 7 leftmost)
// and the 256x192 tellarix picture of palette indices. Clearing, the three SuperChip scrolls,
// XOR sprites with collision into the bit plane and opaque palette sprites with the colour
// collision test into the tellarix picture. Nothing here reaches outside the 1024 bytes of the
// bit plane, the tellarix picture, the font table or program memory, whatever the registers hold.
#include "machine/chip8draw.h"

#include <cstring>

#include "machine/chip8.h"
#include "machine/chip8tables.h"

namespace {

// Row length in bytes and row count of the bit plane at the current display size, or 0 rows when
// the size does not fit the 1024 bytes (the tellarix size).
struct PlaneRows {
  int bytesperrow;
  int rows;
};

PlaneRows plane_rows() {
  int bytesperrow = chip8.chip_screenwidth / 8;
  int rows = chip8.chip_screenheight;
  if (bytesperrow <= 0 || rows <= 0 || bytesperrow * rows > CHIP8_SCREENBYTES) return {0, 0};
  return {bytesperrow, rows};
}

// Sprite byte k: from the font table (wrapping within its 256 bytes) or from program memory.
inline uint8_t sprite_byte(uint32_t k) {
  uint32_t offset = static_cast<uint32_t>(chip8.chip_iregister) + k;
  if (chip8.chip_charset) return chip_characters[offset & 0xFF];
  return chip8.chip_memory[offset & CHIP8_MEMORYMASK];
}

// One row of an opaque palette sprite: every non-zero source byte replaces the pixel under it, and
// the row collides when such a byte lands on the collision colour with another colour. Written
// as one pass of byte operations without branches, which the compiler turns into vector code (16
// or 32 pixels a step); the source and the picture never overlap. A collision colour outside the
// palette (a value only a damaged state can hold) never matches.
inline uint8_t draw_palette_row(uint8_t *__restrict row, const uint8_t *__restrict source, int count,
                                int collision) {
  if (collision < 0 || collision > 255) {
    for (int c = 0; c < count; c++) row[c] = source[c] != 0 ? source[c] : row[c];
    return 0;
  }
  const uint8_t colour = static_cast<uint8_t>(collision);
  uint8_t hit = 0;
  for (int c = 0; c < count; c++) {
    const uint8_t p = source[c];
    const uint8_t under = row[c];
    hit |= static_cast<uint8_t>((p != 0) & (under == colour) & (p != colour));
    row[c] = p != 0 ? p : under;
  }
  return hit;
}

// The same for a row whose source runs past the end of program memory and wraps to its start.
uint8_t draw_palette_row_wrapping(uint8_t *row, uint32_t start, int count, int collision) {
  uint8_t hit = 0;
  for (int c = 0; c < count; c++) {
    const uint8_t p = chip8.chip_memory[(start + static_cast<uint32_t>(c)) & CHIP8_MEMORYMASK];
    if (p == 0) continue;
    if (row[c] == collision && p != collision) hit = 1;
    row[c] = p;
  }
  return hit;
}

}  // namespace

void chip8_clearscreen() {
  if (chip8.tellarix_enabled) {
    int64_t count = static_cast<int64_t>(chip8.chip_screenwidth) * chip8.chip_screenheight;
    if (count > TELLARIX_BUFFERSIZE) count = TELLARIX_BUFFERSIZE;
    for (int64_t i = 0; i < count; i++) chip8.tellarixbuffer[i] = 0;
    return;
  }
  PlaneRows p = plane_rows();
  int count = p.bytesperrow * p.rows;
  for (int i = 0; i < count; i++) chip8.chip_screen[i] = 0;
}

// The scrolls work on the bit plane only; with the tellarix size the plane has no rows and they
// change nothing.
void chip8_scrolldown(uint8_t n) {
  PlaneRows p = plane_rows();
  if (p.rows == 0) return;
  for (int i = 0; i < CHIP8_SCREENBYTES; i++) chip8.chip_tempscreen[i] = chip8.chip_screen[i];
  for (int r = 0; r < p.rows; r++) {
    uint8_t *row = chip8.chip_screen + r * p.bytesperrow;
    if (r < n) {
      for (int b = 0; b < p.bytesperrow; b++) row[b] = 0;
    } else {
      const uint8_t *src = chip8.chip_tempscreen + (r - n) * p.bytesperrow;
      for (int b = 0; b < p.bytesperrow; b++) row[b] = src[b];
    }
  }
}

void chip8_scrollleft() {
  PlaneRows p = plane_rows();
  for (int r = 0; r < p.rows; r++) {
    uint8_t *row = chip8.chip_screen + r * p.bytesperrow;
    for (int b = 0; b < p.bytesperrow - 1; b++)
      row[b] = static_cast<uint8_t>(((row[b] & 0x0F) << 4) | (row[b + 1] >> 4));
    row[p.bytesperrow - 1] = static_cast<uint8_t>((row[p.bytesperrow - 1] & 0x0F) << 4);
  }
}

void chip8_scrollright() {
  PlaneRows p = plane_rows();
  for (int r = 0; r < p.rows; r++) {
    uint8_t *row = chip8.chip_screen + r * p.bytesperrow;
    for (int b = p.bytesperrow - 1; b > 0; b--)
      row[b] = static_cast<uint8_t>((row[b] >> 4) | ((row[b - 1] & 0x0F) << 4));
    row[0] = static_cast<uint8_t>(row[0] >> 4);
  }
}

// A sprite wraps at its start position but not while it is drawn: rows past the bottom are cut
// off, and a row that runs past the right edge continues in the next byte of memory, which is
// the left end of the row below. VF tells whether any set pixel was turned off. The sprite's
// source (font table or program memory) is chosen once, and the collision gathered in a local.
void chip8_drawsprite(uint8_t x, uint8_t y, uint8_t n) {
  Chip8Machine &m = chip8;
  uint8_t *const screen = m.chip_screen;
  const bool extended = m.chip_extendedmode == 1;
  const uint32_t px = extended ? (x & 0x7F) : (x & 0x3F);
  const uint32_t py = extended ? (y & 0x3F) : (y & 0x1F);
  uint32_t target = (py * static_cast<uint32_t>(m.chip_screenwidth) + px) / 8;
  const uint32_t s = px & 7;
  const uint32_t i = static_cast<uint32_t>(m.chip_iregister);
  const uint8_t *const source = m.chip_charset ? chip_characters : m.chip_memory;
  const uint32_t sourcemask = m.chip_charset ? 0xFFu : CHIP8_MEMORYMASK;
  uint8_t hit = 0;
  // XORs one part of a sprite row into the bit plane; bits past the plane's last byte are dropped.
  const auto put = [&](uint32_t index, uint8_t part) {
    if (index >= static_cast<uint32_t>(CHIP8_SCREENBYTES)) return;
    const uint8_t old = screen[index];
    hit |= static_cast<uint8_t>(old & part);
    screen[index] = static_cast<uint8_t>(old ^ part);
  };

  if (extended && n == 0) {
    int rows = 16;
    if (py + 16 > 64) rows = static_cast<int>(64 - py);
    for (int r = 0; r < rows; r++) {
      const uint8_t b1 = source[(i + 2 * r) & sourcemask];
      const uint8_t b2 = source[(i + 2 * r + 1) & sourcemask];
      const uint8_t lo1 = static_cast<uint8_t>(s ? (b1 << (8 - s)) : 0);
      const uint8_t lo2 = static_cast<uint8_t>(s ? (b2 << (8 - s)) : 0);
      put(target, static_cast<uint8_t>(b1 >> s));
      put(target + 1, static_cast<uint8_t>(lo1 | (b2 >> s)));
      put(target + 2, lo2);
      target += 16;
    }
  } else {
    int rows = n;
    const int height = m.chip_screenheight;
    if (static_cast<int>(py) + rows > height) rows = height - static_cast<int>(py);
    const uint32_t stride = extended ? 16 : 8;
    for (int r = 0; r < rows; r++) {
      const uint32_t part = (static_cast<uint32_t>(source[(i + static_cast<uint32_t>(r)) & sourcemask]) << 8) >> s;
      if (target + 1 < static_cast<uint32_t>(CHIP8_SCREENBYTES)) {
        // Both bytes in display memory: one 16-bit XOR, the left part in the first byte.
        const uint16_t mask = static_cast<uint16_t>((part >> 8) | (part << 8));
        uint16_t old;
        std::memcpy(&old, screen + target, 2);
        hit |= static_cast<uint8_t>((old & mask) != 0);
        const uint16_t now = static_cast<uint16_t>(old ^ mask);
        std::memcpy(screen + target, &now, 2);
      } else {
        put(target, static_cast<uint8_t>(part >> 8));
        put(target + 1, static_cast<uint8_t>(part & 0xFF));
      }
      target += stride;
    }
  }
  m.chip_vreg[15] = hit != 0 ? 1 : 0;
  m.chip_charset = 0;
}

namespace {

// The sprite loop for one pixel size: Scale 1 draws display pixels; Scale 2 draws the
// low-resolution display that half-pixel scrolls keep on 128x64 pixels, each sprite pixel a
// 2x2 block at twice its position (a half scroll may have left the picture between the blocks).
template <uint32_t Scale>
int draw_plane(uint8_t *plane, uint32_t px, uint32_t py, uint32_t cols, uint32_t rows, uint32_t width,
               uint32_t height, bool wrap, uint32_t first) {
  const uint32_t planebytesperrow = width / 8 * Scale;
  const uint32_t bytesperspriterow = cols / 8;
  int collision = 0;
  for (uint32_t r = 0; r < rows; r++) {
    uint32_t row = py + r;
    if (row >= height) {
      if (!wrap) break;
      row -= height;
    }
    uint32_t bits = sprite_byte(first + r * bytesperspriterow);
    if (cols == 16) bits = (bits << 8) | sprite_byte(first + r * bytesperspriterow + 1);
    for (uint32_t c = 0; c < cols; c++) {
      if (!((bits >> (cols - 1 - c)) & 1)) continue;
      uint32_t col = px + c;
      if (col >= width) {
        if (!wrap) break;
        col -= width;
      }
      for (uint32_t dy = 0; dy < Scale; dy++) {
        uint8_t *line = plane + (row * Scale + dy) * planebytesperrow;
        for (uint32_t dx = 0; dx < Scale; dx++) {
          const uint32_t at = col * Scale + dx;
          const uint8_t mask = static_cast<uint8_t>(0x80u >> (at & 7));
          if (line[at / 8] & mask) collision = 1;
          line[at / 8] ^= mask;
        }
      }
    }
  }
  return collision;
}

// Eight-pixel rows at one pixel a display pixel, a byte at a time: each row is XORed in as the
// two parts its bit offset splits it into. The part past the right edge is dropped, or wraps to
// the same bits of the row's first byte (rows are whole bytes); rows past the bottom end the
// sprite or wrap to the top, as draw_plane does pixel by pixel.
int draw_rows8(uint8_t *plane, uint32_t px, uint32_t py, uint32_t rows, uint32_t width, uint32_t height, bool wrap,
               uint32_t first) {
  const uint32_t bytesperrow = width / 8;
  const uint32_t s = px & 7, col = px >> 3;
  uint32_t second = col + 1;
  bool secondon = s != 0;
  if (second >= bytesperrow) {
    if (wrap)
      second -= bytesperrow;
    else
      secondon = false;
  }
  uint8_t hit = 0;
  for (uint32_t r = 0; r < rows; r++) {
    uint32_t row = py + r;
    if (row >= height) {
      if (!wrap) break;
      row -= height;
    }
    const uint32_t bits = sprite_byte(first + r);
    uint8_t *const line = plane + row * bytesperrow;
    const uint8_t a = static_cast<uint8_t>(bits >> s);
    hit |= static_cast<uint8_t>(line[col] & a);
    line[col] = static_cast<uint8_t>(line[col] ^ a);
    if (secondon) {
      const uint8_t b = static_cast<uint8_t>(bits << (8 - s));
      hit |= static_cast<uint8_t>(line[second] & b);
      line[second] = static_cast<uint8_t>(line[second] ^ b);
    }
  }
  return hit != 0 ? 1 : 0;
}

}  // namespace

int chip8_drawspriteplane(uint8_t *plane, uint8_t x, uint8_t y, uint8_t n, uint32_t first) {
  const Chip8Profile &q = chip8.chip_profile;
  const bool extended = chip8.chip_extendedmode == 1;
  const uint32_t width = extended ? 128 : 64, height = extended ? 64 : 32;
  uint32_t cols = 8, rows = n;
  if (n == 0) {
    if (extended || q.dxy0 == CHIP8_DXY0_16X16)
      cols = 16, rows = 16;
    else if (q.dxy0 == CHIP8_DXY0_8X16)
      rows = 16;
    else
      return 0;
  }
  const bool wrap = q.wrap == CHIP8_QUIRK_ON;
  const uint32_t px = x & (width - 1), py = y & (height - 1);  // both sizes are powers of two
  if (!extended && chip8.chip_switches.halfscroll)
    return draw_plane<2>(plane, px, py, cols, rows, width, height, wrap, first);
  if (cols == 8) return draw_rows8(plane, px, py, rows, width, height, wrap, first);
  return draw_plane<1>(plane, px, py, cols, rows, width, height, wrap, first);
}

void chip8_drawspriteedges(uint8_t x, uint8_t y, uint8_t n) {
  chip8.chip_vreg[15] = static_cast<uint8_t>(chip8_drawspriteplane(chip8.chip_screen, x, y, n, 0));
  chip8.chip_charset = 0;
}

void chip8_clearplanes() {
  for (uint8_t &b : chip8.chip_screen) b = 0;
}

// Opaque palette sprites, clipped at column 255 and row 191, never wrapped. Index 0 is
// transparent. Clipped columns still consume their source byte so the rows stay aligned.
void chip8_drawsprite8(uint8_t x, uint8_t y, uint8_t n) {
  chip8.chip_vreg[15] = 0;
  const int collision = chip8.tellarix_collisioncolor;
  if (chip8.chip_charset) {
    // Font glyph: stored as index 255, collides as the value 1.
    for (int r = 0; r < n; r++) {
      int py = y + r;
      if (py > TELLARIX_HEIGHT - 1) continue;
      uint8_t bits = sprite_byte(r);
      uint8_t *row = chip8.tellarixbuffer + py * TELLARIX_WIDTH;
      for (int c = 0; c < 8; c++) {
        if (!(bits & (0x80 >> c)) || x + c > TELLARIX_WIDTH - 1) continue;
        if (row[x + c] == collision && collision != 1) chip8.chip_vreg[15] = 1;
        row[x + c] = 255;
      }
    }
  } else {
    const int w = chip8.tellarix_sprw;
    const int h = chip8.tellarix_sprh;
    const int visible = w < TELLARIX_WIDTH - x ? w : TELLARIX_WIDTH - x;  // columns left of the edge
    const int rows = h < TELLARIX_HEIGHT - y ? h : TELLARIX_HEIGHT - y;    // rows above the bottom
    uint32_t source = static_cast<uint32_t>(chip8.chip_iregister);
    uint8_t hit = 0;
    for (int r = 0; r < rows; r++, source += static_cast<uint32_t>(w)) {
      const uint32_t start = source & CHIP8_MEMORYMASK;
      uint8_t *row = chip8.tellarixbuffer + (y + r) * TELLARIX_WIDTH + x;
      if (start + static_cast<uint32_t>(visible) <= static_cast<uint32_t>(CHIP8_MEMORYSIZE))
        hit |= draw_palette_row(row, chip8.chip_memory + start, visible, collision);
      else
        hit |= draw_palette_row_wrapping(row, start, visible, collision);
    }
    if (hit) chip8.chip_vreg[15] = 1;
  }
  chip8.chip_charset = 0;
}


