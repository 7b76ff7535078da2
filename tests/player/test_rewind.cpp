// The rewind ring: stepping back lands on exactly the machine of each snapshot, newest first;
// the ring keeps to its count and byte limits; stepping past the oldest does nothing; an XO-CHIP
// machine comes back whole (planes, pattern, timer phase).
#include <cstring>
#include <memory>

#include "machine/chip8profile.h"
#include "machine/chip8state.h"
#include "player/rewind.h"
#include "player/statefile.h"
#include "tests/player/player_testutil.h"

namespace fs = std::filesystem;
using namespace playertest;

class RewindTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    player_rewindreset();
  }
  void TearDown() override {
    player_rewindreset();
    PlayerTest::TearDown();
  }
  // Runs frames as the main loop would with rewind on; returns the image at each snapshot.
  std::vector<std::vector<uint8_t>> play(int frames) {
    std::vector<std::vector<uint8_t>> snapshots;
    for (int f = 0; f < frames; ++f) {
      frame_with_sound();
      player_rewindframe();
      if (player_rewind.frame == 0) {  // a snapshot was just taken
        std::vector<uint8_t> image;
        player_capture(&image);
        snapshots.push_back(image);
      }
    }
    return snapshots;
  }
  static std::vector<uint8_t> now() {
    std::vector<uint8_t> image;
    player_capture(&image);
    return image;
  }
};

TEST_F(RewindTest, StepsBackThroughEverySnapshotNewestFirst) {
  for (const char *name : {"snake.ch8", "sunset.ch8"}) {
    SCOPED_TRACE(name);
    SetUp();
    load_program(read_file(fs::path(TELLARIX_SOURCE_DIR) / "res" / name));
    const auto snapshots = play(62);  // 12 snapshots, then 2 frames more
    ASSERT_EQ(snapshots.size(), 12u);
    ASSERT_EQ(player_rewindcount(), 12u);
    ASSERT_FALSE(now() == snapshots.back());
    for (int k = 11; k >= 0; --k) {
      ASSERT_EQ(player_rewindstep(), 1) << k;
      EXPECT_TRUE(now() == snapshots[static_cast<size_t>(k)]) << "snapshot " << k;
    }
    const std::vector<uint8_t> oldest = now();
    EXPECT_EQ(player_rewindstep(), 0);
    EXPECT_TRUE(now() == oldest);
    // Playing on from a rewound point continues from there and can be rewound again.
    const auto again = play(10);
    ASSERT_EQ(again.size(), 2u);
    ASSERT_EQ(player_rewindstep(), 1);
    EXPECT_TRUE(now() == again[0]);
    ASSERT_EQ(player_rewindstep(), 1);
    EXPECT_TRUE(now() == oldest);
    TearDown();
  }
}

TEST_F(RewindTest, KeepsToItsLimits) {
  load_program(read_file(fs::path(TELLARIX_SOURCE_DIR) / "res" / "sunset.ch8"));
  struct Case {
    uint32_t maxsnapshots;
    size_t budget;
    uint32_t expectmax;  // snapshots the ring may hold after many
  } cases[] = {
      {10, PLAYER_REWINDBUDGET, 10},
      {PLAYER_REWINDSNAPSHOTS, 1, 1},  // no room for any difference: only the newest
  };
  for (const Case &c : cases) {
    player_rewindreset(1, c.maxsnapshots, c.budget);
    play(40);
    EXPECT_LE(player_rewindcount(), c.expectmax);
    EXPECT_GE(player_rewindcount(), 1u);
    EXPECT_LE(player_rewind.diffbytes, c.budget);
    size_t held = 0;
    for (const auto &d : player_rewind.diffs) held += d.capacity();
    EXPECT_EQ(held, player_rewind.diffbytes);
  }
  // The default ring over 15 s of a tellarix program (it redraws its whole picture every frame)
  // holds the last 10 s within the memory bound.
  player_rewindreset();
  play(750);
  EXPECT_EQ(player_rewindcount(), PLAYER_REWINDSNAPSHOTS);
  EXPECT_LE(player_rewindmemory(), 30u << 20);
}

TEST_F(RewindTest, NothingToStepBackToBeforeTheFirstSnapshot) {
  load_program(read_file(fs::path(TELLARIX_SOURCE_DIR) / "res" / "snake.ch8"));
  chip8test::run_frames(3);
  const std::vector<uint8_t> before = now();
  EXPECT_EQ(player_rewindstep(), 0);
  EXPECT_TRUE(now() == before);
  EXPECT_EQ(player_rewindcount(), 0u);
}

TEST_F(RewindTest, AnXoChipMachineComesBackWhole) {
  const fs::path program = fs::path(TELLARIX_ROMS_DIR) / "archive-xo" / "flutterby.ch8";
  if (!fs::exists(program)) GTEST_SKIP() << "no program archive at " << program;
  load_program(read_file(program));
  chip8_applyprofile(chip8_presetprofile(CHIP8_PLATFORM_XOCHIP));
  chip8_resetcpu();
  play(100);  // the last frame took a snapshot
  auto snapshot = std::make_unique<Chip8Machine>();
  std::memcpy(static_cast<void *>(snapshot.get()), &chip8, sizeof(Chip8Machine));
  bool second = false;
  for (uint8_t b : snapshot->chip_screen2) second |= b != 0;
  ASSERT_TRUE(second) << "the program should have drawn into the second plane";
  play(4);
  ASSERT_NE(chip8_comparestate(chip8, *snapshot), "") << "the program should change the machine";
  ASSERT_EQ(player_rewindstep(), 1);
  EXPECT_EQ(chip8_comparestate(chip8, *snapshot), "");
}
