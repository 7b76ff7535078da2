// XO-CHIP: plane selection, sprites into the selected planes with collision per plane and
// wrapping or clipped edges, clearing and the four scrolls per plane, the 16-bit address load and
// the skips over it, the register range save and load, the large hex font, the audio pattern voice
// with its pitch and the sound timer, the second plane in the state dump and the four-colour
// picture.
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "chip8_testutil.h"
#include "emulator/chip8dump.h"
#include "machine/chip8xo.h"
#include "hw_common/video.h"

using namespace chip8test;

namespace {

constexpr uint32_t kSprite = 0x300;  // program offset of sprite data in the tests

class XoTest : public Chip8Test {
 protected:
  void SetUp() override {
    Chip8Test::SetUp();
    use(CHIP8_PLATFORM_XOCHIP);
  }
  static void use(Chip8Platform platform) {
    chip8_applyprofile(chip8_presetprofile(platform));
    chip8_resetcpu();
  }
  static void hires() {
    chip8.chip_extendedmode = 1;
    chip8.chip_screenwidth = 128;
    chip8.chip_screenheight = 64;
  }
  static uint8_t *plane(int p) { return p == 0 ? chip8.chip_screen : chip8.chip_screen2; }
  static int at(int p, int x, int y) {
    const int index = (y * chip8.chip_screenwidth + x) / 8;
    return (plane(p)[index] >> (7 - (x & 7))) & 1;
  }
  static void set(int p, int x, int y, int on) {
    const int index = (y * chip8.chip_screenwidth + x) / 8;
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
    plane(p)[index] = static_cast<uint8_t>(on ? plane(p)[index] | bit : plane(p)[index] & ~bit);
  }
  static int count(int p) {
    int n = 0;
    for (int y = 0; y < chip8.chip_screenheight; y++)
      for (int x = 0; x < chip8.chip_screenwidth; x++) n += at(p, x, y);
    return n;
  }
  // A plane filled with an irregular pattern, so that any misplaced pixel shows.
  static void scatter(int p, uint32_t seed) {
    for (int y = 0; y < chip8.chip_screenheight; y++)
      for (int x = 0; x < chip8.chip_screenwidth; x++) {
        seed = seed * 1103515245u + 12345u;
        set(p, x, y, (seed >> 16) & 1);
      }
  }
  static std::vector<int> snapshot(int p) {
    std::vector<int> s;
    for (int y = 0; y < chip8.chip_screenheight; y++)
      for (int x = 0; x < chip8.chip_screenwidth; x++) s.push_back(at(p, x, y));
    return s;
  }
  // Runs one DXYN with VX = x, VY = y.
  static void draw(int x, int y, int n) {
    chip8.chip_vreg[1] = static_cast<uint8_t>(x);
    chip8.chip_vreg[2] = static_cast<uint8_t>(y);
    chip8.chip_iregister = kSprite;
    chip8.chip_programcounter = 0;
    load({static_cast<uint16_t>(0xD120 | n)});
    step();
  }
  static void select(int planes) {
    chip8.chip_programcounter = 0;
    load({static_cast<uint16_t>(0xF001 | (planes << 8))});
    step();
  }
};

// ----- Planes and sprites -------------------------------------------------------------------------

struct PlaneCase {
  int planes;
  // Sprite block that lands in each plane: -1 none, 0 the rows at I, 1 the rows right after them.
  int block1, block2;
};

class XoPlaneTest : public XoTest, public ::testing::WithParamInterface<PlaneCase> {};

TEST_P(XoPlaneTest, EachSelectedPlaneTakesTheNextBlockOfRows) {
  const PlaneCase &c = GetParam();
  const uint8_t blocks[2][3] = {{0xF0, 0x3C, 0x81}, {0x0F, 0x66, 0x18}};
  poke(kSprite, {blocks[0][0], blocks[0][1], blocks[0][2], blocks[1][0], blocks[1][1], blocks[1][2]});
  select(c.planes);
  EXPECT_EQ(chip8.chip_planes, c.planes);
  draw(16, 4, 3);
  const int expect[2] = {c.block1, c.block2};
  for (int p = 0; p < 2; p++) {
    for (int r = 0; r < 3; r++) {
      const uint8_t want = expect[p] < 0 ? 0 : blocks[expect[p]][r];
      EXPECT_EQ(plane(p)[(4 + r) * 8 + 2], want) << "plane " << p + 1 << " row " << r;
    }
    EXPECT_EQ(count(p), expect[p] < 0 ? 0 : [&] {
      int n = 0;
      for (uint8_t b : blocks[expect[p]]) n += __builtin_popcount(b);
      return n;
    }());
  }
  EXPECT_EQ(chip8.chip_vreg[15], 0);
}

INSTANTIATE_TEST_SUITE_P(Xo, XoPlaneTest,
                         ::testing::Values(PlaneCase{0, -1, -1}, PlaneCase{1, 0, -1}, PlaneCase{2, -1, 0},
                                           PlaneCase{3, 0, 1}));

struct CollisionCase {
  int planes;
  int lit;  // plane (0 or 1) holding a pixel under the sprite
  int vf;
};

class XoCollisionTest : public XoTest, public ::testing::WithParamInterface<CollisionCase> {};

TEST_P(XoCollisionTest, OnlySelectedPlanesCollide) {
  const CollisionCase &c = GetParam();
  poke(kSprite, {0x80, 0x80});  // one pixel for each plane
  set(c.lit, 10, 10, 1);
  select(c.planes);
  draw(10, 10, 1);
  EXPECT_EQ(chip8.chip_vreg[15], c.vf);
  // A selected plane's pixel is turned off by the XOR; an unselected one stays.
  EXPECT_EQ(at(c.lit, 10, 10), ((c.planes >> c.lit) & 1) ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Xo, XoCollisionTest,
                         ::testing::Values(CollisionCase{1, 0, 1}, CollisionCase{1, 1, 0}, CollisionCase{2, 1, 1},
                                           CollisionCase{2, 0, 0}, CollisionCase{3, 0, 1}, CollisionCase{3, 1, 1},
                                           CollisionCase{0, 0, 0}));

struct EdgeCase {
  const char *name;
  bool high;
  int x, y, n;  // n = 0: 16x16
  bool wrap;
};

class XoEdgeTest : public XoTest, public ::testing::WithParamInterface<EdgeCase> {};

// The expected picture comes from a pixel-by-pixel model: sprite bit (r, c) lands on
// ((x mod W) + c, (y mod H) + r), taken modulo the display when wrapping, dropped past the right
// or bottom edge when clipping.
TEST_P(XoEdgeTest, SpritesWrapOrClipAtEveryEdge) {
  const EdgeCase &c = GetParam();
  Chip8Profile p = chip8_presetprofile(CHIP8_PLATFORM_XOCHIP);
  p.wrap = c.wrap ? CHIP8_QUIRK_ON : CHIP8_QUIRK_OFF;
  chip8_applyprofile(p);
  chip8_resetcpu();
  if (c.high) hires();
  const int w = chip8.chip_screenwidth, h = chip8.chip_screenheight;
  const int cols = c.n == 0 ? 16 : 8, rows = c.n == 0 ? 16 : c.n;
  std::vector<uint8_t> data;
  for (int k = 0; k < rows * cols / 8; k++) data.push_back(static_cast<uint8_t>(k * 37 + 0x5B));
  for (size_t k = 0; k < data.size(); k++) chip8_memwrite(kSprite + static_cast<uint32_t>(k), data[k]);
  std::set<std::pair<int, int>> want;
  for (int r = 0; r < rows; r++)
    for (int col = 0; col < cols; col++) {
      const uint8_t byte = data[r * (cols / 8) + col / 8];
      if (!((byte >> (7 - col % 8)) & 1)) continue;
      int px = c.x % w + col, py = c.y % h + r;
      if (c.wrap) {
        px %= w;
        py %= h;
      } else if (px >= w || py >= h) {
        continue;
      }
      want.insert({px, py});
    }
  draw(c.x, c.y, c.n);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) ASSERT_EQ(at(0, x, y), want.count({x, y}) ? 1 : 0) << "pixel " << x << "," << y;
  EXPECT_EQ(count(1), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Xo, XoEdgeTest,
    ::testing::Values(EdgeCase{"LowInside", false, 3, 2, 5, true}, EdgeCase{"LowRight", false, 60, 5, 4, true},
                      EdgeCase{"LowBottom", false, 8, 29, 6, true}, EdgeCase{"LowCorner", false, 61, 30, 9, true},
                      EdgeCase{"LowStartWraps", false, 250, 200, 7, true},
                      EdgeCase{"LowCornerClipped", false, 61, 30, 9, false},
                      EdgeCase{"LowStartWrapsClipped", false, 127, 63, 4, false},
                      EdgeCase{"Low16x16", false, 56, 24, 0, true}, EdgeCase{"Low16x16Clipped", false, 56, 24, 0, false},
                      EdgeCase{"HighRight", true, 123, 10, 8, true}, EdgeCase{"High16x16Corner", true, 120, 60, 0, true},
                      EdgeCase{"High16x16Clipped", true, 120, 60, 0, false},
                      EdgeCase{"HighAligned16", true, 112, 48, 0, true}),
    [](const ::testing::TestParamInfo<EdgeCase> &info) { return std::string(info.param.name); });

TEST_F(XoTest, LowResolutionDxy0FollowsTheSwitch) {
  for (int k = 0; k < 32; k++) chip8_memwrite(kSprite + k, 0xFF);
  draw(0, 0, 0);
  EXPECT_EQ(count(0), 256);  // the preset draws 16x16

  Chip8Profile p = chip8_presetprofile(CHIP8_PLATFORM_XOCHIP);
  p.dxy0 = CHIP8_DXY0_8X16;
  chip8_applyprofile(p);
  chip8_resetcpu();
  draw(0, 0, 0);
  EXPECT_EQ(count(0), 128);

  p.dxy0 = CHIP8_DXY0_NONE;
  chip8_applyprofile(p);
  chip8_resetcpu();
  chip8.chip_vreg[15] = 1;
  draw(0, 0, 0);
  EXPECT_EQ(count(0), 0);
  EXPECT_EQ(chip8.chip_vreg[15], 0);
}

// ----- Clearing and scrolling ---------------------------------------------------------------------

TEST_F(XoTest, ClearEmptiesOnlyTheSelectedPlanes) {
  for (int planes = 0; planes < 4; planes++) {
    SCOPED_TRACE(planes);
    scatter(0, 1);
    scatter(1, 2);
    const int before[2] = {count(0), count(1)};
    select(planes);
    chip8.chip_programcounter = 0;
    load({0x00E0});
    step();
    for (int p = 0; p < 2; p++) EXPECT_EQ(count(p), ((planes >> p) & 1) ? 0 : before[p]) << "plane " << p + 1;
  }
}

TEST_F(XoTest, ResolutionSwitchClearsBothPlanes) {
  for (uint16_t op : {0x00FF, 0x00FE}) {
    scatter(0, 3);
    scatter(1, 4);
    select(1);
    chip8.chip_programcounter = 0;
    load({op});
    step();
    EXPECT_EQ(count(0), 0) << std::hex << op;
    EXPECT_EQ(count(1), 0) << std::hex << op;
  }
}

struct ScrollCase {
  uint16_t op;
  int dx, dy;
};

class XoScrollTest : public XoTest, public ::testing::WithParamInterface<std::tuple<ScrollCase, bool, int>> {};

TEST_P(XoScrollTest, MovesTheSelectedPlanesByWholePixels) {
  const ScrollCase &c = std::get<0>(GetParam());
  if (std::get<1>(GetParam())) hires();
  const int planes = std::get<2>(GetParam());
  scatter(0, 11);
  scatter(1, 12);
  const std::vector<int> before[2] = {snapshot(0), snapshot(1)};
  select(planes);
  chip8.chip_programcounter = 0;
  load({c.op});
  step();
  const int w = chip8.chip_screenwidth, h = chip8.chip_screenheight;
  for (int p = 0; p < 2; p++) {
    const bool moves = (planes >> p) & 1;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        const int sx = moves ? x - c.dx : x, sy = moves ? y - c.dy : y;
        const int want = sx >= 0 && sx < w && sy >= 0 && sy < h ? before[p][sy * w + sx] : 0;
        ASSERT_EQ(at(p, x, y), want) << "plane " << p + 1 << " pixel " << x << "," << y;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Xo, XoScrollTest,
                         ::testing::Combine(::testing::Values(ScrollCase{0x00C3, 0, 3}, ScrollCase{0x00C0, 0, 0},
                                                              ScrollCase{0x00D5, 0, -5}, ScrollCase{0x00D1, 0, -1},
                                                              ScrollCase{0x00DF, 0, -15}, ScrollCase{0x00FB, 4, 0},
                                                              ScrollCase{0x00FC, -4, 0}),
                                            ::testing::Bool(), ::testing::Values(1, 2, 3)));

TEST_F(XoTest, ScrollUpIsNotAnInstructionElsewhere) {
  use(CHIP8_PLATFORM_SCHIPMODERN);
  chip8.chip_iregister = 0x40;
  load({0x00D2});
  ::testing::internal::CaptureStdout();
  step();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("not supported"), std::string::npos);
}

TEST_F(XoTest, TellarixInstructionsWorkAlongside) {
  chip8.chip_romsize = 100;
  scatter(0, 5);
  const std::vector<int> before = snapshot(0);
  load({0x0011, 0x0305, 0xF000, 0x1234, 0x00D3, 0xF201, 0x0010, 0x00D1});
  ::testing::internal::CaptureStdout();
  step(2);
  EXPECT_EQ(chip8.tellarix_enabled, 1);
  EXPECT_EQ(chip8.tellarix_sprw, 5);
  step();
  EXPECT_EQ(chip8.chip_iregister, 0x1234 - 0x200);
  EXPECT_EQ(chip8.chip_programcounter, 8);
  step(2);  // 00D3 scrolls nothing while the tellarix picture is on
  EXPECT_EQ(chip8.chip_planes, 2);
  step(2);  // back at 64x32, 00D1 scrolls the second plane only
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("not supported"), std::string::npos);
  EXPECT_EQ(chip8.tellarix_enabled, 0);
  EXPECT_EQ(chip8.chip_programcounter, 16);
  EXPECT_EQ(snapshot(0), before);
}

// ----- Memory -------------------------------------------------------------------------------------

TEST_F(XoTest, LongAddressLoadTakesFourBytes) {
  struct {
    uint16_t address;
  } cases[] = {{0xABCD}, {0x0200}, {0x0050}, {0xFFFF}};
  for (const auto &c : cases) {
    chip8.chip_programcounter = 0;
    load({0xF000, c.address});
    step();
    EXPECT_EQ(chip8.chip_iregister, static_cast<int32_t>(c.address) - 0x200) << std::hex << c.address;
    EXPECT_EQ(chip8.chip_programcounter, 4);
  }
}

struct SkipCase {
  const char *name;
  uint16_t op;
  bool taken;
};

class XoSkipTest : public XoTest, public ::testing::WithParamInterface<std::tuple<SkipCase, bool>> {};

TEST_P(XoSkipTest, SkipsPassTheWholeLongLoad) {
  const SkipCase &c = std::get<0>(GetParam());
  const bool xochip = std::get<1>(GetParam());
  if (!xochip) use(CHIP8_PLATFORM_SCHIP);
  chip8.chip_vreg[0] = 5;
  chip8.chip_vreg[1] = 5;
  chip8.chip_vreg[2] = 6;
  chip8.chip_vreg[3] = 0xE;  // a key nobody holds
  for (uint16_t following : {static_cast<uint16_t>(0xF000), static_cast<uint16_t>(0x6000)}) {
    chip8.chip_programcounter = 0;
    load({c.op, following, 0x1234});
    step();
    int want = 2;
    if (c.taken) want = following == 0xF000 && xochip ? 6 : 4;
    EXPECT_EQ(chip8.chip_programcounter, want) << "followed by " << std::hex << following;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Xo, XoSkipTest,
    ::testing::Combine(::testing::Values(SkipCase{"EqualTaken", 0x3005, true}, SkipCase{"EqualNot", 0x3006, false},
                                         SkipCase{"NotEqualTaken", 0x4006, true},
                                         SkipCase{"NotEqualNot", 0x4005, false},
                                         SkipCase{"RegistersEqual", 0x5010, true},
                                         SkipCase{"RegistersDiffer", 0x9020, true},
                                         SkipCase{"RegistersSame", 0x9010, false},
                                         SkipCase{"KeyUp", 0xE3A1, true}, SkipCase{"KeyDown", 0xE39E, false}),
                       ::testing::Bool()),
    [](const auto &info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Xo" : "Designed");
    });

struct RangeCase {
  int x, y;
};

class XoRangeTest : public XoTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(XoRangeTest, SavesAndLoadsRegisterRangesInEitherOrder) {
  const RangeCase &c = GetParam();
  const int count = std::abs(c.x - c.y) + 1;
  const int dir = c.x > c.y ? -1 : 1;
  for (int k = 0; k < 16; k++) chip8.chip_vreg[k] = static_cast<uint8_t>(0xA0 + k);
  chip8.chip_iregister = 0x400;
  for (int k = 0; k < 18; k++) chip8_memwrite(0x3FF + k, 0xEE);
  load({static_cast<uint16_t>(0x5002 | (c.x << 8) | (c.y << 4))});
  step();
  EXPECT_EQ(chip8.chip_iregister, 0x400);
  EXPECT_EQ(chip8_memread(0x3FF), 0xEE);
  for (int k = 0; k < count; k++) EXPECT_EQ(chip8_memread(0x400 + k), 0xA0 + c.x + dir * k) << k;
  EXPECT_EQ(chip8_memread(0x400 + count), 0xEE);

  // Loading the same bytes with X and Y exchanged puts them into the registers the other way round.
  for (uint8_t &r : chip8.chip_vreg) r = 0;
  chip8.chip_programcounter = 0;
  load({static_cast<uint16_t>(0x5003 | (c.y << 8) | (c.x << 4))});
  step();
  EXPECT_EQ(chip8.chip_iregister, 0x400);
  for (int k = 0; k < 16; k++) {
    const bool inrange = (k - c.x) * dir >= 0 && (k - c.x) * dir < count;
    // Register y - dir*j received byte j, which was saved from register x + dir*j.
    const int want = inrange ? 0xA0 + c.x + c.y - k : 0;
    EXPECT_EQ(chip8.chip_vreg[k], want) << "V" << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Xo, XoRangeTest,
                         ::testing::Values(RangeCase{2, 5}, RangeCase{5, 2}, RangeCase{7, 7}, RangeCase{0, 15},
                                           RangeCase{15, 0}));

TEST_F(XoTest, LargeFontHasSixteenDistinctDigits) {
  std::set<std::array<uint8_t, 10>> glyphs;
  for (int d = 0; d < 16; d++) {
    chip8.chip_vreg[4] = static_cast<uint8_t>(d);
    chip8.chip_programcounter = 0;
    load({0xF430});
    step();
    std::array<uint8_t, 10> rows{};
    for (int r = 0; r < 10; r++) rows[r] = chip8_memread(static_cast<uint32_t>(chip8.chip_iregister + r));
    if (d < 10) {
      for (int r = 0; r < 10; r++) EXPECT_EQ(rows[r], chip_characters[CHIP8_LARGEFONT + 10 * d + r]) << d;
    }
    int lit = 0;
    for (uint8_t b : rows) lit += b != 0;
    EXPECT_GE(lit, 8) << "digit " << d;
    glyphs.insert(rows);
  }
  EXPECT_EQ(glyphs.size(), 16u);

  // The letters survive the profile being installed again after a reset, as a program load does.
  chip8_applyprofile(chip8_presetprofile(CHIP8_PLATFORM_XOCHIP));
  chip8.chip_vreg[4] = 0xB;
  chip8.chip_programcounter = 0;
  load({0xF430});
  step();
  std::array<uint8_t, 10> rows{}, zero{};
  for (int r = 0; r < 10; r++) rows[r] = chip8_memread(static_cast<uint32_t>(chip8.chip_iregister + r));
  EXPECT_EQ(glyphs.count(rows), 1u);
  for (int r = 0; r < 10; r++) zero[r] = chip_characters[CHIP8_LARGEFONT + r];
  EXPECT_NE(rows, zero);
}

// ----- Audio pattern ------------------------------------------------------------------------------

TEST_F(XoTest, PatternRateFollowsThePitch) {
  struct {
    int pitch;
    double hz;
  } cases[] = {{64, 4000.0}, {112, 8000.0}, {16, 2000.0}, {160, 16000.0}, {40, 4000.0 / std::sqrt(2.0)}};
  for (const auto &c : cases) EXPECT_NEAR(chip8xo_patternrate(c.pitch), c.hz, 1e-6) << c.pitch;
}

// Sets up a pattern of alternating bytes 0xFF, 0x00 (a square wave of 16 pattern bits a period).
void square_pattern() {
  for (int k = 0; k < 16; k++) chip8_memwrite(0x500 + k, k % 2 ? 0x00 : 0xFF);
}

TEST_F(XoTest, PatternPlaysAtItsPitchThroughTheMixer) {
  Soundsystem_Init(44100, 8192, 16, 2);
  struct {
    int pitch;
    double tone;  // Hz: pattern bits a second / 16
  } cases[] = {{64, 250.0}, {112, 500.0}, {16, 125.0}, {88, 250.0 * std::sqrt(2.0)}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.pitch);
    chip8_resetcpu();
    square_pattern();
    chip8.chip_iregister = 0x500;
    chip8.chip_vreg[3] = static_cast<uint8_t>(c.pitch);
    chip8.chip_vreg[4] = 200;
    load({0xF002, 0xF33A, 0xF418});
    step(3);
    ASSERT_EQ(chip8xo.chip_patternvoice.playing, 1);
    // One second of output: count the rising edges of the left channel.
    std::vector<int16_t> out(2 * 44100);
    ZVL_MixBuffers(out.data(), static_cast<uint32_t>(out.size() * 2));
    int edges = 0;
    for (size_t k = 2; k < out.size(); k += 2) edges += out[k - 2] < 0 && out[k] > 0;
    EXPECT_NEAR(edges, c.tone, c.tone * 0.01 + 1);
    // The level is what the pattern bits say, never silence while a bit plays.
    int silent = 0;
    for (size_t k = 0; k < out.size(); k += 2) silent += out[k] == 0;
    EXPECT_EQ(silent, 0);
  }
}

TEST_F(XoTest, VoicePlaysWhileTheSoundTimerRuns) {
  // Timers on the 20 ms clock, so that the test moves them by moving the clock.
  Chip8Profile p = chip8_presetprofile(CHIP8_PLATFORM_XOCHIP);
  p.timer60 = CHIP8_QUIRK_OFF;
  chip8_applyprofile(p);
  chip8_resetcpu();
  square_pattern();
  chip8.chip_iregister = 0x500;
  chip8.chip_vreg[1] = 2;
  load({0xF118, 0xF002, 0xF118, 0x1206});
  step();
  // No pattern yet: the beep stands in.
  EXPECT_EQ(chip8beep.playing, 1);
  EXPECT_EQ(chip8xo.chip_patternvoice.playing, 0);
  Soundsystem_StopSound(&chip8beep);
  step(2);
  EXPECT_EQ(chip8xo.chip_patternvoice.playing, 1);
  EXPECT_EQ(chip8beep.playing, 0);
  EXPECT_EQ(chip8xo.chip_patternvoice.loop, 1u);
  next_frame(20);
  step();
  EXPECT_EQ(chip8.chip_soundtimer, 1);
  EXPECT_EQ(chip8xo.chip_patternvoice.playing, 1);
  next_frame(20);
  step();
  EXPECT_EQ(chip8.chip_soundtimer, 0);
  EXPECT_EQ(chip8xo.chip_patternvoice.playing, 0);  // stopped with the timer

  // A sound timer of 0 starts nothing; a reset silences the voice and forgets the pattern.
  chip8.chip_vreg[1] = 0;
  chip8.chip_programcounter = 4;
  step();
  EXPECT_EQ(chip8xo.chip_patternvoice.playing, 0);
  chip8.chip_vreg[1] = 9;
  chip8.chip_programcounter = 4;
  step();
  EXPECT_EQ(chip8xo.chip_patternvoice.playing, 1);
  chip8_resetcpu();
  EXPECT_EQ(chip8xo.chip_patternvoice.playing, 0);
  EXPECT_EQ(chip8.chip_patternloaded, 0);
}

TEST_F(XoTest, NewPatternChangesThePlayingVoice) {
  Soundsystem_Init(44100, 8192, 16, 2);
  for (int k = 0; k < 16; k++) chip8_memwrite(0x500 + k, 0xFF);  // all high
  for (int k = 0; k < 16; k++) chip8_memwrite(0x600 + k, 0x00);  // all low
  chip8.chip_iregister = 0x500;
  chip8.chip_vreg[1] = 100;
  load({0xF002, 0xF118, 0xA800, 0xF002});
  step(2);
  int16_t out[64];
  ZVL_MixBuffers(out, sizeof out);
  for (int16_t s : out) EXPECT_GT(s, 0);
  step(2);
  ZVL_MixBuffers(out, sizeof out);
  for (int16_t s : out) EXPECT_LT(s, 0);
}

TEST_F(XoTest, PatternAndPitchChangeWhileTheMixerRuns) {
  // The audio thread mixes the voice while the program rewrites its pattern, pitch and timer;
  // the output must stay a two-level signal (or silence) throughout.
  Soundsystem_Init(44100, 2048, 16, 2);
  square_pattern();
  for (int k = 0; k < 16; k++) chip8_memwrite(0x600 + k, static_cast<uint8_t>(0x5A ^ k));
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0}, mixes{0};
  std::thread mixer([&] {
    std::vector<int16_t> out(2 * 512);
    while (!stop.load()) {
      ZVL_MixBuffers(out.data(), static_cast<uint32_t>(out.size() * 2));
      for (int16_t v : out)
        if (v != 0 && v != 8192 && v != -8192) bad.fetch_add(1);
      mixes.fetch_add(1);
    }
  });
  // Loads one pattern or the other, sets a pitch from V2, starts the voice, and stops it again
  // through the timer (on the clock for this test).
  Chip8Profile p = chip8_presetprofile(CHIP8_PLATFORM_XOCHIP);
  p.timer60 = CHIP8_QUIRK_OFF;
  chip8_applyprofile(p);
  chip8_resetcpu();
  // Until the mixer has run a good number of times alongside (bounded all the same).
  for (int round = 0; round < 1000000 && (round < 300 || mixes.load() < 200); round++) {
    chip8.chip_iregister = round % 2 ? 0x500 : 0x600;
    chip8.chip_vreg[1] = 1;
    chip8.chip_vreg[2] = static_cast<uint8_t>(round * 7);
    chip8.chip_programcounter = 0;
    load({0xF002, 0xF23A, 0xF118, 0x1206});
    step(3);
    next_frame(20);
    step(2);
  }
  stop.store(true);
  mixer.join();
  EXPECT_GE(mixes.load(), 1);
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(chip8xo.chip_patternvoice.playing, 0);
}

// ----- Dump and picture ---------------------------------------------------------------------------

TEST_F(XoTest, DumpShowsTheSecondPlaneLikeTheFirst) {
  poke(kSprite, {0xA5, 0x3C});
  select(2);
  draw(8, 1, 1);
  select(1);
  chip8.chip_iregister = kSprite + 1;
  chip8.chip_vreg[1] = 16;
  chip8.chip_programcounter = 0;
  load({0xD121});
  step();
  const std::string json = chip8_dumpstate(0, 0);
  auto field = [&](const std::string &key) {
    const std::string marker = "\"" + key + "\":\"";
    const size_t at = json.find(marker);
    return at == std::string::npos ? std::string() : json.substr(at + marker.size(), 2 * CHIP8_SCREENBYTES);
  };
  const std::string first = field("chip_screen"), second = field("chip_screen2");
  ASSERT_EQ(second.size(), 2u * CHIP8_SCREENBYTES);
  // Row 1 at 64 pixels a row: byte 9 holds x = 8..15, byte 10 holds x = 16..23.
  EXPECT_EQ(second.substr(18, 2), "a5");
  EXPECT_EQ(first.substr(20, 2), "3c");
  EXPECT_EQ(second.find_first_not_of('0'), 18u);
  EXPECT_EQ(second.find_first_not_of('0', 20), std::string::npos);
  EXPECT_EQ(first.find_first_not_of('0'), 20u);
}

TEST_F(XoTest, PictureShowsFourColours) {
  ZVL_video.flags &= ~ZVL_VIDEO_16BIT;
  set(0, 1, 0, 1);
  set(1, 2, 0, 1);
  set(0, 3, 0, 1);
  set(1, 3, 0, 1);
  const uint32_t own[4] = {0x101010, 0x20A040, 0xC03020, 0xF0F0F0};
  chip8xo_setcolors(own);
  chip8_drawscreen();
  const auto *pixels = static_cast<const uint32_t *>(chip8.chip8bitmap.data);
  for (int k = 0; k < 4; k++) EXPECT_EQ(pixels[k], own[k]) << k;
  EXPECT_EQ(pixels[64], own[0]);  // row 1

  // The same in the 16-bit pixel depth.
  ZVL_video.flags |= ZVL_VIDEO_16BIT;
  chip8_drawscreen();
  ZVL_video.flags &= ~ZVL_VIDEO_16BIT;
  const auto *pixels16 = static_cast<const uint16_t *>(chip8.chip8bitmap.data);
  for (int k = 0; k < 4; k++) EXPECT_EQ(pixels16[k], CoreBlit_color24to16(own[k])) << k;
  chip8_drawscreen();

  // Without colours of its own the background and plane 1 follow the colour scheme.
  chip8xo_setcolors(nullptr);
  chip8_drawscreen();
  EXPECT_EQ(pixels[0], chip8settings.chip_bgcolor);
  EXPECT_EQ(pixels[1], chip8settings.chip_drawcolor);
  EXPECT_NE(pixels[2], pixels[0]);
  EXPECT_NE(pixels[3], pixels[2]);
  EXPECT_NE(pixels[3], pixels[1]);

  // The designed presets show plane 1 only.
  use(CHIP8_PLATFORM_SCHIP);
  set(1, 2, 0, 1);
  chip8_drawscreen();
  EXPECT_EQ(pixels[2], chip8settings.chip_bgcolor);
}

}  // namespace
