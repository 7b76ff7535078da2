// XO-CHIP's additions to the machine: a second bit plane beside chip_screen, the plane selection
// that every display instruction honours, sprites that read one block of rows per selected plane,
// scrolls in all four directions, and the audio pattern voice.
//
// Both planes share chip_screen's layout (width / 8 bytes a row at the current resolution), so
// the resolution switches, the dump and the presentation treat them alike. The pattern voice is a
// looping 8-bit stream of the sound system whose samples are the 128 pattern bits, each repeated
// CHIP8XO_PATTERNREPEAT times so that the 8.8 fixed-point step of the mixer keeps the pitch
// within a fraction of a percent; the worker rewrites the samples and the step under the sound
// system's lock, which the mixer holds for a whole buffer.
#include "machine/chip8xo.h"

#include <cmath>
#include <cstring>

#include "machine/chip8tables.h"

Chip8XoState chip8xo;

namespace {

// Large hex letters A to F, 8x10, bit 7 leftmost (the digits 0 to 9 are the font table's).
constexpr uint8_t large_letters[6][10] = {
    {0x3C, 0x7E, 0xC3, 0xC3, 0xFF, 0xFF, 0xC3, 0xC3, 0xC3, 0xC3},  // A
    {0xFC, 0xFE, 0xC3, 0xC3, 0xFE, 0xFE, 0xC3, 0xC3, 0xFE, 0xFC},  // B
    {0x3C, 0x7E, 0xC3, 0xC0, 0xC0, 0xC0, 0xC0, 0xC3, 0x7E, 0x3C},  // C
    {0xFC, 0xFE, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xFE, 0xFC},  // D
    {0xFF, 0xFF, 0xC0, 0xC0, 0xFC, 0xFC, 0xC0, 0xC0, 0xFF, 0xFF},  // E
    {0xFF, 0xFF, 0xC0, 0xC0, 0xFC, 0xFC, 0xC0, 0xC0, 0xC0, 0xC0},  // F
};

// Row length in bytes and row count of a plane at the current display size; 0 rows when the
// size does not fit the plane's 1024 bytes (the tellarix size).
struct PlaneRows {
  int bytesperrow;
  int rows;
};

PlaneRows plane_rows() {
  const int bytesperrow = chip8.chip_screenwidth / 8;
  const int rows = chip8.chip_screenheight;
  if (bytesperrow <= 0 || rows <= 0 || bytesperrow * rows > CHIP8_SCREENBYTES) return {0, 0};
  return {bytesperrow, rows};
}

uint8_t *plane_memory(int plane) { return plane == 0 ? chip8.chip_screen : chip8.chip_screen2; }

bool selected(int plane) { return (chip8.chip_planes >> plane) & 1; }

// Sprite byte k: program memory at I + k within the 64 KiB, or the font table while
// chip_charset is set (possible only without the flat memory map).
inline uint8_t sprite_byte(uint32_t k) {
  const uint32_t offset = static_cast<uint32_t>(chip8.chip_iregister) + k;
  if (chip8.chip_charset) return chip_characters[offset & 0xFF];
  return chip8.chip_memory[chip8xo_offset(offset)];
}

// XORs part into *p; true when it turned a set pixel off.
inline bool xor_byte(uint8_t *p, uint8_t part) {
  const uint8_t old = *p;
  *p = static_cast<uint8_t>(old ^ part);
  return (old & part) != 0;
}

void scroll_down(uint8_t *plane, PlaneRows g, int n) {
  for (int r = g.rows - 1; r >= 0; r--) {
    uint8_t *row = plane + r * g.bytesperrow;
    if (r >= n)
      std::memcpy(row, plane + (r - n) * g.bytesperrow, static_cast<size_t>(g.bytesperrow));
    else
      std::memset(row, 0, static_cast<size_t>(g.bytesperrow));
  }
}

void scroll_up(uint8_t *plane, PlaneRows g, int n) {
  for (int r = 0; r < g.rows; r++) {
    uint8_t *row = plane + r * g.bytesperrow;
    if (r + n < g.rows)
      std::memcpy(row, plane + (r + n) * g.bytesperrow, static_cast<size_t>(g.bytesperrow));
    else
      std::memset(row, 0, static_cast<size_t>(g.bytesperrow));
  }
}

void scroll_left4(uint8_t *plane, PlaneRows g) {
  for (int r = 0; r < g.rows; r++) {
    uint8_t *row = plane + r * g.bytesperrow;
    for (int b = 0; b < g.bytesperrow - 1; b++)
      row[b] = static_cast<uint8_t>(((row[b] & 0x0F) << 4) | (row[b + 1] >> 4));
    row[g.bytesperrow - 1] = static_cast<uint8_t>((row[g.bytesperrow - 1] & 0x0F) << 4);
  }
}

void scroll_right4(uint8_t *plane, PlaneRows g) {
  for (int r = 0; r < g.rows; r++) {
    uint8_t *row = plane + r * g.bytesperrow;
    for (int b = g.bytesperrow - 1; b > 0; b--)
      row[b] = static_cast<uint8_t>((row[b] >> 4) | ((row[b - 1] & 0x0F) << 4));
    row[0] = static_cast<uint8_t>(row[0] >> 4);
  }
}

// Step of the pattern voice for the current pitch and output rate, 8.8 fixed point.
uint32_t voice_step() {
  const uint32_t output = soundsystem.frequency;
  if (output == 0) return 0;
  const double rate = chip8xo_patternrate(chip8.chip_pitch) * CHIP8XO_PATTERNREPEAT;
  return static_cast<uint32_t>(std::llround(rate * 256.0 / output));
}

// Writes the pattern into the voice's samples. Caller holds the sound system's lock.
void fill_voice() {
  auto *out = static_cast<uint8_t *>(chip8xo.chip_patternvoice.data);
  if (out == nullptr) return;
  for (int bit = 0; bit < CHIP8XO_PATTERNBYTES * 8; bit++) {
    const bool on = (chip8.chip_audiopattern[bit >> 3] >> (7 - (bit & 7))) & 1;
    const auto level = static_cast<uint8_t>(on ? 128 + CHIP8XO_VOICELEVEL : 128 - CHIP8XO_VOICELEVEL);
    std::memset(out + bit * CHIP8XO_PATTERNREPEAT, level, CHIP8XO_PATTERNREPEAT);
  }
}

void default_colors() {
  chip8xo.chip_owncolors = 0;
  chip8xo.chip_xocolors[0] = 0;
  chip8xo.chip_xocolors[1] = 0;
  chip8xo.chip_xocolors[2] = CHIP8XO_PLANE2COLOR;
  chip8xo.chip_xocolors[3] = CHIP8XO_BOTHCOLOR;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// State

void chip8xo_reset() {
  Chip8XoState &s = chip8xo;
  Chip8Machine &m = chip8;
  std::memset(m.chip_screen2, 0, sizeof m.chip_screen2);
  m.chip_planes = CHIP8XO_PLANE1;
  std::memset(m.chip_audiopattern, 0, sizeof m.chip_audiopattern);
  m.chip_pitch = CHIP8XO_DEFAULTPITCH;
  m.chip_patternloaded = 0;

  Soundsystem_Lock();
  if (s.chip_patternvoice.data == nullptr)
    Soundsystem_CreateSoundStream(&s.chip_patternvoice, nullptr, 4000 * CHIP8XO_PATTERNREPEAT, 8, 1,
                                  CHIP8XO_VOICESAMPLES);
  Soundsystem_StopSound(&s.chip_patternvoice);
  fill_voice();
  Soundsystem_Unlock();

  chip8xo_installfont();
}

// With the flat memory map the font lives in low memory; XO-CHIP's large font has all sixteen
// hex digits.
void chip8xo_installfont() {
  if (!chip8xo_enabled() || chip8.chip_profile.flatmemory != CHIP8_QUIRK_ON) return;
  for (int letter = 0; letter < 6; letter++)
    for (int row = 0; row < 10; row++) {
      const uint32_t address = CHIP8_FLATFONTADDRESS + CHIP8_LARGEFONT + 10 * (10 + letter) + row;
      chip8_memwrite(chip8_flatoffset(address), large_letters[letter][row]);
    }
}

void chip8xo_resetstate() {
  Chip8XoState &s = chip8xo;
  Soundsystem_Lock();
  if (s.chip_patternvoice.data != nullptr) Soundsystem_DeleteSound(&s.chip_patternvoice);
  s.chip_patternvoice = Sound{};
  Soundsystem_Unlock();
  Chip8Machine &m = chip8;
  std::memset(m.chip_screen2, 0, sizeof m.chip_screen2);
  m.chip_planes = 0;
  std::memset(m.chip_audiopattern, 0, sizeof m.chip_audiopattern);
  m.chip_pitch = 0;
  m.chip_patternloaded = 0;
  default_colors();
}

void chip8xo_setcolors(const uint32_t *colors) {
  if (colors == nullptr) {
    default_colors();
    return;
  }
  for (int k = 0; k < 4; k++) chip8xo.chip_xocolors[k] = colors[k] & 0xFFFFFF;
  chip8xo.chip_owncolors = 1;
}

uint32_t chip8xo_color(int k) {
  k &= 3;
  if (chip8xo.chip_owncolors) return chip8xo.chip_xocolors[k];
  if (k == 0) return chip8settings.chip_bgcolor;
  if (k == 1) return chip8settings.chip_drawcolor;
  return k == 2 ? CHIP8XO_PLANE2COLOR : CHIP8XO_BOTHCOLOR;
}

// ---------------------------------------------------------------------------------------------
// Display

void chip8xo_clearscreen() {
  for (int plane = 0; plane < 2; plane++)
    if (selected(plane)) std::memset(plane_memory(plane), 0, CHIP8_SCREENBYTES);
}

void chip8xo_clearall() {
  std::memset(chip8.chip_screen, 0, CHIP8_SCREENBYTES);
  std::memset(chip8.chip_screen2, 0, CHIP8_SCREENBYTES);
}

void chip8xo_scrolldown(uint8_t n) {
  const PlaneRows g = plane_rows();
  if (g.rows == 0) return;
  for (int plane = 0; plane < 2; plane++)
    if (selected(plane)) scroll_down(plane_memory(plane), g, n);
}

void chip8xo_scrollup(uint8_t n) {
  const PlaneRows g = plane_rows();
  if (g.rows == 0) return;
  for (int plane = 0; plane < 2; plane++)
    if (selected(plane)) scroll_up(plane_memory(plane), g, n);
}

void chip8xo_scrollleft() {
  const PlaneRows g = plane_rows();
  if (g.rows == 0) return;
  for (int plane = 0; plane < 2; plane++)
    if (selected(plane)) scroll_left4(plane_memory(plane), g);
}

void chip8xo_scrollright() {
  const PlaneRows g = plane_rows();
  if (g.rows == 0) return;
  for (int plane = 0; plane < 2; plane++)
    if (selected(plane)) scroll_right4(plane_memory(plane), g);
}

// The start position wraps into the display. Each sprite row is split at byte boundaries of the
// plane: since rows are whole bytes, a part that runs past the right edge wraps to the same bit
// positions of the row's first byte, or is dropped when clipping. Rows past the bottom wrap to
// the top or are dropped.
namespace {

// The common sprite: n rows of eight pixels on one of the two display sizes (8 or 16 bytes a row,
// 32 or 64 rows; both powers of two), the same as the general loop below in masks. Each row is
// split into its two bytes of the plane; the second wraps to the row's first byte, or is dropped
// (its part is 0) when clipping at the right edge.
[[gnu::noinline]] void draw_rows8(uint32_t x, uint32_t y, uint32_t n, uint32_t bytesperrow, uint32_t height) {
  Chip8Machine &m = chip8;
  const bool wrap = m.chip_profile.wrap != CHIP8_QUIRK_OFF;
  const uint32_t px = x & (bytesperrow * 8 - 1), py = y & (height - 1);
  const uint32_t shift = px & 7, first = px >> 3;
  uint32_t second = first + 1, rightmask = 0xFF;
  if (second == bytesperrow) {
    second = 0;
    if (!wrap) rightmask = 0;
  }
  uint32_t count = n;
  if (!wrap && py + count > height) count = height - py;
  // The sprite's bytes, n for each selected plane, from I on: in the font table (256 bytes) or in
  // XO-CHIP's 64 KiB of program offsets, one expression for both in values held apart from the
  // machine record, which the plane's byte stores would otherwise make the compiler read again.
  const uint32_t planes = static_cast<uint32_t>(m.chip_planes) & 3;
  const bool font = m.chip_charset != 0;
  const uint8_t *const table = font ? chip_characters : m.chip_memory;
  const uint32_t base = static_cast<uint32_t>(m.chip_iregister) + (font ? 0u : 0x200u);
  const uint32_t wrapmask = font ? 0xFFu : 0xFFFFu, below = font ? 0u : 0x200u;
  const uint32_t tablemask = font ? 0xFFu : CHIP8_MEMORYMASK;
  uint32_t flag = 0, source = base;
  for (uint32_t plane = 0; plane < 2; plane++) {
    if (((planes >> plane) & 1) == 0) continue;
    uint8_t *const memory = plane == 0 ? m.chip_screen : m.chip_screen2;
    uint32_t ry = py;
    for (uint32_t r = 0; r < count; r++) {
      const uint32_t bits = table[(((source + r) & wrapmask) - below) & tablemask];
      const uint32_t left = bits >> shift;
      const uint32_t right = (bits << (8 - shift)) & rightmask;
      uint8_t *const row = memory + ry * bytesperrow;
      flag |= (row[first] & left) | (row[second] & right);
      row[first] = static_cast<uint8_t>(row[first] ^ left);
      row[second] = static_cast<uint8_t>(row[second] ^ right);
      ry = (ry + 1) & (height - 1);
    }
    source += n;
  }
  m.chip_vreg[15] = flag != 0 ? 1 : 0;
  m.chip_charset = 0;
}

// Every sprite: DXY0's sizes, and any display size.
[[gnu::noinline]] void draw_any(uint8_t x, uint8_t y, uint8_t n);

}  // namespace

void chip8xo_drawsprite(uint8_t x, uint8_t y, uint8_t n) {
  if (chip8xo_drawcommon(x, y, n)) return;
  const uint32_t bytesperrow = static_cast<uint32_t>(chip8.chip_screenwidth) / 8;
  const uint32_t height = static_cast<uint32_t>(chip8.chip_screenheight);
  if (n != 0 && ((bytesperrow == 8 && height == 32) || (bytesperrow == 16 && height == 64)))
    return draw_rows8(x, y, n, bytesperrow, height);
  draw_any(x, y, n);
}

namespace {

void draw_any(uint8_t x, uint8_t y, uint8_t n) {
  const PlaneRows g = plane_rows();
  uint8_t flag = 0;
  int widthbytes = 1, rows = n;
  if (n == 0) {
    const uint8_t dxy0 = chip8.chip_extendedmode == 1 ? CHIP8_DXY0_16X16 : chip8.chip_profile.dxy0;
    widthbytes = dxy0 == CHIP8_DXY0_16X16 ? 2 : 1;
    rows = dxy0 == CHIP8_DXY0_NONE ? 0 : 16;
  }
  if (g.rows > 0 && rows > 0) {
    const bool wrap = chip8.chip_profile.wrap != CHIP8_QUIRK_OFF;
    // The display sizes are powers of two: masks instead of divisions where they are.
    const int width = g.bytesperrow * 8;
    const int px = (width & (width - 1)) == 0 ? (x & (width - 1)) : x % width;
    const int py = (g.rows & (g.rows - 1)) == 0 ? (y & (g.rows - 1)) : y % g.rows;
    const int shift = px & 7;
    uint32_t source = 0;  // sprite bytes taken by the planes drawn so far
    if (widthbytes == 1) {
      // Eight-pixel rows (every sprite but DXY0): each row's two parts at once, the second
      // wrapping to the row's first byte or dropped at the right edge.
      const int first = px >> 3;
      int second = first + 1;
      bool secondon = shift != 0;
      if (second >= g.bytesperrow) {
        if (wrap)
          second -= g.bytesperrow;
        else
          secondon = false;
      }
      for (int plane = 0; plane < 2; plane++) {
        if (!selected(plane)) continue;
        uint8_t *const memory = plane_memory(plane);
        for (int r = 0; r < rows; r++) {
          int ry = py + r;
          if (ry >= g.rows) {
            if (!wrap) break;
            ry -= g.rows;
          }
          const uint8_t bits = sprite_byte(source + static_cast<uint32_t>(r));
          uint8_t *const row = memory + ry * g.bytesperrow;
          flag |= xor_byte(row + first, static_cast<uint8_t>(bits >> shift));
          if (secondon) flag |= xor_byte(row + second, static_cast<uint8_t>(bits << (8 - shift)));
        }
        source += static_cast<uint32_t>(rows);
      }
      chip8.chip_vreg[15] = flag;
      chip8.chip_charset = 0;
      return;
    }
    for (int plane = 0; plane < 2; plane++) {
      if (!selected(plane)) continue;
      uint8_t *memory = plane_memory(plane);
      for (int r = 0; r < rows; r++) {
        int ry = py + r;
        if (ry >= g.rows) {
          if (!wrap) break;
          ry -= g.rows;
        }
        uint8_t *row = memory + ry * g.bytesperrow;
        for (int c = 0; c < widthbytes; c++) {
          const uint8_t bits = sprite_byte(source + static_cast<uint32_t>(r * widthbytes + c));
          if (bits == 0) continue;
          int first = (px >> 3) + c;
          if (first >= g.bytesperrow) {
            if (!wrap) continue;
            first -= g.bytesperrow;
          }
          flag |= xor_byte(row + first, static_cast<uint8_t>(bits >> shift));
          if (shift == 0) continue;
          int second = first + 1;
          if (second >= g.bytesperrow) {
            if (!wrap) continue;
            second -= g.bytesperrow;
          }
          flag |= xor_byte(row + second, static_cast<uint8_t>(bits << (8 - shift)));
        }
      }
      source += static_cast<uint32_t>(rows * widthbytes);
    }
  }
  chip8.chip_vreg[15] = flag;
  chip8.chip_charset = 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Audio pattern

double chip8xo_patternrate(int32_t pitch) { return 4000.0 * std::exp2((pitch - 64) / 48.0); }

void chip8xo_loadpattern() {
  const uint32_t i = static_cast<uint32_t>(chip8.chip_iregister);
  Soundsystem_Lock();
  for (uint32_t k = 0; k < CHIP8XO_PATTERNBYTES; k++)
    chip8.chip_audiopattern[k] = chip8.chip_memory[chip8xo_offset(i + k)];
  chip8.chip_patternloaded = 1;
  fill_voice();
  Soundsystem_Unlock();
}

void chip8xo_setpitch(uint8_t pitch) {
  Soundsystem_Lock();
  chip8.chip_pitch = pitch;
  chip8xo.chip_patternvoice.step = voice_step();
  Soundsystem_Unlock();
}

bool chip8xo_startsound() {
  if (!chip8.chip_patternloaded) return false;
  Soundsystem_Lock();
  Sound &voice = chip8xo.chip_patternvoice;
  if (voice.data != nullptr && !voice.playing) {
    voice.step = voice_step();
    Soundsystem_PlaySound(&voice, 1);
  }
  Soundsystem_Unlock();
  return true;
}

void chip8xo_restorevoice() {
  fill_voice();
  chip8xo.chip_patternvoice.step = voice_step();
}

void chip8xo_stopsound() {
  Soundsystem_Lock();
  if (chip8xo.chip_patternvoice.playing) Soundsystem_StopSound(&chip8xo.chip_patternvoice);
  Soundsystem_Unlock();
}
