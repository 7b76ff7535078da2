// The tellarix extension: mode switches, the long load, palettes, sprite registers, the sample
// voice playing from program memory, palette-indexed sprites with clipping and the colour
// collision test, and the clear that ends a frame.
#include <cstring>
#include <string>
#include <vector>

#include "chip8_testutil.h"

using namespace chip8test;

namespace {

class TellarixTest : public Chip8Test {
 protected:
  static void enter() {
    chip8.tellarix_enabled = 1;
    chip8.chip_screenwidth = TELLARIX_WIDTH;
    chip8.chip_screenheight = TELLARIX_HEIGHT;
  }
  static uint8_t &at(int x, int y) { return chip8.tellarixbuffer[y * TELLARIX_WIDTH + x]; }
  // A w x h bitmap sprite of one index at offset 0x1000.
  static void solid_sprite(int w, int h, uint8_t index) {
    for (int i = 0; i < w * h; i++) chip8_memwrite(0x1000 + i, index);
    chip8.tellarix_sprw = w;
    chip8.tellarix_sprh = h;
    chip8.chip_iregister = 0x1000;
    chip8.chip_charset = 0;
  }
  static int count_index(uint8_t index) {
    int n = 0;
    for (uint8_t p : chip8.tellarixbuffer) n += p == index;
    return n;
  }
};

// ----- Mode switches ----------------------------------------------------------------------------

TEST_F(TellarixTest, EnterAndLeave) {
  chip8.chip_romsize = 60;
  chip8.tellarixpal[3] = 0x123456;
  at(5, 5) = 9;
  load({0x00FF, 0x0011, 0x0010});
  ::testing::internal::CaptureStdout();
  step(2);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("tellarix enabled\n"), std::string::npos);
  EXPECT_EQ(chip8.tellarix_enabled, 1);
  EXPECT_EQ(chip8.chip_screenwidth, 256);
  EXPECT_EQ(chip8.chip_screenheight, 192);
  EXPECT_EQ(chip8.chip_ticksperframe, 10000);
  EXPECT_EQ(chip8.tellarixpal[3], 0x123456u);  // neither palette nor picture is cleared
  EXPECT_EQ(at(5, 5), 9);
  step();
  EXPECT_EQ(chip8.tellarix_enabled, 0);
  EXPECT_EQ(chip8.chip_screenwidth, 64);
  EXPECT_EQ(chip8.chip_screenheight, 32);
  EXPECT_EQ(chip8.chip_ticksperframe, 30);   // half of a 60-byte program
  EXPECT_EQ(chip8.chip_extendedmode, 1);     // left as 00FF set it
  EXPECT_EQ(chip8.chip8bitmap.width, 128);   // also left
  EXPECT_EQ(chip8.chip8bitmap.height, 64);
}

// ----- Registers --------------------------------------------------------------------------------

struct LongLoadCase {
  uint16_t op, word;
  int32_t index;
};

class LongLoadTest : public TellarixTest, public ::testing::WithParamInterface<LongLoadCase> {};

TEST_P(LongLoadTest, SetsATwentyFourBitIndexAndSkipsTheWord) {
  chip8.chip_charset = 1;
  load({GetParam().op, GetParam().word});
  step();
  EXPECT_EQ(chip8.chip_iregister, GetParam().index);
  EXPECT_EQ(chip8.chip_programcounter, 4);
  EXPECT_EQ(chip8.chip_charset, 1);  // unchanged
}

INSTANTIATE_TEST_SUITE_P(Chip8, LongLoadTest,
                         ::testing::Values(LongLoadCase{0x0100, 0x0300, 0x100}, LongLoadCase{0x0112, 0x3456, 0x123256},
                                           LongLoadCase{0x01FF, 0xFFFF, 0xFFFDFF}, LongLoadCase{0x0100, 0x0000, -0x200}));

