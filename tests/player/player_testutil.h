// Shared by the player tests: a machine fixture like the machine tests' own (start-up state, a
// virtual clock at 0, a mixer that has accumulators but no device, so the tests mix by hand and
// the sample voice moves the same way in every run), program loading from a file, and a frame
// that plays one frame's worth of sound.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hw_common/audio.h"
#include "player/statefile.h"
#include "tests/machine/chip8_testutil.h"

namespace playertest {

constexpr uint32_t kFrameAudioBytes = 44100 / 50 * 4;  // 16-bit stereo, one 20 ms frame

inline std::vector<uint8_t> read_file(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Puts a program into memory as the loader does and resets the machine; returns its identity.
inline PlayerProgram load_program(const std::vector<uint8_t> &bytes) {
  PlayerProgram id;
  for (size_t i = 0; i < bytes.size(); ++i) chip8_memwrite(static_cast<uint32_t>(i), bytes[i]);
  chip8.chip_romsize = static_cast<int32_t>(bytes.size());
  id.size = static_cast<uint32_t>(bytes.size());
  id.checksum = static_cast<uint16_t>(chip8_calcchecksum());
  for (size_t i = 0; i < 20; ++i) id.sha1[i] = static_cast<uint8_t>(bytes.size() * 7 + i);  // stands for the hash
  chip8_resetcpu();
  return id;
}

// One main-loop frame, then one frame of sound through the mixer; returns the sound.
inline std::vector<uint8_t> frame_with_sound() {
  chip8test::run_frame();
  std::vector<uint8_t> out(kFrameAudioBytes);
  ZVL_MixBuffers(out.data(), kFrameAudioBytes);
  return out;
}

}  // namespace playertest

class PlayerTest : public Chip8Test {
 protected:
  void SetUp() override {
    Chip8Test::SetUp();
    // Accumulators for hand mixing; the device the sound system opens is closed again so the
    // virtual clock does not mix on its own.
    Soundsystem_Init(44100, 8192, 16, 2);
    ZVL_audio_closedown();
    dir_ = std::filesystem::temp_directory_path() /
           ("tellarix-player-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    Chip8Test::TearDown();
    Soundsystem_Reset();
  }
  std::filesystem::path dir_;
};
