// The audio output ring: formats, the silent buffers queued at opening, and how far the mixer
// runs ahead of what each kind of device takes.
#include <gtest/gtest.h>

#include <algorithm>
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

void consume(void *out) { ZVL_audio_consume(out); }
void pull(void *out) { ZVL_audio_pull(out, ZVL_audio_buffersize()); }

// Both kinds of device first get the four silent buffers queued at opening. After that a device
// that hands over what it has played (the headless one) hears a sound four hand-outs after the
// one that mixed it, the mixer running three buffers ahead of it; a device that asks for sound
// just before playing it (SDL) gets it mixed at its next request.
TEST_F(AudioRingTest, EachKindOfDeviceGetsTheSoundAsSoonAsItsWayAllows) {
  std::vector<int16_t> samples(44100, 1000);
  struct Case {
    const char *device;
    void (*take)(void *);
    int started_after;  // hand-out after which the sound starts
    int first_heard;    // hand-out (counted from 1) that carries it
  } cases[] = {{"reports played buffers", consume, 1, 6},
               {"reports played buffers", consume, 6, 11},
               {"pulls before playing", pull, 1, 5},
               {"pulls before playing", pull, 6, 7}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.device) + ", started after " + std::to_string(c.started_after));
    Soundsystem_Reset();
    testing::internal::CaptureStdout();
    Soundsystem_Init(44100, 0, 16, 2);
    testing::internal::GetCapturedStdout();
    Sound sound = soundtest::voice16(samples);
    std::vector<int16_t> buffer(ZVL_audio_buffersize() / 2);
    int first_heard = 0;
    for (int handout = 1; handout <= 12; ++handout) {
      c.take(buffer.data());
      EXPECT_EQ(ZVL_audio_consumed(), static_cast<uint32_t>(handout));
      bool sound_in_it = false;
      for (int16_t s : buffer) sound_in_it |= s != 0;
      if (sound_in_it && first_heard == 0) first_heard = handout;
      if (handout == c.started_after) Soundsystem_PlaySound(&sound, 0);
    }
    EXPECT_EQ(first_heard, c.first_heard);
    Soundsystem_StopSound(&sound);
    ZVL_audio_closedown();
  }
}

// However the device cuts its requests up, it hears the same stream as the device that takes
// whole buffers: the silent start, then the mixer's output frame for frame.
TEST_F(AudioRingTest, APullingDeviceHearsTheSameStreamInAnyRequestSize) {
  std::vector<int16_t> samples(30000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i * 37) % 2000 - 1000);
  const uint32_t total = 6 * 8192;
  auto stream = [&](uint32_t request) {
    Soundsystem_Reset();
    testing::internal::CaptureStdout();
    Soundsystem_Init(44100, 0, 16, 2);
    testing::internal::GetCapturedStdout();
    Sound sound = soundtest::voice16(samples);
    Soundsystem_PlaySound(&sound, 0);
    std::vector<uint8_t> heard(total);
    for (uint32_t at = 0; at < total; at += request) ZVL_audio_pull(heard.data() + at, std::min(request, total - at));
    Soundsystem_StopSound(&sound);
    ZVL_audio_closedown();
    return heard;
  };
  const std::vector<uint8_t> whole = stream(8192);
  for (size_t i = 0; i < 4 * 8192; ++i) ASSERT_EQ(whole[i], 0) << i;
  bool sound = false;
  for (size_t i = 4 * 8192; i < whole.size(); ++i) sound |= whole[i] != 0;
  EXPECT_TRUE(sound);
  for (uint32_t request : {4096u, 1764u, 12u}) EXPECT_EQ(stream(request), whole) << request;
}

// A device that may close while silent: it is told of every sound started while the output is
// open, and of none once the output has closed down.
int g_wakes = 0;
int open_device(uint32_t, int, int, uint32_t) { return 1; }
void count_wake() { ++g_wakes; }
const ZVL_ll_driver kSleepingDriver = {"sleeping", nullptr, nullptr,    nullptr, nullptr, nullptr,
                                       open_device, nullptr, nullptr, nullptr, nullptr, count_wake};

TEST_F(AudioRingTest, EverySoundStartedWakesADeviceThatMayHaveClosed) {
  ZVL_ll_setdriver(&kSleepingDriver);
  g_wakes = 0;
  testing::internal::CaptureStdout();
  Soundsystem_Init(44100, 0, 16, 2);
  testing::internal::GetCapturedStdout();
  std::vector<int16_t> samples(100, 1000);
  Sound sound = soundtest::voice16(samples);
  Soundsystem_PlaySound(&sound, 0);
  EXPECT_EQ(g_wakes, 1);
  Soundsystem_PlaySound(&sound, 0);  // a restart too: the device may have closed meanwhile
  EXPECT_EQ(g_wakes, 2);
  ZVL_audio_closedown();
  Soundsystem_PlaySound(&sound, 0);
  EXPECT_EQ(g_wakes, 2);
  Soundsystem_StopSound(&sound);
  ZVL_ll_setdriver(nullptr);
}

// A pulling device that closed during the silent lead-in and runs again for a sound: the rest of
// the lead-in is dropped and the sound is mixed into the first request, from its start.
TEST_F(AudioRingTest, ADeviceRunningAgainSkipsWhatIsLeftOfTheLeadIn) {
  testing::internal::CaptureStdout();
  Soundsystem_Init(44100, 0, 16, 2);
  testing::internal::GetCapturedStdout();
  std::vector<int16_t> samples(8192);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i + 1);
  Sound sound = soundtest::voice16(samples);
  std::vector<int16_t> request(1024 * 2);  // 1024 stereo frames
  ZVL_audio_pull(request.data(), 4096);   // one request of the lead-in, then the device closes
  for (int16_t s : request) ASSERT_EQ(s, 0);
  Soundsystem_PlaySound(&sound, 0);
  ZVL_audio_skipleadin();
  ZVL_audio_pull(request.data(), 4096);
  // Centred at half gain: sample k of the sound on both sides of frame k.
  for (size_t f = 0; f < 1024; ++f) {
    ASSERT_EQ(request[2 * f], static_cast<int16_t>((f + 1) / 2)) << f;
    ASSERT_EQ(request[2 * f + 1], static_cast<int16_t>((f + 1) / 2)) << f;
  }
  // Past the lead-in it changes nothing.
  ZVL_audio_skipleadin();
  ZVL_audio_pull(request.data(), 4096);
  EXPECT_EQ(request[0], static_cast<int16_t>(1025 / 2));
  Soundsystem_StopSound(&sound);
}

}  // namespace