TEST_F(TellarixTest, SpriteAndDrawingRegisters) {
  struct {
    uint16_t op;
    int32_t *field;
    int32_t value;
  } cases[] = {
      {0x0300, &chip8.tellarix_sprw, 256}, {0x0310, &chip8.tellarix_sprw, 16},
      {0x0400, &chip8.tellarix_sprh, 256}, {0x0401, &chip8.tellarix_sprh, 1},
      {0x0580, &chip8.tellarix_alpha, 0x80}, {0x08F3, &chip8.tellarix_blendmode, 3},
      {0x0907, &chip8.tellarix_collisioncolor, 7},
  };
  for (const auto &c : cases) {
    chip8.chip_programcounter = 0;
    load({c.op});
    step();
    EXPECT_EQ(*c.field, c.value) << std::hex << c.op;
  }
}

TEST_F(TellarixTest, PaletteLoad) {
  chip8.chip_iregister = 0x400;
  poke(0x400, {0xAA, 0x11, 0x22, 0x33, 0x00, 0x44, 0x55, 0x66});
  chip8.tellarixpal[0] = 0x99;
  chip8.tellarixpal[3] = 0x77;
  load({0x0202});
  step();
  EXPECT_EQ(chip8.tellarixpal[0], 0x99u);  // entry 0 is never loaded
  EXPECT_EQ(chip8.tellarixpal[1], 0xAA112233u);
  EXPECT_EQ(chip8.tellarixpal[2], 0x00445566u);
  EXPECT_EQ(chip8.tellarixpal[3], 0x77u);
  EXPECT_EQ(chip8.tellarixpal[255], 0x00FFFFFFu);
  EXPECT_EQ(chip8.chip_iregister, 0x400);

  // 0200 loads nothing but still makes 255 white; 02FF loads 1..255 and then whitens 255.
  chip8.tellarixpal[255] = 0;
  chip8.chip_programcounter = 0;
  load({0x0200});
  step();
  EXPECT_EQ(chip8.tellarixpal[1], 0xAA112233u);
  EXPECT_EQ(chip8.tellarixpal[255], 0x00FFFFFFu);
  for (int i = 0; i < 255 * 4; i++) chip8_memwrite(0x400 + i, 0x01);
  chip8.chip_programcounter = 0;
  load({0x02FF});
  step();
  EXPECT_EQ(chip8.tellarixpal[1], 0x01010101u);
  EXPECT_EQ(chip8.tellarixpal[254], 0x01010101u);
  EXPECT_EQ(chip8.tellarixpal[255], 0x00FFFFFFu);
}

TEST_F(TellarixTest, PaletteReadsWrapAtTheEndOfMemory) {
  chip8.chip_iregister = CHIP8_MEMORYSIZE - 2;
  poke(CHIP8_MEMORYSIZE - 2, {0x01, 0x02});
  poke(0, {0x03, 0x04});
  load({0x0201}, 0x10);
  chip8.chip_programcounter = 0x10;
  step();
  EXPECT_EQ(chip8.tellarixpal[1], 0x01020304u);
}

// ----- The sample voice -------------------------------------------------------------------------

// Writes a sample header (rate, 24-bit length) at offset at.
void sample_header(uint32_t at, uint32_t rate, uint32_t length) {
  poke(at, {static_cast<uint8_t>(rate >> 8), static_cast<uint8_t>(rate), static_cast<uint8_t>(length >> 16),
            static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0xEE});
}

TEST_F(TellarixTest, PlaySampleFromProgramMemory) {
  sample_header(0x800, 22050, 1000);
  chip8.chip_iregister = 0x800;
  load({0x06AB});
  step();
  const Sound &s = chip8.tellarixsound;
  EXPECT_EQ(s.frequency, 22050u);
  EXPECT_EQ(s.length, 1000u);
  EXPECT_EQ(s.size, 1000u);
  EXPECT_EQ(s.step, 128u);  // half a sample per 44.1 kHz output frame
  EXPECT_EQ(s.data, chip8.chip_memory + 0x806);
  EXPECT_EQ(s.playing, 1);
  EXPECT_EQ(s.loop, 1u);
  EXPECT_EQ(soundsystem.numactive, 1);

  // Issued again while playing: restarts, no second voice.
  chip8.tellarixsound.position = 5000;
  chip8.chip_programcounter = 0;
  step();
  EXPECT_EQ(chip8.tellarixsound.position, 0u);
  EXPECT_EQ(soundsystem.numactive, 1);

  // 07NN stops it.
  load({0x0712}, 2);
  step();
  EXPECT_EQ(chip8.tellarixsound.playing, 0);
  EXPECT_EQ(soundsystem.numactive, 0);
}

