// Sprites drawn by the instruction step against a pixel-by-pixel model of each drawing rule, over
// many random positions, heights, sources (program memory near the ends of the address range,
// the font table), resolutions, planes and edge switches: the step's row-at-a-time drawing must
// leave the same display memory, VF and font flag as setting the pixels one by one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "machine/chip8.h"
#include "machine/chip8profile.h"
#include "machine/chip8tables.h"
#include "machine/chip8xo.h"
#include "tests/machine/chip8_testutil.h"

using namespace chip8test;

namespace {

constexpr uint32_t kCodeAt = 0x80000;  // the DXYN instruction, away from every sprite source

bool pixel(const uint8_t *plane, uint32_t bit) { return (plane[bit / 8] >> (7 - bit % 8)) & 1; }
void flip(uint8_t *plane, uint32_t bit) { plane[bit / 8] = static_cast<uint8_t>(plane[bit / 8] ^ (0x80 >> (bit % 8))); }

// Sprite byte k as the model reads it.
uint8_t model_byte(bool xo, bool font, uint32_t i, uint32_t k) {
  if (font) return chip_characters[(i + k) & 0xFF];
  return chip8.chip_memory[xo ? chip8xo_offset(i + k) : ((i + k) & CHIP8_MEMORYMASK)];
}

struct Case {
  bool xo, extended, font, wrap;
  uint32_t x, y, n, i, planes;
};

class SpriteModelTest : public Chip8Test {};

TEST_F(SpriteModelTest, RowsDrawAsTheirPixels) {
  std::mt19937 random(20261216);
  const auto pick = [&](uint32_t below) { return static_cast<uint32_t>(random() % below); };
  for (int round = 0; round < 3000; round++) {
    Case c{};
    c.xo = round % 2 == 1;
    c.extended = pick(2) == 1;
    c.font = !c.xo && pick(5) == 0;
    c.wrap = pick(2) == 1;
    c.x = pick(256), c.y = pick(256), c.n = 1 + pick(15);
    c.planes = c.xo ? 1 + pick(3) : 1;
    // Sprite sources anywhere, often where the address range ends.
    const uint32_t ends[] = {pick(0x100000), 0x10000 - 0x200 - pick(40), 0xFFFFF - pick(40), 0x100000 - 0x200 - pick(8)};
    c.i = c.font ? pick(256) : ends[pick(4)];

    Chip8Profile profile = chip8_presetprofile(c.xo ? CHIP8_PLATFORM_XOCHIP : CHIP8_PLATFORM_SCHIP);
    if (c.xo) profile.wrap = c.wrap ? CHIP8_QUIRK_ON : CHIP8_QUIRK_OFF;
    chip8_applyprofile(profile);
    chip8_resetcpu();
    const uint32_t width = c.extended ? 128 : 64, height = c.extended ? 64 : 32;
    chip8.chip_extendedmode = c.extended ? 1 : 0;
    chip8.chip_screenwidth = static_cast<int32_t>(width);
    chip8.chip_screenheight = static_cast<int32_t>(height);
    chip8.chip_planes = static_cast<int32_t>(c.planes);
    for (uint8_t &b : chip8.chip_screen) b = static_cast<uint8_t>(random());
    for (uint8_t &b : chip8.chip_screen2) b = static_cast<uint8_t>(random());
    for (uint32_t k = 0; k < 32; k++) {
      chip8_memwrite(c.xo ? chip8xo_offset(c.i + k) : c.i + k, static_cast<uint8_t>(random()));
    }
    chip8.chip_iregister = static_cast<int32_t>(c.i);
    chip8.chip_charset = c.font ? 1 : 0;
    chip8.chip_vreg[0] = static_cast<uint8_t>(c.x);
    chip8.chip_vreg[1] = static_cast<uint8_t>(c.y);
    chip8.chip_programcounter = kCodeAt;
    load({static_cast<uint16_t>(0xD010 | c.n)}, kCodeAt);

    // The model.
    uint8_t planes[2][CHIP8_SCREENBYTES];
    std::memcpy(planes[0], chip8.chip_screen, CHIP8_SCREENBYTES);
    std::memcpy(planes[1], chip8.chip_screen2, CHIP8_SCREENBYTES);
    bool collided = false;
    const uint32_t px = c.x % width, py = c.y % height;
    if (!c.xo) {
      // The designed rule: rows past the bottom are cut off, a row runs on into the next byte of
      // memory past the right edge, and bytes past display memory are dropped.
      const uint32_t rows = py + c.n > height ? height - py : c.n;
      for (uint32_t r = 0; r < rows; r++) {
        const uint8_t bits = model_byte(false, c.font, c.i, r);
        for (uint32_t b = 0; b < 8; b++) {
          const uint32_t at = (py + r) * width + px + b;
          if (!((bits >> (7 - b)) & 1) || at >= 8u * CHIP8_SCREENBYTES) continue;
          collided |= pixel(planes[0], at);
          flip(planes[0], at);
        }
      }
    } else {
      // XO-CHIP: each selected plane takes the next n bytes; pixels past an edge wrap or are
      // clipped as the switch says.
      uint32_t source = 0;
      for (uint32_t plane = 0; plane < 2; plane++) {
        if (!((c.planes >> plane) & 1)) continue;
        for (uint32_t r = 0; r < c.n; r++) {
          uint32_t ry = py + r;
          if (ry >= height && !c.wrap) break;
          ry %= height;
          const uint8_t bits = model_byte(true, false, c.i, source + r);
          for (uint32_t b = 0; b < 8; b++) {
            uint32_t cx = px + b;
            if (cx >= width && !c.wrap) continue;
            cx %= width;
            if (!((bits >> (7 - b)) & 1)) continue;
            const uint32_t at = ry * width + cx;
            collided |= pixel(planes[plane], at);
            flip(planes[plane], at);
          }
        }
        source += c.n;
      }
    }

    chip8_runcpu(1.0f);
    const auto where = [&] {
      return ::testing::Message() << "round " << round << (c.xo ? " xo" : " designed") << " x=" << c.x << " y=" << c.y
                                  << " n=" << c.n << " i=" << std::hex << c.i << std::dec << " planes=" << c.planes
                                  << " extended=" << c.extended << " font=" << c.font << " wrap=" << c.wrap;
    };
    ASSERT_EQ(0, std::memcmp(planes[0], chip8.chip_screen, CHIP8_SCREENBYTES)) << where();
    ASSERT_EQ(0, std::memcmp(planes[1], chip8.chip_screen2, CHIP8_SCREENBYTES)) << where();
    ASSERT_EQ(chip8.chip_vreg[15], collided ? 1 : 0) << where();
    ASSERT_EQ(chip8.chip_charset, 0) << where();
  }
}

}  // namespace
