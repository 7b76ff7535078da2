// The rewind ring: stepping back lands on exactly the machine of each snapshot, newest first;
// the ring keeps to its count and byte limits; stepping past the oldest does nothing; an XO-CHIP
// machine comes back whole (planes, pattern, timer phase).
#include <cstring>
#include <memory>

#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>
#endif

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

// Snapshots keep only the spans that changed: stepping back from random programs (each on its
// platform, with keys going down and up) lands on exactly the whole image taken at each snapshot,
// all the way back, and again after playing on from a rewound point.
TEST_F(RewindTest, SpanSnapshotsRestoreTheWholeImageOfRandomPrograms) {
  const Chip8Platform platforms[] = {CHIP8_PLATFORM_SCHIP, CHIP8_PLATFORM_CHIP8, CHIP8_PLATFORM_SCHIPMODERN,
                                     CHIP8_PLATFORM_XOCHIP};
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, static_cast<uint8_t>(seed >> 16); };
  for (int run = 0; run < 8; ++run) {
    SCOPED_TRACE(run);
    SetUp();
    // Straight-line code that draws, writes memory (FX33, FX55 at I past the code, up to 4 KiB),
    // scrolls, tests keys and draws random numbers, then starts over.
    std::vector<uint8_t> program;
    auto emit = [&program](uint16_t op) {
      program.push_back(static_cast<uint8_t>(op >> 8));
      program.push_back(static_cast<uint8_t>(op));
    };
    for (int i = 0; i < 300; ++i) {
      const uint8_t x = next() & 0xF, y = next() & 0xF, nn = next();
      switch (next() % 12) {
        case 0: emit(static_cast<uint16_t>(0x6000 | x << 8 | nn)); break;
        case 1: emit(static_cast<uint16_t>(0x7000 | x << 8 | nn)); break;
        case 2: emit(static_cast<uint16_t>(0x8000 | x << 8 | y << 4 | (next() % 8))); break;
        case 3: emit(static_cast<uint16_t>(0xA000 | (4 + next() % 12) << 8 | nn)); break;
        case 4: case 5: emit(static_cast<uint16_t>(0xD000 | x << 8 | y << 4 | (next() % 16))); break;
        case 6: emit(static_cast<uint16_t>(0xC000 | x << 8 | nn)); break;
        case 7: emit(static_cast<uint16_t>(0xF033 | x << 8)); break;
        case 8: emit(static_cast<uint16_t>(0xF055 | x << 8)); break;
        case 9: emit(static_cast<uint16_t>(0xE09E | x << 8)); break;
        case 10: emit(static_cast<uint16_t>(next() % 2 ? 0x00FF : 0x00C0 | (nn & 0xF))); break;
        default: emit(static_cast<uint16_t>(0xF018 | x << 8)); break;  // the sound timer
      }
    }
    emit(0x1200);
    load_program(program);
    chip8_applyprofile(chip8_presetprofile(platforms[run % 4]));
    chip8_resetcpu();
    player_rewindreset(1 + run % 3);
    std::vector<std::vector<uint8_t>> snapshots;
    for (int f = 0; f < 90 && chip8.chip_exit == 0; ++f) {
      if (f % 7 == 3) ZVL_ll_keydown(next() % 2 ? '5' : 'W');
      if (f % 7 == 5) chip8test::release_all_keys();
      frame_with_sound();
      player_rewindframe();
      if (player_rewind.frame == 0) snapshots.push_back(now());
    }
    ASSERT_GE(snapshots.size(), 10u);
    ASSERT_EQ(player_rewindcount(), snapshots.size());
    // The first step goes to the newest snapshot, or past it when the machine is there already.
    for (size_t k = snapshots.size() - (player_rewind.atnewest ? 1 : 0); k-- > 0;) {
      ASSERT_EQ(player_rewindstep(), 1) << k;
      ASSERT_TRUE(now() == snapshots[k]) << "snapshot " << k;
      if (k == snapshots.size() / 2) {
        // Play on from here and step back again: the ring goes on from the rewound machine.
        const auto again = play(static_cast<int>(player_rewind.interval) + 1);
        ASSERT_GE(again.size(), 1u);
        for (size_t j = again.size() - (player_rewind.atnewest ? 1 : 0); j-- > 0;) {
          ASSERT_EQ(player_rewindstep(), 1);
          ASSERT_TRUE(now() == again[j]) << "played on, snapshot " << j;
        }
        ASSERT_EQ(player_rewindstep(), 1);
        ASSERT_TRUE(now() == snapshots[k]);
      }
    }
    EXPECT_EQ(player_rewindstep(), 0);
    TearDown();
  }
}