TEST_F(TellarixTest, SampleRunningPastTheEndIsCut) {
  const uint32_t header = CHIP8_MEMORYSIZE - 106;  // 100 sample bytes before the end
  sample_header(header, 8000, 0xFFFFFF);
  chip8.chip_iregister = static_cast<int32_t>(header);
  load({0x0600});
  step();
  EXPECT_EQ(chip8.tellarixsound.length, 100u);
  EXPECT_EQ(chip8.tellarixsound.size, 100u);
  EXPECT_EQ(chip8.tellarixsound.data, chip8.chip_memory + CHIP8_MEMORYSIZE - 100);
}

TEST_F(TellarixTest, ResetLetsAPlayingSampleRunOut) {
  sample_header(0x800, 44100, 10);
  chip8.chip_iregister = 0x800;
  load({0x0600});
  step();
  chip8_resetcpu();
  EXPECT_EQ(chip8.tellarixsound.playing, 1);
  EXPECT_EQ(chip8.tellarixsound.loop, 0u);
  EXPECT_EQ(chip8.tellarixsound.data, chip8.chip_memory + 0x806);  // not re-created
}

TEST_F(TellarixTest, ChangingMemoryUnderAPlayingSampleChangesTheSound) {
  // Mixes through the real mixer (no device is opened): the output follows program memory.
  Soundsystem_Init(44100, 8192, 16, 2);
  sample_header(0x800, 44100, 4);
  poke(0x806, {128, 128, 128, 128});
  chip8.chip_iregister = 0x800;
  load({0x0600, 0xF375});
  step();
  int16_t out[8];
  ZVL_MixBuffers(out, sizeof out);
  for (int16_t v : out) EXPECT_EQ(v, 0);  // 128 is silence
  // The program overwrites the samples while they play.
  chip8.chip_iregister = 0x806;
  for (int k = 0; k < 4; k++) chip8.chip_vreg[k] = 255;
  step();
  ZVL_MixBuffers(out, sizeof out);
  for (int16_t v : out) EXPECT_GT(v, 0);
}

// ----- Sprites ------------------------------------------------------------------------------------

TEST_F(TellarixTest, BitmapSpriteIsOpaqueWithTransparentZero) {
  enter();
  chip8.tellarix_sprw = 3;
  chip8.tellarix_sprh = 2;
  poke(0x1000, {1, 0, 2, 3, 4, 0});
  chip8.chip_iregister = 0x1000;
  at(11, 20) = 77;  // under a transparent byte
  at(10, 20) = 50;
  chip8_drawsprite8(10, 20, 0);
  EXPECT_EQ(at(10, 20), 1);
  EXPECT_EQ(at(11, 20), 77);
  EXPECT_EQ(at(12, 20), 2);
  EXPECT_EQ(at(10, 21), 3);
  EXPECT_EQ(at(11, 21), 4);
  EXPECT_EQ(at(12, 21), 0);
  EXPECT_EQ(chip8.chip_vreg[15], 0);
}

struct ClipCase {
  const char *name;
  uint8_t x, y;
  int w, h;
  int drawn;  // pixels drawn
};

class ClipTest : public TellarixTest, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(ClipTest, ClipsAtRightAndBottomWithoutWrapping) {
  const ClipCase &c = GetParam();
  enter();
  solid_sprite(c.w, c.h, 9);
  chip8_drawsprite8(c.x, c.y, 0);
  EXPECT_EQ(count_index(9), c.drawn);
  EXPECT_EQ(chip8.chip_vreg[15], 0);
  // Nothing wraps to the left edge or the top.
  if (c.x > 0) {
    for (int y = 0; y < TELLARIX_HEIGHT; y++) EXPECT_EQ(at(0, y), 0) << y;
  }
  if (c.y > 0) {
    for (int x = 0; x < TELLARIX_WIDTH; x++) EXPECT_EQ(at(x, 0), 0) << x;
  }
}

