// The audio output ring: formats, the silent buffers queued at opening, and how far the mixer
// runs ahead of what each kind of device takes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hw_common/audio.h"
#include "hw_common/zvl_ll.h"
#include "sound/soundsystem.h"
#include "tests/sound/sound_test_util.h"

namespace {

class AudioRingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZVL_ll_setdriver(nullptr);
    Soundsystem_Reset();
  }
  void TearDown() override {
    ZVL_audio_closedown();
    Soundsystem_Reset();
  }
};

TEST_F(AudioRingTest, FormatsGiveTheirBufferSizes) {
  struct Case {
    uint32_t frequency;
    int bits;
    uint32_t flags;
    int result;
    uint32_t buffer_bytes;
    const char *printed;
  } cases[] = {
      {44100, 16, 2, 1, 8192, "sample size: 4\nbuffer size: 8192\n"},
      {22050, 8, 0, 1, 2048, "sample size: 1\nbuffer size: 2048\n"},
      {44100, 12, 2, 0, 0, ""},
      {0, 16, 2, 1, 0, ""},  // nothing to open
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.frequency) + " Hz, " + std::to_string(c.bits) + " bits");
    testing::internal::CaptureStdout();
    EXPECT_EQ(ZVL_audio_setformat(c.frequency, c.bits, 0, c.flags), c.result);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ZVL_audio_buffersize(), c.buffer_bytes);
    if (*c.printed) {
      EXPECT_EQ(out.rfind(c.printed, 0), 0u) << out;
      EXPECT_EQ(soundsystem.bufferlength, 2048u);
    } else {
      EXPECT_EQ(out.find("sample size"), std::string::npos) << out;
    }
    if (c.result == 1 && c.buffer_bytes > 0) {
      // The buffers queued at opening hold silence of the format: 0, or 128 for 8 bits.
      std::vector<uint8_t> out_buffer(c.buffer_bytes, 0x55);
      ZVL_audio_consume(out_buffer.data());
      for (uint8_t b : out_buffer) ASSERT_EQ(b, c.bits == 8 ? 128 : 0);
    }
    ZVL_audio_closedown();
  }
}

// A sound started after the first hand-out is mixed at the next one; it reaches the device three
// buffers later on a pulling device (SDL asks for a buffer before it plays it) and four hand-outs
// later on a device that hands over what it has played (the headless one): the same stream.
TEST_F(AudioRingTest, TheMixerRunsThreeBuffersAheadOfTheDevice) {
  std::vector<int16_t> samples(44100, 1000);
  struct Case {
    const char *device;
    void (*take)(void *);
    int first_heard;  // hand-out (counted from 1) that carries the sound
  } cases[] = {{"reports played buffers", ZVL_audio_consume, 6}, {"pulls before playing", ZVL_audio_pull, 5}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.device);
    Soundsystem_Reset();
    testing::internal::CaptureStdout();
    Soundsystem_Init(44100, 0, 16, 2);
    testing::internal::GetCapturedStdout();
    Sound sound = soundtest::voice16(samples);
    std::vector<int16_t> buffer(ZVL_audio_buffersize() / 2);
    int first_heard = 0;
    for (int handout = 1; handout <= 8; ++handout) {
      c.take(buffer.data());
      EXPECT_EQ(ZVL_audio_consumed(), static_cast<uint32_t>(handout));
      bool sound_in_it = false;
      for (int16_t s : buffer) sound_in_it |= s != 0;
      if (sound_in_it && first_heard == 0) first_heard = handout;
      if (handout == 1) Soundsystem_PlaySound(&sound, 0);
    }
    EXPECT_EQ(first_heard, c.first_heard);
    Soundsystem_StopSound(&sound);
    ZVL_audio_closedown();
  }
}

}  // namespace
