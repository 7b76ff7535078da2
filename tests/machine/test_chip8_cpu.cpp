// The instruction step: CHIP-8 and SuperChip instructions in both variants, the return stack, the
// timers with the beep, the key wait, the debug trace, unsupported instructions, pacing, and the
// wrapping of every address into program memory.
#include <string>
#include <vector>

#include "chip8_testutil.h"

using namespace chip8test;

namespace {

// ----- Register arithmetic ----------------------------------------------------------------------

struct AluCase {
  const char *name;
  int variant;  // 0 SuperChip mode, 1 VIP mode
  uint16_t opcode;
  uint8_t v1, v2, vf;  // V1, V2 and VF before
  int x;               // register that receives the result
  uint8_t result;      // VX after (VF after when x is 15)
  uint8_t flag;        // VF after
};

const AluCase kAluCases[] = {
    {"add_immediate_wraps_keeps_vf", 0, 0x71FF, 0x02, 0, 0x55, 1, 0x01, 0x55},
    {"copy", 0, 0x8120, 0x00, 0x9A, 0x55, 1, 0x9A, 0x55},
    {"or_keeps_vf", 0, 0x8121, 0xF0, 0x0F, 0x55, 1, 0xFF, 0x55},
    {"and_keeps_vf", 0, 0x8122, 0xF3, 0x3F, 0x55, 1, 0x33, 0x55},
    {"xor_keeps_vf", 0, 0x8123, 0xFF, 0x0F, 0x55, 1, 0xF0, 0x55},
    {"add_no_carry", 0, 0x8124, 0x10, 0x20, 0x55, 1, 0x30, 0},
    {"add_carry", 0, 0x8124, 0xF0, 0x20, 0x00, 1, 0x10, 1},
    {"add_exactly_256", 0, 0x8124, 0x80, 0x80, 0x00, 1, 0x00, 1},
    {"add_into_vf_gives_carry_not_sum", 0, 0x8F14, 0x01, 0, 0xFF, 15, 1, 1},
    {"sub_no_borrow", 0, 0x8125, 0x30, 0x10, 0x00, 1, 0x20, 1},
    {"sub_equal_is_no_borrow", 0, 0x8125, 0x30, 0x30, 0x00, 1, 0x00, 1},
    {"sub_borrow", 0, 0x8125, 0x10, 0x30, 0x01, 1, 0xE0, 0},
    {"sub_into_vf", 0, 0x8F15, 0x01, 0, 0x05, 15, 1, 1},
    {"subn_no_borrow", 0, 0x8127, 0x10, 0x30, 0x00, 1, 0x20, 1},
    {"subn_borrow", 0, 0x8127, 0x30, 0x10, 0x01, 1, 0xE0, 0},
    {"shr_schip_uses_vx", 0, 0x8126, 0x03, 0x80, 0x00, 1, 0x01, 1},
    {"shr_vip_uses_vy", 1, 0x8126, 0x03, 0x80, 0x01, 1, 0x40, 0},
    {"shr_into_vf_flag_wins", 0, 0x8F06, 0, 0, 0x03, 15, 1, 1},
    {"shl_schip_uses_vx", 0, 0x812E, 0x81, 0x01, 0x00, 1, 0x02, 1},
    {"shl_vip_uses_vy", 1, 0x812E, 0x81, 0x40, 0x01, 1, 0x80, 0},
    {"shl_vip_flag_from_vy", 1, 0x812E, 0x01, 0xC0, 0x00, 1, 0x80, 1},
    {"nop_8xy8", 0, 0x8128, 0x11, 0x22, 0x55, 1, 0x11, 0x55},
    {"nop_8xyd", 0, 0x812D, 0x11, 0x22, 0x55, 1, 0x11, 0x55},
    {"nop_8xyf", 0, 0x812F, 0x11, 0x22, 0x55, 1, 0x11, 0x55},
};

class AluTest : public Chip8Test, public ::testing::WithParamInterface<AluCase> {};

TEST_P(AluTest, ResultAndFlag) {
  const AluCase &c = GetParam();
  chip8settings.chip_emulationmode = c.variant;
  chip8.chip_vreg[1] = c.v1;
  chip8.chip_vreg[2] = c.v2;
  chip8.chip_vreg[15] = c.vf;
  load({c.opcode});
  step();
  EXPECT_EQ(chip8.chip_vreg[c.x], c.result);
  EXPECT_EQ(chip8.chip_vreg[15], c.flag);
  EXPECT_EQ(chip8.chip_programcounter, 2);
}

INSTANTIATE_TEST_SUITE_P(Chip8, AluTest, ::testing::ValuesIn(kAluCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ----- Skips ------------------------------------------------------------------------------------

struct SkipCase {
  uint16_t opcode;
  uint8_t v1, v2;
  bool skips;
};

class SkipTest : public Chip8Test, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(SkipTest, AdvancesByTwoOrFour) {
  const SkipCase &c = GetParam();
  chip8.chip_vreg[1] = c.v1;
  chip8.chip_vreg[2] = c.v2;
  load({c.opcode});
  step();
  EXPECT_EQ(chip8.chip_programcounter, c.skips ? 4 : 2) << std::hex << c.opcode;
}

INSTANTIATE_TEST_SUITE_P(Chip8, SkipTest,
                         ::testing::Values(SkipCase{0x3142, 0x42, 0, true}, SkipCase{0x3142, 0x41, 0, false},
                                           SkipCase{0x4142, 0x42, 0, false}, SkipCase{0x4142, 0x41, 0, true},
                                           SkipCase{0x5120, 7, 7, true}, SkipCase{0x5127, 7, 7, true},
                                           SkipCase{0x5120, 7, 8, false}, SkipCase{0x9120, 7, 8, true},
                                           SkipCase{0x912F, 7, 8, true}, SkipCase{0x9120, 7, 7, false}));

// ----- Jumps, calls and the return stack ----------------------------------------------------------

TEST_F(Chip8Test, JumpsUseProgramOffsets) {
  load({0x1300});
  step();
  EXPECT_EQ(chip8.chip_programcounter, 0x100);

  chip8.chip_programcounter = 0;
  chip8.chip_vreg[0] = 4;
  load({0xB300});
  step();
  EXPECT_EQ(chip8.chip_programcounter, 0x104);  // address 0x304
}

TEST_F(Chip8Test, CallAndReturnResumeAfterTheCall) {
  load({0x6101, 0x2208, 0x6103, 0x1206}, 0);  // 0x206: jump to itself
  load({0x6102, 0x00EE}, 8);                   // subroutine at 0x208
  step(2);
  EXPECT_EQ(chip8.chip_programcounter, 8);
  EXPECT_EQ(chip8.chip_currentstack, 2);
  EXPECT_EQ(chip8.chip_stack[0], 2);  // the call's own offset, low byte first
  EXPECT_EQ(chip8.chip_stack[1], 0);
  step(2);
  EXPECT_EQ(chip8.chip_programcounter, 4);
  EXPECT_EQ(chip8.chip_currentstack, 0);
  step();
  EXPECT_EQ(chip8.chip_vreg[1], 3);
}

TEST_F(Chip8Test, CallStoresOffsetLowByteFirst) {
  chip8.chip_programcounter = 0x1234;
  load({0x2200}, 0x1234);
  step();
  EXPECT_EQ(chip8.chip_stack[0], 0x34);
  EXPECT_EQ(chip8.chip_stack[1], 0x12);
}

TEST_F(Chip8Test, StackWrapsWithinItsSixteenSlots) {
  // Seventeen nested calls: the last reuses the first slot, the stack position stays in range.
  for (int i = 0; i < 17; i++) load({static_cast<uint16_t>(0x2200 + 2 * (i + 1))}, 2 * i);
  step(16);
  EXPECT_EQ(chip8.chip_currentstack, 32);
  step();
  EXPECT_EQ(chip8.chip_currentstack, 2);
  EXPECT_EQ(chip8.chip_stack[0], 32);  // the 17th call came from offset 32
  EXPECT_EQ(chip8.chip_programcounter, 34);

  // Returning on an empty stack takes the last slot and keeps the position in range.
  chip8_resetcpu();
  chip8.chip_stack[30] = 0x40;
  chip8.chip_stack[31] = 0x00;
  load({0x00EE});
  step();
  EXPECT_EQ(chip8.chip_currentstack, 30);
  EXPECT_EQ(chip8.chip_programcounter, 0x42);
}

// ----- Index register, font and memory instructions ------------------------------------------------

TEST_F(Chip8Test, IndexLoadChoosesFontOrProgramMemory) {
  load({0xA05C});
  step();
  EXPECT_EQ(chip8.chip_iregister, 0x5C);
  EXPECT_EQ(chip8.chip_charset, 1);
  chip8.chip_programcounter = 0;
  load({0xA300});
  step();
  EXPECT_EQ(chip8.chip_iregister, 0x100);
  EXPECT_EQ(chip8.chip_charset, 0);
  chip8.chip_programcounter = 0;
  load({0xA100});
  step();
  EXPECT_EQ(chip8.chip_iregister, -0x100);
  EXPECT_EQ(chip8.chip_charset, 0);
}

TEST_F(Chip8Test, FontThenProgramMemoryWithTheSameIndex) {
  // A05C, D015, D015: the first draw takes 5 bytes of the font at 0x5C, the second (charset now
  // cleared) program memory at offset 0x5C.
  load({0xA05C, 0xD015, 0xD015});
  poke(0x5C, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  step(2);
  for (int r = 0; r < 5; r++) EXPECT_EQ(chip8.chip_screen[r * 8], chip_characters[0x5C + r]) << r;
  step();
  for (int r = 0; r < 5; r++) EXPECT_EQ(chip8.chip_screen[r * 8], chip_characters[0x5C + r] ^ 0xFF) << r;
}

TEST_F(Chip8Test, GlyphInstructionsPointIntoTheFont) {
  chip8.chip_vreg[3] = 0x1B;  // low digit B
  load({0xF329, 0xF330});
  step();
  EXPECT_EQ(chip8.chip_iregister, 5 * 0xB);
  EXPECT_EQ(chip8.chip_charset, 1);
  chip8.chip_charset = 0;
  step();
  EXPECT_EQ(chip8.chip_iregister, 80 + 10 * 0xB);
  EXPECT_EQ(chip8.chip_charset, 1);
}

TEST_F(Chip8Test, IndexAddHasNoFlagAndNoWrap) {
  chip8.chip_iregister = 0xFFF;
  chip8.chip_vreg[2] = 0xFF;
  chip8.chip_vreg[15] = 0x55;
  load({0xF21E});
  step();
  EXPECT_EQ(chip8.chip_iregister, 0xFFF + 0xFF);
  EXPECT_EQ(chip8.chip_vreg[15], 0x55);
}

TEST_F(Chip8Test, DecimalDigits) {
  for (int value : {0, 7, 42, 100, 255}) {
    chip8_resetcpu();
    chip8.chip_iregister = 0x300;
    chip8.chip_charset = 1;  // ignored: memory instructions always use program memory
    chip8.chip_vreg[4] = static_cast<uint8_t>(value);
    load({0xF433});
    step();
    EXPECT_EQ(chip8.chip_memory[0x300], value / 100) << value;
    EXPECT_EQ(chip8.chip_memory[0x301], (value / 10) % 10) << value;
    EXPECT_EQ(chip8.chip_memory[0x302], value % 10) << value;
  }
}

struct StoreCase {
  uint16_t opcode;
  int variant;
  int32_t index_after;  // I starts at 0x100
};

class StoreLoadTest : public Chip8Test, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(StoreLoadTest, MovesRegistersAndAdvancesIndexAsTheVariantSays) {
  const StoreCase &c = GetParam();
  chip8settings.chip_emulationmode = c.variant;
  chip8.chip_iregister = 0x100;
  const bool store = (c.opcode & 0xFF) == 0x55 || (c.opcode & 0xFF) == 0x75;
  for (int k = 0; k < 16; k++) chip8.chip_vreg[k] = static_cast<uint8_t>(store ? 0xA0 + k : 0);
  poke(0x100, {0x11, 0x22, 0x33, 0x44, 0x55});
  if (store) poke(0x100, {0, 0, 0, 0, 0x99});
  load({c.opcode});
  step();
  EXPECT_EQ(chip8.chip_iregister, c.index_after);
  for (int k = 0; k <= 3; k++) {
    if (store)
      EXPECT_EQ(chip8.chip_memory[0x100 + k], 0xA0 + k) << k;
    else
      EXPECT_EQ(chip8.chip_vreg[k], 0x11 * (k + 1)) << k;
  }
  // Only V0..V3 take part.
  if (store)
    EXPECT_EQ(chip8.chip_memory[0x104], 0x99);
  else
    EXPECT_EQ(chip8.chip_vreg[4], 0);
}

INSTANTIATE_TEST_SUITE_P(Chip8, StoreLoadTest,
                         ::testing::Values(StoreCase{0xF355, 0, 0x100}, StoreCase{0xF355, 1, 0x104},
                                           StoreCase{0xF375, 0, 0x100}, StoreCase{0xF375, 1, 0x100},
                                           StoreCase{0xF365, 0, 0x100}, StoreCase{0xF365, 1, 0x104},
                                           StoreCase{0xF385, 0, 0x100}, StoreCase{0xF385, 1, 0x100}));

TEST_F(Chip8Test, RandomSequenceRestartsWithEveryReset) {
  load({0xC1FF, 0xC2FF, 0xC30F});
  step(3);
  EXPECT_EQ(chip8.chip_vreg[1], 0x11);
  EXPECT_EQ(chip8.chip_vreg[2], 0xA4);
  EXPECT_EQ(chip8.chip_vreg[3], 0xBA & 0x0F);
  EXPECT_EQ(chip8.chip_randomcount, 3);
  chip8_resetcpu();
  step();
  EXPECT_EQ(chip8.chip_vreg[1], 0x11);

  // The position wraps from 255 to 0.
  chip8.chip_randomcount = 255;
  chip8.chip_programcounter = 0;
  step();
  EXPECT_EQ(chip8.chip_vreg[1], chip_randomtab[255]);
  EXPECT_EQ(chip8.chip_randomcount, 0);
}

// ----- Resolution, exit, clear -----------------------------------------------------------------

struct ResolutionCase {
  uint16_t opcode;
  int32_t romsize;
  int32_t speed;
  int32_t width, height, extended;
};

class ResolutionTest : public Chip8Test, public ::testing::WithParamInterface<ResolutionCase> {};

TEST_P(ResolutionTest, SetsSizeAndSpeed) {
  const ResolutionCase &c = GetParam();
  chip8.chip_romsize = c.romsize;
  chip8.chip_screen[300] = 0x5A;
  load({c.opcode});
  step();
  EXPECT_EQ(chip8.chip_ticksperframe, c.speed);
  EXPECT_EQ(chip8.chip_screenwidth, c.width);
  EXPECT_EQ(chip8.chip_screenheight, c.height);
  EXPECT_EQ(chip8.chip_extendedmode, c.extended);
  EXPECT_EQ(chip8.chip8bitmap.width, c.width);
  EXPECT_EQ(chip8.chip8bitmap.height, c.height);
  EXPECT_EQ(chip8.chip_screen[300], 0x5A);  // display memory is not cleared
}

INSTANTIATE_TEST_SUITE_P(Chip8, ResolutionTest,
                         ::testing::Values(ResolutionCase{0x00FF, 150, 75, 128, 64, 1},
                                           ResolutionCase{0x00FF, 198, 99, 128, 64, 1},
                                           ResolutionCase{0x00FF, 200, 100, 128, 64, 1},
                                           ResolutionCase{0x00FF, 300, 100, 128, 64, 1},
                                           ResolutionCase{0x00FE, 60, 30, 64, 32, 0},
                                           ResolutionCase{0x00FE, 99, 49, 64, 32, 0},
                                           ResolutionCase{0x00FE, 100, 50, 64, 32, 0},
                                           ResolutionCase{0x00FE, 1, 0, 64, 32, 0}));

TEST_F(Chip8Test, ExitAndClear) {
  chip8.chip_screen[0] = 0xFF;
  chip8.chip_screen[255] = 0xFF;
  chip8.chip_screen[256] = 0xFF;  // outside the low resolution display: kept
  load({0x00E0, 0x00FD});
  step();
  EXPECT_EQ(chip8.chip_screen[0], 0);
  EXPECT_EQ(chip8.chip_screen[255], 0);
  EXPECT_EQ(chip8.chip_screen[256], 0xFF);
  EXPECT_EQ(chip8.chip8_framespresented, 1u);  // 00E0 presents before clearing
  EXPECT_EQ(chip8.chip_exit, 0);
  step();
  EXPECT_EQ(chip8.chip_exit, 1);
}

TEST_F(Chip8Test, QuietInstructionsDoNothing) {
  // 00BN, class 0 with high bytes 0x0A..0x0F, unknown EXNN and FXNN.
  for (uint16_t op : {0x00B0, 0x00B7, 0x0A12, 0x0FFF, 0xE1FF, 0xF1FF, 0xF100}) {
    chip8_resetcpu();
    for (int k = 0; k < 16; k++) chip8.chip_vreg[k] = static_cast<uint8_t>(k + 1);
    chip8.chip_iregister = 0x40;
    load({op});
    step();
    EXPECT_EQ(chip8.chip_programcounter, 2) << std::hex << op;
    EXPECT_EQ(chip8.chip_iregister, 0x40) << std::hex << op;
    for (int k = 0; k < 16; k++) EXPECT_EQ(chip8.chip_vreg[k], k + 1) << std::hex << op;
  }
}

TEST_F(Chip8Test, UnsupportedInstructionLogsResetsAndContinuesAtTwo) {
  for (uint16_t op : {0x0000, 0x0001, 0x00DF, 0x00E1, 0x0012}) {
    chip8_resetcpu();
    chip8.chip_programcounter = 0x40;
    chip8.chip_vreg[3] = 9;
    chip8.chip_screen[0] = 0xFF;
    chip8.chip_ticksperframe = 77;
    load({op}, 0x40);
    ::testing::internal::CaptureStdout();
    step();
    std::string out = ::testing::internal::GetCapturedStdout();
    char expected[64];
    std::snprintf(expected, sizeof expected, "not supported, code: %04x.\n", op);
    EXPECT_NE(out.find(expected), std::string::npos) << out;
    EXPECT_EQ(chip8.chip_programcounter, 2) << std::hex << op;
    EXPECT_EQ(chip8.chip_vreg[3], 0);
    EXPECT_EQ(chip8.chip_screen[0], 0);
    EXPECT_EQ(chip8.chip_ticksperframe, 50);
  }
}

// ----- Timers and the beep --------------------------------------------------------------------

TEST_F(Chip8Test, TimersStepOnceAtTwentyMillisecondsOrMore) {
  chip8.chip_vreg[1] = 5;
  load({0xF115, 0x1202});  // set delay timer, then loop on a jump
  step();
  EXPECT_EQ(chip8.chip_delaytimer, 5);
  next_frame(19);
  step();
  EXPECT_EQ(chip8.chip_delaytimer, 5);  // 19 ms: no step yet
  next_frame(1);
  step();
  EXPECT_EQ(chip8.chip_delaytimer, 4);  // 20 ms: one step
  step();
  EXPECT_EQ(chip8.chip_delaytimer, 4);  // the step restarted the period
  next_frame(500);
  step();
  EXPECT_EQ(chip8.chip_delaytimer, 3);  // a long gap still counts once
  for (int i = 0; i < 5; i++) {
    next_frame(20);
    step();
  }
  EXPECT_EQ(chip8.chip_delaytimer, 0);  // stays at 0
}

// A driver like the headless one whose clock counts how often it is read.
int g_clockreads = 0;
uint32_t counting_ticks() {
  ++g_clockreads;
  return headless_clock();
}

// Runs instructions as a frame loop does (each counts two ticks) from a new frame, moving the
// virtual clock by 20 ms once `moveat` instructions have run; returns how many instructions ran
// before the delay timer stepped, or -1 when it did not step within `count`.
int instructions_until_step(int moveat, int count) {
  chip8.chip_currenttick = 0;
  const int32_t before = chip8.chip_delaytimer;
  for (int k = 0; k < count; k++) {
    if (k == moveat) advance(20);
    chip8_runcpu(1.0f);
    chip8.chip_currenttick++;
    if (chip8.chip_delaytimer != before) return k + 1;
  }
  return -1;
}

TEST_F(Chip8Test, TimersReadTheClockAtFrameStartsAndEvery32Instructions) {
  ZVL_ll_driver counting = *ZVL_ll_getdriver();
  counting.timer_get_ticks = counting_ticks;
  ZVL_ll_setdriver(&counting);
  chip8.chip_vreg[1] = 200;
  chip8.chip_ticksperframe = 2000;  // 1000 instructions a frame
  load({0xF115, 0x7201, 0x1202});
  g_clockreads = 0;
  for (int f = 0; f < 4; f++) {
    EXPECT_EQ(instructions_until_step(0, 1000), 1);  // the clock moved 20 ms between frames
    for (int k = 1; k < 1000; k++) {
      chip8_runcpu(1.0f);
      chip8.chip_currenttick++;
    }
  }
  // A reading every 32 instructions, and one more where the timers step.
  EXPECT_EQ(g_clockreads, 4 * (32 + 1));
  EXPECT_EQ(chip8.chip_delaytimer, 200 - 4);

  // The period running out during a frame steps the timers within 32 instructions of it (in the
  // same frame unless it ran out in the frame's last 32); running out between frames steps them
  // at the frame's first instruction.
  struct Case {
    int moveat, first, last;
  };
  for (const Case c : {Case{0, 1, 1}, Case{1, 33, 33}, Case{31, 33, 33}, Case{32, 33, 33}, Case{33, 65, 65},
                       Case{500, 513, 513}, Case{990, 993, 993}, Case{995, -1, -1}}) {
    const int at = instructions_until_step(c.moveat, 1000);
    EXPECT_GE(at, c.first) << "clock moved after " << c.moveat;
    EXPECT_LE(at, c.last) << "clock moved after " << c.moveat;
    if (at > 0) {
      EXPECT_LE(at - c.moveat, 32) << "clock moved after " << c.moveat;
    }
  }
  ZVL_ll_setdriver(nullptr);
  headless_install();
}

TEST_F(Chip8Test, DelayTimerOfFiveRunsOutAfterFiveFrames) {
  // A program that counts the instructions until the delay timer runs out, at 50 frames a second.
  chip8.chip_vreg[1] = 5;
  load({0xF115, 0xF207, 0x3200, 0x1202, 0x00FD});
  int frames = 0;
  while (chip8.chip_exit == 0 && frames < 100) {
    run_frame();
    frames++;
  }
  EXPECT_EQ(frames, 5);
  EXPECT_EQ(chip8.chip_delaytimer, 0);
}

TEST_F(Chip8Test, SoundTimerCountsDownAndDrivesTheBeep) {
  chip8.chip_vreg[1] = 2;
  load({0xF118, 0x1202});
  step();
  EXPECT_EQ(chip8.chip_soundtimer, 2);
  EXPECT_EQ(chip8beep.playing, 1);
  EXPECT_EQ(chip8beep.loop, 1u);
  next_frame(20);
  step();
  EXPECT_EQ(chip8.chip_soundtimer, 1);
  EXPECT_EQ(chip8beep.playing, 1);
  next_frame(20);
  step();
  EXPECT_EQ(chip8.chip_soundtimer, 0);
  EXPECT_EQ(chip8beep.playing, 0);  // the step that reaches 0 stops it

  // A sound timer of 0 starts nothing.
  chip8_resetcpu();
  chip8.chip_vreg[1] = 0;
  step();
  EXPECT_EQ(chip8beep.playing, 0);
}

TEST_F(Chip8Test, BeepIsNotRestartedWhilePlaying) {
  chip8.chip_vreg[1] = 10;
  load({0xF118, 0xF118});
  step();
  chip8beep.position = 1234;  // as if the mixer had played a while
  step();
  EXPECT_EQ(chip8beep.position, 1234u);
  EXPECT_EQ(soundsystem.numactive, 1);
}

// ----- Pacing ------------------------------------------------------------------------------------

struct PacingCase {
  int32_t speed;
  float framestep;
  int instructions;
};

class PacingTest : public Chip8Test, public ::testing::WithParamInterface<PacingCase> {};

TEST_P(PacingTest, EveryInstructionCountsTwoTicks) {
  load({0x7101, 0x1200});
  chip8.chip_ticksperframe = GetParam().speed;
  advance(HEADLESS_FRAME_MS);
  chip8.chip_currenttick = 0;
  int executed = 0;
  do {
    chip8_runcpu(GetParam().framestep);
    executed++;
    chip8.chip_currenttick++;
  } while (chip8.chip_ticksperframe * static_cast<double>(GetParam().framestep) > chip8.chip_currenttick);
  EXPECT_EQ(executed, GetParam().instructions);
}

INSTANTIATE_TEST_SUITE_P(Chip8, PacingTest,
                         ::testing::Values(PacingCase{50, 1.0f, 25}, PacingCase{50, 1.5f, 38},
                                           PacingCase{1, 1.0f, 1}, PacingCase{0, 1.0f, 1},
                                           PacingCase{10000, 1.0f, 5000}));

TEST_F(Chip8Test, VipDrawEndsTheFrame) {
  load({0x6000, 0xA300, 0xD001, 0x7101, 0x1206});
  chip8settings.chip_emulationmode = 1;
  EXPECT_EQ(run_frame(), 3);  // ends right after the draw
  chip8settings.chip_emulationmode = 0;
  chip8.chip_programcounter = 0;
  EXPECT_EQ(run_frame(), 25);

  // The frame's tick count becomes the speed times the frame step, truncated.
  chip8_resetcpu();
  chip8settings.chip_emulationmode = 1;
  chip8.chip_currenttick = 3;
  load({0xD001});
  step(1, 1.5f);
  EXPECT_EQ(chip8.chip_currenttick, 75 + 1);
  // A low resolution DXY0 draws nothing but still waits in VIP mode.
  chip8_resetcpu();
  chip8.chip_charset = 1;
  load({0xD000});
  step(1, 1.0f);
  EXPECT_EQ(chip8.chip_currenttick, 50 + 1);
  EXPECT_EQ(chip8.chip_charset, 1);
}

// ----- Key instructions ------------------------------------------------------------------------

TEST_F(Chip8Test, KeyTestsScanTheKeypadAndUseTheLowNibble) {
  ZVL_ll_keydown('5');
  struct {
    uint16_t op;
    uint8_t vx;
    bool skips;
  } cases[] = {{0xE19E, 5, true}, {0xE19E, 6, false}, {0xE1A1, 5, false}, {0xE1A1, 6, true},
               {0xE19E, 0x25, true}, {0xE1A1, 0xF6, true}};
  for (const auto &c : cases) {
    chip8_resetcpu();
    chip8.chip_vreg[1] = c.vx;
    load({c.op});
    step();
    EXPECT_EQ(chip8.chip_programcounter, c.skips ? 4 : 2) << std::hex << c.op << " " << int(c.vx);
    EXPECT_EQ(chip8.chip_keys[5], 1);  // scanned by the instruction itself
  }
}

// Runs frames until the program counter leaves offset `at` (a key wait there is over) or the
// program is left; at most `frames`. Returns the frames run.
int run_until_past(uint32_t at, int frames = 50) {
  int f = 0;
  while (f < frames && static_cast<uint32_t>(chip8.chip_programcounter) == at && chip8.chip_exit == 0) {
    run_frame();
    f++;
  }
  return f;
}

TEST_F(Chip8Test, KeyWaitStoresHostKeyAfterRelease) {
  headless_setkeys({{1, '7', true}, {3, '7', false}});
  load({0xF30A, 0x1202});
  ::testing::internal::CaptureStdout();
  run_until_past(0);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(chip8.chip_vreg[3], 7);
  EXPECT_NE(out.find("exit keypress: 7\n"), std::string::npos);
  EXPECT_GE(headless_clock(), 3 * HEADLESS_FRAME_MS);  // waited for the release
  EXPECT_GT(chip8.chip8_framespresented, 0u);          // presented while waiting
  EXPECT_EQ(chip8.chip_programcounter, 2);
  EXPECT_EQ(chip8.chip_keywait, 0);
}

TEST_F(Chip8Test, KeyWaitEndsOnEscapeWithFF) {
  headless_setkeys({{2, VK_ESCAPE, true}, {3, VK_ESCAPE, false}});
  load({0xF50A, 0x1202});
  run_until_past(0);
  EXPECT_EQ(chip8.chip_exit, 1);  // the frame that saw Escape leaves the program
  // Run again once Escape is released, the wait ends without a key.
  advance(2 * HEADLESS_FRAME_MS);
  step();
  EXPECT_EQ(chip8.chip_vreg[5], 0xFF);
  EXPECT_EQ(chip8.chip_exit, 1);
}

TEST_F(Chip8Test, KeyWaitStoresTheHostKeyNumberOfTheRemapRow) {
  chip8_setkeymapping(0x1979);  // keypad keys 2 and 3 both driven by host key 2
  headless_setkeys({{1, VK_UP, true}, {2, VK_UP, false}});
  load({0xF20A, 0x1202});
  run_until_past(0);
  EXPECT_EQ(chip8.chip_vreg[2], 2);
  EXPECT_EQ(chip8.chip_programcounter, 2);
}

TEST_F(Chip8Test, KeyWaitIgnoresAKeyFoundBeforeIt) {
  // chip_keypressed left over from an earlier scan does not end the wait by itself.
  chip8.chip_keypressed = 4;
  headless_setkeys({{2, '9', true}, {4, '9', false}});
  load({0xF10A, 0x1202});
  run_until_past(0);
  EXPECT_EQ(chip8.chip_vreg[1], 9);
}

TEST_F(Chip8Test, KeyWaitHoldsTheTimersAndGivesEveryFrameBack) {
  // The designed wait lasts across frames: each frame ends at the wait, and the 50 Hz timers take
  // no step while it lasts (the wait holds the machine); after it they count on.
  load({0x6A30, 0xFA15, 0xFA18, 0xF00A, 0x1208});
  step(3);
  advance(20);
  const int32_t delay = chip8.chip_delaytimer, sound = chip8.chip_soundtimer;
  for (int f = 0; f < 10; f++) {
    EXPECT_EQ(run_frame(), 1) << f;  // the wait alone, once a frame
    EXPECT_EQ(chip8.chip_programcounter, 6);
  }
  EXPECT_EQ(chip8.chip_delaytimer, delay);
  EXPECT_EQ(chip8.chip_soundtimer, sound);
  EXPECT_EQ(chip8.chip_keywait, 1);
  const uint32_t now = headless_clock() / HEADLESS_FRAME_MS;
  headless_setkeys({{now + 1, '5', true}, {now + 3, '5', false}});
  run_until_past(6);
  EXPECT_EQ(chip8.chip_vreg[0], 5);
  EXPECT_EQ(chip8.chip_delaytimer, delay - 1);  // the one step the end of the wait takes
}

// ----- Debug trace ------------------------------------------------------------------------------

TEST_F(Chip8Test, TraceWritesALineAndPresentsPerInstruction) {
  chip8settings.chip_debugmode = 2;
  ZVL_ll_keydown('Z');  // a held key lets the single-step run
  load({0x6A12, 0x7A01, 0x1204});
  ::testing::internal::CaptureStdout();
  step(3);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("pc: 000 , OPCODE=6A12 [ X=0A | Y=01 ], keys: 00\n"), std::string::npos) << out;
  EXPECT_NE(out.find("pc: 002 , OPCODE=7A01 [ X=0A | Y=00 ], keys: 00\n"), std::string::npos) << out;
  EXPECT_EQ(chip8.chip8_framespresented, 3u);
  EXPECT_EQ(chip8.chip_vreg[10], 0x13);
}

TEST_F(Chip8Test, TraceWaitsForAKey) {
  chip8settings.chip_debugmode = 2;
  headless_setkeys({{2, 'Z', true}});
  load({0x6A12});
  ::testing::internal::CaptureStdout();
  step();
  ::testing::internal::GetCapturedStdout();
  EXPECT_GE(headless_clock(), 2 * HEADLESS_FRAME_MS);
  EXPECT_EQ(chip8.chip_vreg[10], 0x12);
}

// ----- Addresses outside program memory --------------------------------------------------------

TEST_F(Chip8Test, FetchWrapsAroundProgramMemory) {
  // The last word of memory, then the first: jumping to address 0 gives offset -0x200.
  chip8.chip_programcounter = CHIP8_MEMORYSIZE - 2;
  load({0x6177}, CHIP8_MEMORYSIZE - 2);
  step();
  EXPECT_EQ(chip8.chip_vreg[1], 0x77);

  chip8_resetcpu();
  load({0x1000});
  load({0x6255}, CHIP8_MEMORYSIZE - 0x200);
  step(2);
  EXPECT_EQ(chip8.chip_vreg[2], 0x55);

  // An instruction on the last byte takes its second byte from the first.
  chip8_resetcpu();
  chip8.chip_programcounter = CHIP8_MEMORYSIZE - 1;
  chip8_memwrite(CHIP8_MEMORYSIZE - 1, 0x63);
  chip8_memwrite(0, 0x2A);
  step();
  EXPECT_EQ(chip8.chip_vreg[3], 0x2A);
}

TEST_F(Chip8Test, IndexBelowProgramMemoryWraps) {
  // A150 gives I = -0xB0: the store lands at the end of program memory.
  chip8.chip_vreg[0] = 0xAB;
  chip8.chip_vreg[1] = 0xCD;
  load({0xA150, 0xF155, 0xF165});
  step(2);
  EXPECT_EQ(chip8.chip_iregister, -0xB0);
  EXPECT_EQ(chip8.chip_memory[CHIP8_MEMORYSIZE - 0xB0], 0xAB);
  EXPECT_EQ(chip8.chip_memory[CHIP8_MEMORYSIZE - 0xAF], 0xCD);
  chip8.chip_vreg[0] = chip8.chip_vreg[1] = 0;
  step();
  EXPECT_EQ(chip8.chip_vreg[0], 0xAB);
  EXPECT_EQ(chip8.chip_vreg[1], 0xCD);
}

TEST_F(Chip8Test, StoresRunningPastTheEndWrapToTheStart) {
  chip8.chip_iregister = CHIP8_MEMORYSIZE - 2;
  chip8.chip_vreg[4] = 123;
  load({0xF433}, 0x10);
  chip8.chip_programcounter = 0x10;
  step();
  EXPECT_EQ(chip8.chip_memory[CHIP8_MEMORYSIZE - 2], 1);
  EXPECT_EQ(chip8.chip_memory[CHIP8_MEMORYSIZE - 1], 2);
  EXPECT_EQ(chip8.chip_memory[0], 3);
}

TEST_F(Chip8Test, FontReadsWrapWithinTheTable) {
  // I in the font table pushed past its end by FX1E: the sprite comes from the table's start.
  chip8.chip_iregister = 0xFE;
  chip8.chip_charset = 1;
  load({0xD015});
  step();
  const uint8_t expected[5] = {chip_characters[0xFE], chip_characters[0xFF], chip_characters[0], chip_characters[1],
                               chip_characters[2]};
  for (int r = 0; r < 5; r++) EXPECT_EQ(chip8.chip_screen[r * 8], expected[r]) << r;
}

}  // namespace