INSTANTIATE_TEST_SUITE_P(Chip8, ClipTest,
                         ::testing::Values(ClipCase{"inside", 10, 10, 16, 16, 256},
                                           ClipCase{"right_edge", 250, 10, 16, 16, 6 * 16},
                                           ClipCase{"bottom_edge", 10, 190, 16, 4, 2 * 16},
                                           ClipCase{"below_the_picture", 10, 200, 16, 4, 0},
                                           ClipCase{"corner", 255, 191, 256, 256, 1},
                                           ClipCase{"full_size", 0, 0, 256, 256, 256 * 192}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(TellarixTest, ClippedColumnsStillConsumeTheirBytes) {
  // Rows of a 16-wide sprite at x = 250: each row keeps its own first six bytes.
  enter();
  chip8.tellarix_sprw = 16;
  chip8.tellarix_sprh = 3;
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 16; c++) chip8_memwrite(0x1000 + r * 16 + c, static_cast<uint8_t>(r * 16 + c + 1));
  chip8.chip_iregister = 0x1000;
  chip8_drawsprite8(250, 0, 0);
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 6; c++) EXPECT_EQ(at(250 + c, r), r * 16 + c + 1) << r << "," << c;
}

struct CollisionCase {
  const char *name;
  int collisioncolor;
  uint8_t under;   // index already in the picture
  bool font;       // font glyph (drawn as 255) or bitmap sprite
  uint8_t index;   // bitmap sprite index
  int vf;
};

class CollisionTest : public TellarixTest, public ::testing::WithParamInterface<CollisionCase> {};

