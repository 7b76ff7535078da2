// Every XO-CHIP program of the shared archive, run as XO-CHIP through a frame loop like the main
// loop's on the virtual clock while keys are pressed and released in turn: none may reach an
// unsupported instruction, and each must draw. Skipped when the program folder is absent.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "chip8_testutil.h"
#include "corefile/corefile.h"
#include "machine/chip8xo.h"

using namespace chip8test;

namespace {

const std::filesystem::path kFolder = std::filesystem::path(TELLARIX_ROMS_DIR) / "archive-xo";

constexpr int kFrames = 900;

int lit(const uint8_t *plane) {
  int n = 0;
  for (int k = 0; k < CHIP8_SCREENBYTES; k++) n += __builtin_popcount(plane[k]);
  return n;
}

class XoProgramTest : public Chip8Test {
 protected:
  void TearDown() override {
    corefile_reset();
    Chip8Test::TearDown();
  }
};

TEST_F(XoProgramTest, ArchiveProgramsRunAndDraw) {
  if (!std::filesystem::exists(kFolder)) GTEST_SKIP() << "program folder not present: " << kFolder;
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(kFolder))
    if (entry.path().extension() == ".ch8") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_FALSE(names.empty());
  corefile_mountimage(kFolder.c_str(), 2);

  // Keys the archive's programs use (movement on 5 7 8 9 and 2 4 6 8, actions on 6, E, A, B),
  // each held for three frames, one every six frames, well past the end of the run so that a
  // program waiting for a key always gets one.
  const uint32_t keys[] = {'6', '5', '7', '9', '8', '2', '4', 'E', 'Q', 'W', '1', '3', 0x20};
  std::vector<HeadlessKeyEvent> script;
  for (uint32_t k = 0; k < 4 * kFrames / 6; k++) {
    const uint32_t vk = keys[k % (sizeof keys / sizeof keys[0])];
    script.push_back({30 + 6 * k, vk, true});
    script.push_back({33 + 6 * k, vk, false});
  }

  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    headless_install();
    chip8host_install();
    ZVL_Initialise();
    release_all_keys();
    headless_setkeys(script);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(chip8_loadrom(name.c_str()), 1);
    chip8_setkeymapping(static_cast<unsigned>(chip8_calcchecksum()));
    chip8_applyprofile(chip8_presetprofile(CHIP8_PLATFORM_XOCHIP));
    chip8_resetcpu();
    int most[2] = {0, 0};
    for (int f = 0; f < kFrames && chip8.chip_exit == 0; f++) {
      run_frame();
      most[0] = std::max(most[0], lit(chip8.chip_screen));
      most[1] = std::max(most[1], lit(chip8.chip_screen2));
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("not supported"), std::string::npos) << out.substr(0, 2000);
    EXPECT_GT(most[0] + most[1], 0) << "nothing drawn";
    std::printf("%-20s plane 1: %4d pixels, plane 2: %4d pixels at most\n", name.c_str(), most[0], most[1]);
  }
}

}  // namespace
