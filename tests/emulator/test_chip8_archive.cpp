// Every program of the shared archives runs with what the program database says about it (platform,
// switches, speed), as the main loop loads it: no unsupported instruction, something drawn, and
// the keys the database names for it make a difference. Skipped when the archives are absent.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/machine/chip8_testutil.h"
#include "corefile/corefile.h"
#include "machine/chip8xo.h"
#include "emulator/main.h"
#include "programdb/programdb.h"

using namespace chip8test;

namespace {

const std::filesystem::path kRoms = TELLARIX_ROMS_DIR;

struct ArchiveProgram {
  std::string folder, file;
};

std::vector<ArchiveProgram> archive_programs() {
  std::vector<ArchiveProgram> all;
  for (const char *folder : {"archive", "archive-xo"}) {
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(kRoms / folder, ec))
      if (e.path().extension() == ".ch8") all.push_back({folder, e.path().filename().string()});
  }
  std::sort(all.begin(), all.end(), [](const auto &a, const auto &b) { return a.file < b.file; });
  if (all.empty()) all.push_back({"", ""});  // reported as skipped
  return all;
}

// The host key code that drives keypad key k under the loaded program's key layout.
uint32_t keycode_for(int keypad) {
  const int host = chip8.chip_keymap[keypad];
  return host < 10 ? static_cast<uint32_t>('0' + host) : static_cast<uint32_t>("QWERTY"[host - 10]);
}

// The keypad keys of the database's hints ("up=5,down=8,a=6").
std::vector<int> hinted_keys(const char *hints) {
  std::vector<int> keys;
  const std::string text = hints;
  for (size_t at = text.find('='); at != std::string::npos; at = text.find('=', at + 1)) {
    const char c = at + 1 < text.size() ? text[at + 1] : ' ';
    int k = -1;
    if (c >= '0' && c <= '9') k = c - '0';
    if (c >= 'A' && c <= 'F') k = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') k = c - 'a' + 10;
    if (k >= 0 && std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
  }
  return keys;
}

struct RunOutcome {
  bool drew = false;
  std::string output;                // what the machine printed
  std::vector<size_t> frames;        // display memory and registers after each frame, hashed
  bool readkeys = false;             // it executed a key instruction (EX9E, EXA1, FX0A)
};

size_t state_hash() {
  std::string state(reinterpret_cast<const char *>(chip8.chip_screen), CHIP8_SCREENBYTES);
  state.append(reinterpret_cast<const char *>(chip8.chip_screen2), CHIP8_SCREENBYTES);
  state.append(reinterpret_cast<const char *>(chip8.chip_vreg), 16);
  return std::hash<std::string>{}(state);
}

class ArchiveRun : public Chip8Test, public ::testing::WithParamInterface<ArchiveProgram> {
 protected:
  void TearDown() override {
    corefile_reset();
    coremain_reset();
    Chip8Test::TearDown();
  }

  // Loads the program as the main loop does and runs frames while the script presses keys; a
  // key wait after the script's last event ends the run (nothing would ever answer it).
  RunOutcome run(const std::vector<HeadlessKeyEvent> &events, int frames) {
    chip8_resetstate();
    headless_install();
    chip8host_install();
    ZVL_Initialise();
    release_all_keys();
    coremain_reset();
    const ArchiveProgram &p = GetParam();
    RunOutcome o;
    ::testing::internal::CaptureStdout();
    corefile_mountimage((kRoms / p.folder).c_str(), 2);
    coremain_loadprogram(p.file.c_str());
    headless_setkeys(events);
    uint32_t last = 0;
    for (const auto &e : events) last = std::max(last, e.frame * HEADLESS_FRAME_MS);
    bool waiting = false;
    for (int f = 0; f < frames && !waiting && chip8.chip_exit == 0; f++) {
      advance(HEADLESS_FRAME_MS);
      chip8.framestep = 1.0f;
      chip8.chip_currenttick = 0;
      chip8_beginframe(1.0f);
      do {
        const uint32_t pc = static_cast<uint32_t>(chip8.chip_programcounter);
        const uint32_t op = (chip8_memread(pc) << 8) | chip8_memread(pc + 1);
        o.readkeys |= (op & 0xF0FF) == 0xE09E || (op & 0xF0FF) == 0xE0A1 || (op & 0xF0FF) == 0xF00A;
        if ((op & 0xF0FF) == 0xF00A && headless_clock() >= last) {
          waiting = true;
          break;
        }
        chip8_runcpu(1.0f);
        chip8.chip_currenttick++;
      } while (chip8_frameticks(1.0f) > static_cast<double>(chip8.chip_currenttick) && chip8.chip_exit == 0);
      chip8_getkeys();
      for (int i = 0; i < CHIP8_SCREENBYTES; i++) o.drew |= chip8.chip_screen[i] != 0 || chip8.chip_screen2[i] != 0;
      o.frames.push_back(state_hash());
    }
    o.output = ::testing::internal::GetCapturedStdout();
    corefile_reset();
    return o;
  }
};

TEST_P(ArchiveRun, RunsDrawsAndAnswersItsKeys) {
  const ArchiveProgram &p = GetParam();
  if (p.file.empty()) GTEST_SKIP() << "program archives not present under " << kRoms;
  // What the database says decides the run; every archive program is known to it.
  const RunOutcome quiet = run({}, 1500);
  const ProgramDbEntry *entry = coremain_state.dbentry;
  ASSERT_NE(entry, nullptr) << p.file;
  ASSERT_NE(entry->platform[0], '\0') << p.file;
  Chip8Platform platform;
  ASSERT_TRUE(chip8_findplatform(entry->platform, &platform));
  EXPECT_EQ(chip8.chip_profile.platform, platform) << p.file;
  EXPECT_EQ(quiet.output.find("not supported"), std::string::npos) << p.file << "\n" << quiet.output.substr(0, 400);
  EXPECT_TRUE(quiet.drew) << p.file;

  // The hinted keys first, then the rest of the keypad (title screens often want a key of their
  // own to start), each held for a while, round after round.
  std::vector<int> keys = hinted_keys(entry->keys);
  for (int k = 0; k < 16; k++)
    if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
  std::vector<HeadlessKeyEvent> events;
  uint32_t frame = 4;
  while (frame < 1400) {
    for (int k : keys) {
      const uint32_t vk = keycode_for(k);
      events.push_back({frame, vk, true});
      events.push_back({frame + 12, vk, false});
      frame += 20;
    }
  }
  const RunOutcome pressed = run(events, 1500);
  EXPECT_EQ(pressed.output.find("not supported"), std::string::npos) << p.file;
  // A program that reads the keypad reacts: the run differs frame by frame from the one without
  // keys, or goes on past a key wait where that one stopped. (Some programs take no input.)
  if (!pressed.readkeys) return;
  EXPECT_TRUE(pressed.frames != quiet.frames) << p.file << ": the keys " << entry->keys << " changed nothing";
}

INSTANTIATE_TEST_SUITE_P(Archives, ArchiveRun, ::testing::ValuesIn(archive_programs()), [](const auto &info) {
  std::string name = info.param.file.empty() ? "none" : info.param.file.substr(0, info.param.file.size() - 4);
  for (char &c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

}  // namespace
