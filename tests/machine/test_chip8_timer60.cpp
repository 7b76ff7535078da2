// The 60 Hz timers' phase against the update the step once made at every instruction: a
// reference copy of that update runs beside the machine through a frame loop like the main
// loop's, over a table of speeds and frame steps, with speed changes between frames and in the
// middle of a frame (as the speed keys make them), and the timers must step at the same
// instructions (up to rounding where the phase lands on a step's very instant) and leave the same
// phase at every frame's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <cstdint>
#include <vector>

#include "machine/chip8.h"
#include "machine/chip8profile.h"
#include "machine/chip8state.h"
#include "tests/machine/chip8_testutil.h"

using namespace chip8test;

namespace {

// The update at every instruction, as the step made it: the thirds of a ms from the last
// instruction's tick count to this one's (a new frame counts the last frame's rest), and a timer
// step for every 50 the phase reaches.
struct EveryInstruction {
  double phase = 0.0;
  int32_t lasttick = 0;
  float laststep = 1.0f;

  // Returns the timer steps counted by the instruction whose tick count is `now`.
  int update(int32_t now, float framestep, int32_t ticksperframe) {
    const int32_t speed = std::min(ticksperframe, CHIP8_MAXTICKS);
    const double perframe = speed > 0 ? static_cast<double>(speed) : 1.0;
    double pos = static_cast<double>(now) * 60.0 / perframe;
    const double end = 60.0 * static_cast<double>(framestep);
    if (pos > end) pos = end;
    const double last = static_cast<double>(lasttick) * 60.0 / perframe;
    double passed;
    if (now < lasttick) {
      const double lastend = 60.0 * static_cast<double>(laststep);
      passed = (lastend > last ? lastend - last : 0.0) + pos;
    } else {
      passed = pos > last ? pos - last : 0.0;
    }
    lasttick = now;
    laststep = framestep;
    if (!(passed > 0.0)) return 0;
    if (passed > 60.0 * 256.0) passed = 60.0 * 256.0;
    phase += passed;
    int steps = 0;
    while (phase >= 50.0) {
      phase -= 50.0;
      steps++;
    }
    return steps;
  }
};

struct PhaseCase {
  Chip8Platform platform;
  int32_t speed;
  std::vector<float> framesteps;  // one a frame, round and round
  int32_t speedstep;               // added to the speed every fifth frame, between frames
  int midframe;                    // > 0: the speed goes up by one after this many instructions of every third frame
};

class Timer60PhaseTest : public Chip8Test, public ::testing::WithParamInterface<PhaseCase> {};

TEST_P(Timer60PhaseTest, StepsWhereTheUpdateAtEveryInstructionStepped) {
  const PhaseCase &c = GetParam();
  chip8_applyprofile(chip8_presetprofile(c.platform));
  chip8_resetcpu();
  ASSERT_TRUE(chip8.chip_switches.timer60);
  load({0x7201, 0x7301, 0x1200});  // no instruction of the loop looks at the timers
  chip8.chip_ticksperframe = c.speed;
  EveryInstruction ref;
  const int frames = static_cast<int>(std::clamp<int64_t>(600000 / std::max(c.speed, 1), 12, 130));
  int stepsseen = 0, machinesteps = 0;
  for (int f = 0; f < frames; f++) {
    const float framestep = c.framesteps[static_cast<size_t>(f) % c.framesteps.size()];
    if (c.speedstep != 0 && f % 5 == 4) chip8.chip_ticksperframe = std::max(1, chip8.chip_ticksperframe + c.speedstep);
    chip8.chip_currenttick = 0;
    chip8_beginframe(framestep);
    int executed = 0;
    do {
      chip8.chip_delaytimer = 200;
      chip8_runcpu(framestep);
      stepsseen += ref.update(chip8.chip_currenttick, framestep, chip8.chip_ticksperframe);
      machinesteps += 200 - chip8.chip_delaytimer;
      // Where the phase lands on a step's very instant (within rounding) the update may count
      // it at this instruction or the next; everywhere else the counts agree.
      const bool onthestep = ref.phase < 1e-9 || ref.phase > 50.0 - 1e-9;
      ASSERT_LE(std::abs(machinesteps - stepsseen), onthestep ? 1 : 0)
          << "frame " << f << ", instruction " << executed << ", speed " << chip8.chip_ticksperframe;
      executed++;
      if (c.midframe > 0 && f % 3 == 1 && executed == c.midframe) chip8.chip_ticksperframe++;
      chip8.chip_currenttick++;
    } while (chip8_frameticks(framestep) > static_cast<double>(chip8.chip_currenttick));
    // At a frame's end (where states are saved) the record holds the phase as it always did.
    EXPECT_EQ(chip8.chip_timerlasttick, ref.lasttick) << "frame " << f;
    const double apart = std::abs(chip8.chip_timerphase - ref.phase);
    EXPECT_LT(std::min(apart, 50.0 - apart), 1e-9) << "frame " << f << ": " << chip8.chip_timerphase << " " << ref.phase;
  }
  EXPECT_GT(stepsseen, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Chip8, Timer60PhaseTest,
    ::testing::Values(
        PhaseCase{CHIP8_PLATFORM_MODERN, 29, {1.0f}, 0, 0},  // the modern preset's speed
        PhaseCase{CHIP8_PLATFORM_XOCHIP, 240, {1.0f}, 0, 0},  // XO-CHIP's
        PhaseCase{CHIP8_PLATFORM_MODERN, 1, {1.0f}, 0, 0}, PhaseCase{CHIP8_PLATFORM_MODERN, 3, {1.0f}, 0, 0},
        PhaseCase{CHIP8_PLATFORM_MODERN, 7, {1.0f}, 0, 0}, PhaseCase{CHIP8_PLATFORM_MODERN, 60, {1.0f}, 0, 0},
        PhaseCase{CHIP8_PLATFORM_MODERN, 77, {1.0f, 1.5f, 0.75f}, 0, 0},
        PhaseCase{CHIP8_PLATFORM_XOCHIP, 600, {1.0f}, 0, 0},
        PhaseCase{CHIP8_PLATFORM_XOCHIP, 1000, {1.0f, 2.5f, 1.0f, 0.5f}, 0, 0},
        PhaseCase{CHIP8_PLATFORM_XOCHIP, 1201, {1.0f}, 0, 0},
        PhaseCase{CHIP8_PLATFORM_XOCHIP, 19999, {1.0f, 3.0f}, 0, 0},  // late frames bounded by CHIP8_MAXSPEED
        PhaseCase{CHIP8_PLATFORM_MODERN, 200000, {1.0f}, 0, 0},
        PhaseCase{CHIP8_PLATFORM_MODERN, 40, {1.0f}, 3, 0},  // the speed keys between frames
        PhaseCase{CHIP8_PLATFORM_XOCHIP, 500, {1.0f, 1.25f}, -7, 0},
        PhaseCase{CHIP8_PLATFORM_MODERN, 90, {1.0f}, 0, 11},  // and in the middle of a frame
        PhaseCase{CHIP8_PLATFORM_XOCHIP, 3000, {1.0f, 2.0f}, 5, 333}));

}  // namespace

namespace {

// A state put back into the record in the middle of a frame (as the debugger's history does,
// without resolving the switches again) runs on with the timers stepping where they did.
TEST_F(Chip8Test, Timer60StepsTheSameAfterAStateIsPutBackMidFrame) {
  chip8_applyprofile(chip8_presetprofile(CHIP8_PLATFORM_XOCHIP));
  chip8_resetcpu();
  load({0x7201, 0x7301, 0x1200});
  chip8.chip_ticksperframe = 1000;
  const auto run = [](int instructions, std::vector<int32_t> *delays) {
    for (int k = 0; k < instructions; k++) {
      chip8_runcpu(1.0f);
      chip8.chip_currenttick++;
      if (chip8.chip_currenttick >= 1000) chip8.chip_currenttick = 0;  // the next frame
      delays->push_back(chip8.chip_delaytimer);
    }
  };
  chip8.chip_delaytimer = 250;
  // Until the instruction after which the delay timer has stepped `steps` times.
  const auto until_steps = [](int steps, std::vector<int32_t> *delays) {
    while (steps > 0) {
      const int32_t was = chip8.chip_delaytimer;
      chip8_runcpu(1.0f);
      chip8.chip_currenttick++;
      if (chip8.chip_currenttick >= 1000) chip8.chip_currenttick = 0;
      delays->push_back(chip8.chip_delaytimer);
      if (chip8.chip_delaytimer != was) steps--;
    }
  };
  std::vector<int32_t> before, first, again;
  // The state is taken a few instructions before a timer step (a step every 5/6 of a frame, 416
  // or 417 instructions), the run that goes on stops right after a later step: a plan made
  // there would let the step after the state go by.
  until_steps(2, &before);
  run(400, &before);
  std::vector<uint8_t> image;
  chip8_saveimage(chip8, &image);
  until_steps(3, &first);
  std::string why;
  ASSERT_EQ(chip8_loadimage(chip8, image.data(), image.size(), &why), 1) << why;
  run(static_cast<int>(first.size()), &again);
  EXPECT_EQ(first, again);
  EXPECT_NE(first.front(), first.back());  // the timers stepped on the way
}

// A record whose tick counts lie below 0 (a state brings what it brings) runs on with the speed
// it has and the timers stepping where the update at every instruction stepped them.
TEST_F(Chip8Test, Timer60CountsBelowZeroStepAsEveryInstruction) {
  for (const int32_t lasttick : {-3, -4, -60}) {
    chip8_applyprofile(chip8_presetprofile(CHIP8_PLATFORM_MODERN));
    chip8_resetcpu();
    load({0x7201, 0x7301, 0x1200});
    chip8.chip_ticksperframe = 40;
    chip8.chip_timerphase = 49.0;
    chip8.chip_timerlasttick = lasttick;
    chip8.chip_timerlaststep = 1.0f;
    chip8.chip_currenttick = -3;  // the second instruction starts at -1
    chip8.chip_delaytimer = 200;
    EveryInstruction ref{49.0, lasttick, 1.0f};
    int stepsseen = 0;
    for (int k = 0; k < 60; k++) {
      chip8_runcpu(1.0f);
      stepsseen += ref.update(chip8.chip_currenttick, 1.0f, 40);
      ASSERT_EQ(chip8.chip_ticksperframe, 40) << "last tick " << lasttick << ", instruction " << k;
      ASSERT_EQ(200 - chip8.chip_delaytimer, stepsseen) << "last tick " << lasttick << ", instruction " << k;
      chip8.chip_currenttick++;
    }
  }
}

}  // namespace