// An ordinary game keeps 10 s of snapshots in well under a MiB; with rewind off nothing is kept.
TEST_F(RewindTest, TenSecondsOfAGameTakeLittleMemoryAndNoneWhenOff) {
  load_program(read_file(fs::path(TELLARIX_SOURCE_DIR) / "res" / "snake.ch8"));
  play(600);
  EXPECT_EQ(player_rewindcount(), PLAYER_REWINDSNAPSHOTS);
  EXPECT_LE(player_rewindmemory(), 1u << 20);
  player_rewindreset();
  player_rewindenable(false);
  play(50);
  player_rewindenable(true);
  EXPECT_EQ(player_rewindcount(), 0u);
  EXPECT_EQ(player_rewindmemory(), 0u);
  EXPECT_EQ(player_rewindstep(), 0);
}

// Whether the system has given the page holding p memory (present or swapped out), from its page
// map without touching the page; -1 when the page map cannot be read.
int page_backed(const void *p) {
#if defined(__linux__)
  const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const auto page = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) / static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  uint64_t entry = 0;
  const bool read = pread(fd, &entry, sizeof entry, static_cast<off_t>(page * sizeof entry)) == sizeof entry;
  close(fd);
  if (!read) return -1;
  return (entry >> 62) != 0 ? 1 : 0;
#else
  (void)p;
  return -1;
#endif
}

// Program memory given back at a reset and never written since is passed over unread by the
// snapshots (reading it would cost the process a page for each on some kernels); a byte written
// into such a page between two snapshots is still caught, and a step back brings it back.
TEST_F(RewindTest, SnapshotsLeaveNeverWrittenProgramMemoryUnread) {
  chip8_clearmemory();
  constexpr uint32_t kUntouched = 0x80000, kWritten = 0x40000;
  if (page_backed(&chip8.chip_memory[kUntouched]) != 0 || page_backed(&chip8.chip_memory[kWritten]) != 0)
    GTEST_SKIP() << "this system neither gives pages back nor tells which are backed";
  player_rewindsnapshot();
  player_rewindsnapshot();
  EXPECT_EQ(page_backed(&chip8.chip_memory[kUntouched]), 0);
  EXPECT_EQ(page_backed(&chip8.chip_memory[kWritten]), 0);
  chip8_memwrite(kWritten, 0x5A);
  player_rewindsnapshot();
  EXPECT_EQ(page_backed(&chip8.chip_memory[kUntouched]), 0);
  chip8_memwrite(kWritten, 0x11);
  chip8_memwrite(kWritten + 1, 0x22);
  player_rewindframe();  // the machine ran on since the newest snapshot
  ASSERT_EQ(player_rewindstep(), 1);
  EXPECT_EQ(chip8_memread(kWritten), 0x5A);
  EXPECT_EQ(chip8_memread(kWritten + 1), 0);
  ASSERT_EQ(player_rewindstep(), 1);  // the snapshot before the write
  EXPECT_EQ(chip8_memread(kWritten), 0);
}

// Headless runs take snapshots only when their keys hold the rewind key at some moment.
TEST(RewindKeys, OnlyAPressOfTheRewindKeyAsksForSnapshots) {
  struct Case {
    const char *script;
    bool rewinds;
  } cases[] = {{"10:+0x09,12:-0x09", true}, {"3:+A,4:-A,5+7:+0x09", true}, {"3:+A,4:-A", false},
               {"8:-0x09", false}, {"", false}};
  for (const Case &c : cases) {
    std::vector<HeadlessKeyEvent> events;
    std::string problem;
    ASSERT_TRUE(headless_parsekeys(c.script, &events, &problem)) << c.script << ": " << problem;
    EXPECT_EQ(player_rewindkeys(events), c.rewinds) << c.script;
  }
}