TEST_P(CollisionTest, ReportsOverdrawingOfTheCollisionColour) {
  const CollisionCase &c = GetParam();
  enter();
  chip8.tellarix_collisioncolor = c.collisioncolor;
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) at(40 + x, 40 + y) = c.under;
  if (c.font) {
    chip8.chip_iregister = 0;  // small glyph 0
    chip8.chip_charset = 1;
    chip8_drawsprite8(40, 40, 5);
    EXPECT_EQ(at(40, 40), 255);
    EXPECT_EQ(at(41, 41), c.under);  // the glyph's hole
  } else {
    solid_sprite(4, 4, c.index);
    chip8_drawsprite8(40, 40, 0);
    EXPECT_EQ(at(40, 40), c.index);
  }
  EXPECT_EQ(chip8.chip_vreg[15], c.vf);
  EXPECT_EQ(chip8.chip_charset, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Chip8, CollisionTest,
    ::testing::Values(CollisionCase{"index5_over_255", 255, 255, false, 5, 1},
                      CollisionCase{"index5_over_0", 255, 0, false, 5, 0},
                      CollisionCase{"index255_over_255", 255, 255, false, 255, 0},
                      CollisionCase{"font_over_255", 255, 255, true, 0, 1},
                      CollisionCase{"font_over_1_with_colour_1", 1, 1, true, 0, 0},
                      CollisionCase{"index5_over_1_with_colour_1", 1, 1, false, 5, 1},
                      CollisionCase{"colour_0_on_cleared_area", 0, 0, false, 3, 1},
                      CollisionCase{"font_colour_0_on_cleared_area", 0, 0, true, 0, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TellarixTest, TransparentAndClippedPixelsNeverCollide) {
  enter();
  chip8.tellarix_collisioncolor = 0;
  solid_sprite(16, 4, 0);  // all transparent
  chip8_drawsprite8(0, 0, 0);
  EXPECT_EQ(chip8.chip_vreg[15], 0);
  solid_sprite(4, 4, 6);
  chip8_drawsprite8(10, 195, 0);  // all clipped
  EXPECT_EQ(chip8.chip_vreg[15], 0);
}

// The draw works a row at a time; this holds it against the pixel-by-pixel rule (opaque non-zero
// bytes, clipped at column 255 and row 191, a collision when a byte other than the collision colour
// lands on it) over random sprites, positions, sizes and colours, with sources that run past the
// end of program memory and wrap.
TEST_F(TellarixTest, RowDrawAgreesWithThePixelRuleEverywhere) {
  enter();
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  std::vector<uint8_t> expected(TELLARIX_BUFFERSIZE);
  for (int round = 0; round < 300; round++) {
    for (uint8_t &p : chip8.tellarixbuffer) p = static_cast<uint8_t>(next() % 4);
    const int w = 1 + static_cast<int>(next() % 256), h = 1 + static_cast<int>(next() % 256);
    const uint8_t x = static_cast<uint8_t>(next()), y = static_cast<uint8_t>(next());
    const int collision = static_cast<int>(next() % 4);
    const uint32_t source = round % 5 == 0 ? CHIP8_MEMORYSIZE - static_cast<uint32_t>(next() % 512) : 0x1000;
    for (int i = 0; i < w * h; i++) chip8_memwrite(source + i, static_cast<uint8_t>(next() % 4));
    chip8.tellarix_sprw = w;
    chip8.tellarix_sprh = h;
    chip8.tellarix_collisioncolor = collision;
    chip8.chip_iregister = static_cast<int32_t>(source);
    chip8.chip_charset = 0;
    std::memcpy(expected.data(), chip8.tellarixbuffer, expected.size());
    int vf = 0;
    for (int r = 0; r < h; r++)
      for (int c = 0; c < w; c++) {
        const uint8_t p = chip8.chip_memory[(source + r * w + c) & CHIP8_MEMORYMASK];
        if (p == 0 || x + c > TELLARIX_WIDTH - 1 || y + r > TELLARIX_HEIGHT - 1) continue;
        uint8_t &under = expected[(y + r) * TELLARIX_WIDTH + x + c];
        if (under == collision && p != collision) vf = 1;
        under = p;
      }
    chip8_drawsprite8(x, y, 0);
    ASSERT_EQ(std::memcmp(expected.data(), chip8.tellarixbuffer, expected.size()), 0)
        << "round " << round << ": " << w << "x" << h << " at " << int(x) << "," << int(y);
    ASSERT_EQ(chip8.chip_vreg[15], vf) << "round " << round;
  }
}

TEST_F(TellarixTest, FontGlyphClipsAtTheEdges) {
  enter();
  chip8.chip_iregister = 80;  // large glyph 0
  chip8.chip_charset = 1;
  chip8_drawsprite8(252, 186, 10);  // rows 186..191 only, columns 252..255 only
  int drawn = count_index(255);
  int expected = 0;
  for (int r = 0; r < 6; r++)
    for (int c = 0; c < 4; c++) expected += (chip_characters[80 + r] >> (7 - c)) & 1;
  EXPECT_EQ(drawn, expected);
}

TEST_F(TellarixTest, DrawInstructionUsesColourSpritesAndNeverEndsTheFrame) {
  chip8settings.chip_emulationmode = 1;
  poke(0x1000, {4, 4, 4, 4});
  chip8.chip_vreg[1] = 100;
  chip8.chip_vreg[2] = 50;
  // Enter, 2x2 sprites, I = 0x1000 by a long load, draw, then loop on the draw.
  load({0x0011, 0x0302, 0x0402, 0x0100, 0x1200, 0xD120, 0x120A});
  const int executed = run_frame();
  EXPECT_EQ(at(100, 50), 4);
  EXPECT_EQ(at(101, 51), 4);
  EXPECT_EQ(at(102, 50), 0);
  EXPECT_EQ(chip8.chip_screen[0], 0);  // the bit plane is not drawn
  EXPECT_EQ(executed, 5000);           // the VIP display wait does not apply
}

TEST_F(TellarixTest, ClearPresentsScansEndsTheFrameAndClears) {
  chip8.tellarixpal[0] = 0x102030;
  chip8.chip_romsize = 200;
  load({0x0011, 0x7101, 0x00E0, 0x1202});
  std::memset(chip8.tellarixbuffer, 3, sizeof chip8.tellarixbuffer);
  chip8.chip_screen[0] = 0xFF;
  const int executed = run_frame();
  EXPECT_EQ(executed, 3);
  EXPECT_EQ(count_index(0), TELLARIX_BUFFERSIZE);
  EXPECT_EQ(chip8.chip_screen[0], 0xFF);         // the bit plane stays
  EXPECT_EQ(chip8.chip8_framespresented, 1u);    // the main loop does not present in tellarix mode
  // The next frame goes on after the clear and ends at the next clear.
  EXPECT_EQ(run_frame(), 3);
  EXPECT_EQ(chip8.chip_vreg[1], 2);
  EXPECT_EQ(chip8.chip8_framespresented, 2u);
}

}  // namespace
