// The undo history in process: every instruction stepped back gives the registers it started
// with and, at points along the way, the whole machine image (compact records for the common
// classes, full ones where a timer step or a memory write came in, frame boundaries between);
// a state applied in the middle of a session (a state loaded, a rewind step) starts the history
// again there, so stepping back ends at the applied state instead of a mix of the two.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "debugger/debugger.h"
#include "emulator/chip8host.h"
#include "hw_common/timer.h"
#include "hw_headless/headless.h"
#include "machine/chip8.h"
#include "machine/chip8profile.h"
#include "player/statefile.h"

namespace {

// A loop through most instruction classes: loads and arithmetic, random numbers, skips, a call
// and return, I moves, the delay timer set and read, a bcd into memory, a draw, a load, a jump
// back.
const std::initializer_list<uint16_t> kLoop = {
    0x6505, 0x7101, 0x8214, 0x8326, 0xC40F, 0x31FF, 0x8423, 0x2230, 0xA300, 0xF21E, 0xF333,
    0xF515, 0xF607, 0x4100, 0x7701, 0xA310, 0xD125, 0x9340, 0xF165, 0x1202, 0x0000, 0x0000,
    0x0000, 0x0000, 0x7801, 0x8884, 0x00EE};  // the subroutine at 0x230

void load(Chip8Platform platform, int32_t speed) {
  chip8host_startheadless(headless_install);
  chip8_applyprofile(chip8_presetprofile(platform));
  chip8_resetcpu();
  uint32_t at = 0;
  for (uint16_t w : kLoop) {
    chip8_memwrite(at++, static_cast<uint8_t>(w >> 8));
    chip8_memwrite(at++, static_cast<uint8_t>(w & 0xFF));
  }
  chip8.chip_ticksperframe = speed;
  chip8.framestep = 1.0f;  // as the debugger's frame sets it
  dbg_reset();
  dbg_start();
  dbg.mode = DBG_RUN;
  dbg.stopreason.clear();
}

void frame() {
  chip8.chip_currenttick = 0;
  dbg_runframe(1.0f);
}

// What every instruction may change besides memory and the screens.
struct Registers {
  uint8_t v[16];
  int32_t i, pc, sp, dt, st, tick;
  double phase;
  uint8_t stack[CHIP8_STACKSIZE];
  bool operator==(const Registers &o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

Registers registers() {
  Registers r;
  std::memset(&r, 0, sizeof r);
  const Chip8Machine &m = chip8;
  std::memcpy(r.v, m.chip_vreg, 16);
  r.i = m.chip_iregister;
  r.pc = m.chip_programcounter;
  r.sp = m.chip_currentstack;
  r.dt = m.chip_delaytimer;
  r.st = m.chip_soundtimer;
  r.tick = m.chip_currenttick;
  r.phase = m.chip_timerphase;
  std::memcpy(r.stack, m.chip_stack, sizeof r.stack);
  return r;
}

std::vector<uint8_t> image() {
  std::vector<uint8_t> out;
  player_capture(&out);
  return out;
}

class DebugHistory : public ::testing::TestWithParam<Chip8Platform> {
 protected:
  void TearDown() override {
    player_stateapplied = nullptr;
    dbg_reset();
  }
};

// Forwards one instruction at a time, noting the registers after each and whole images now and
// then; backwards one instruction at a time to the start, each compared (a step back over a
// frame's first instruction undoes the frame boundary too: the state the last frame left).
TEST_P(DebugHistory, EveryStepBackGivesTheStateItStartedWith) {
  load(GetParam(), 150);  // 75 instructions a frame, so the timers and boundaries come often
  // The state after instruction n (the start of n + 1 before a frame boundary between) by n.
  std::map<uint64_t, Registers> regs;
  std::map<uint64_t, std::vector<uint8_t>> images;
  regs[0] = registers();
  images[0] = image();
  for (int f = 0; f < 150; f++) {
    // One instruction at a time through the frame, as `step` runs them.
    chip8.chip_currenttick = 0;
    dbg.framecount = 0;
    while (dbg.framecount == 0 || chip8_frameticks(1.0f) > static_cast<double>(chip8.chip_currenttick)) {
      dbg.mode = DBG_STEP;
      dbg.remaining = 1;
      const uint64_t before = dbg.seq;
      dbg_runframe(1.0f);
      ASSERT_EQ(dbg.seq, before + 1);
      regs[dbg.seq] = registers();
      if (dbg.seq % 97 == 0) images[dbg.seq] = image();
    }
  }
  const uint64_t head = dbg.seq;
  ASSERT_GT(head, 1500u);
  // Both kinds of record are in the ring (compact ones and full ones beside them).
  EXPECT_GT(dbg.undo.fullcount, 0u);
  EXPECT_GT(dbg.undo.size(), dbg.undo.fullcount);
  const std::vector<uint8_t> end = image();
  uint64_t steps = 0;
  while (dbg_stepback()) {
    ++steps;
    const uint64_t seq = dbg.position;
    ASSERT_TRUE(regs.count(seq));
    ASSERT_TRUE(registers() == regs[seq]) << "at instruction " << seq;
    if (images.count(seq)) {
      ASSERT_EQ(image(), images[seq]) << "at instruction " << seq;
    }
  }
  EXPECT_EQ(steps, head);
  // Forwards again to where the run stood: the identical machine.
  while (dbg_stepforward()) {
  }
  EXPECT_EQ(dbg.position, head);
  EXPECT_EQ(image(), end);
}

// A state applied through the player (as F7 and the rewind key do) with the history running:
// stepping back ends at the applied state, and forwards again reaches the live end.
TEST_P(DebugHistory, AStateAppliedStartsTheHistoryAgain) {
  load(GetParam(), 400);
  player_stateapplied = dbg_statejumped;
  std::string why;
  std::string wid;
  dbg_addwatch(0x310, 3, DBG_WRITE, &wid);  // the bcd's bytes: its shadow follows the jump
  for (int f = 0; f < 5; f++) {
    frame();
    dbg.mode = DBG_RUN;
    dbg.stopreason.clear();
  }
  chip8.chip_currenttick = 0;  // as the next frame starts: the state the history will start from
  const std::vector<uint8_t> saved = image();
  for (int f = 0; f < 10; f++) {
    frame();
    dbg.mode = DBG_RUN;
    dbg.stopreason.clear();
  }
  ASSERT_NE(image(), saved);
  // In the past when the state comes: the way forwards goes too.
  for (int k = 0; k < 50; k++) ASSERT_TRUE(dbg_stepback());
  ASSERT_EQ(player_apply(saved.data(), saved.size(), &why), 1) << why;
  EXPECT_TRUE(dbg.redo.empty());
  EXPECT_EQ(dbg.position, dbg.seq);
  EXPECT_FALSE(dbg_stepback());  // nothing before the applied state
  const uint64_t jumped = dbg.seq;
  for (int f = 0; f < 3; f++) {
    frame();
    dbg.mode = DBG_RUN;
    dbg.stopreason.clear();
  }
  const std::vector<uint8_t> end = image();
  const uint64_t head = dbg.seq;
  uint64_t steps = 0;
  while (dbg_stepback()) ++steps;
  EXPECT_EQ(steps, head - jumped);
  EXPECT_EQ(image(), saved);
  while (dbg_stepforward()) {
  }
  EXPECT_EQ(image(), end);
}

// A long session behind a short ring, with a snapshot at every frame: past the most snapshots
// kept the older ones are thinned again and again (their memory and picture changes merged into
// the next), and every frame's end still comes back exactly through them.
TEST_P(DebugHistory, ThinnedSnapshotsStillGiveEveryEarlierFrame) {
  load(GetParam(), 10);
  dbg.undo = DbgRing{};
  dbg.undo.capacity = 256;
  dbg.reach.interval = 1;
  dbg.reach.maxsnapshots = 64;
  std::map<uint64_t, Registers> regs;
  std::map<uint64_t, std::vector<uint8_t>> images;
  regs[0] = registers();
  const int frames = 400;
  for (int f = 0; f < frames; f++) {
    frame();
    dbg.mode = DBG_RUN;
    dbg.stopreason.clear();
    regs[dbg.seq] = registers();
    if (f % 50 == 0) images[dbg.seq] = image();
  }
  EXPECT_LE(dbg.reach.snapshots.size(), 64u);
  EXPECT_GT(dbg.reach.snapshots.size(), 32u);
  const uint64_t replays = dbg.reach.replays;
  size_t checked = 0;
  while (dbg_stepback()) {
    const auto at = regs.find(dbg.position);
    if (at == regs.end()) continue;
    ASSERT_TRUE(registers() == at->second) << "at instruction " << dbg.position;
    ++checked;
    const auto whole = images.find(dbg.position);
    if (whole != images.end()) {
      ASSERT_EQ(image(), whole->second) << "at instruction " << dbg.position;
    }
  }
  EXPECT_EQ(dbg.position, 0u);
  EXPECT_EQ(checked, regs.size() - 1);  // all but the end, where the walk back began
  EXPECT_GT(dbg.reach.replays, replays);
}

INSTANTIATE_TEST_SUITE_P(Profiles, DebugHistory,
                         ::testing::Values(CHIP8_PLATFORM_SCHIP, CHIP8_PLATFORM_XOCHIP, CHIP8_PLATFORM_CHIP8),
                         [](const ::testing::TestParamInfo<Chip8Platform> &p) {
                           return std::string(p.param == CHIP8_PLATFORM_SCHIP   ? "SuperChip"
                                              : p.param == CHIP8_PLATFORM_XOCHIP ? "XoChip"
                                                                                 : "Chip8");
                         });

}  // namespace
