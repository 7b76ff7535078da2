// The mixer: sample scaling, gains, clipping and output formats, resampling steps, the end of a
// sound (stop, loop, callback), the voice walk, and mixing with no accumulators.
#include <gtest/gtest.h>

#include <vector>

#include "sound/soundsystem.h"
#include "sound_test_util.h"

using namespace soundtest;

namespace {

void quiet_init(uint32_t frequency, uint32_t bufferlength, uint8_t bits, uint8_t channels) {
  testing::internal::CaptureStdout();
  Soundsystem_Init(frequency, bufferlength, bits, channels);
  testing::internal::GetCapturedStdout();
}

class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Soundsystem_Reset();
    quiet_init(44100, 8192, 16, 2);
  }
  void TearDown() override { Soundsystem_Reset(); }
};

// Distinct even values, so that a left output of value/2 names the sample index it came from.
std::vector<int16_t> ramp(size_t n) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>((i + 1) * 100);
  return v;
}

// Left channel of 16-bit stereo output mapped back to ramp indices (-1 for anything else).
std::vector<int> ramp_indices(const std::vector<int16_t> &out) {
  std::vector<int> idx;
  for (size_t k = 0; k < out.size(); k += 2) idx.push_back(out[k] % 50 == 0 ? out[k] / 50 - 1 : -1);
  return idx;
}

TEST_F(MixerTest, VoicesSumScaledByDefaultGainsAndClipSymmetrically) {
  struct Case {
    int16_t sample;
    int voices;
    int16_t expected;
  } cases[] = {
      {32767, 1, 16383},    // (32767 * 128 * 256) >> 16
      {32767, 2, 32767},    // summed before the shift: 2 x 16383.5, just fits
      {32767, 3, 32767},    // three clip (49150 unclipped)
      {-32768, 1, -16384},  // arithmetic shift rounds towards minus infinity
      {-32768, 3, -32767},  // the lower limit is -32767, not -32768
      {-100, 16, -800},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.sample << " x" << c.voices);
    std::vector<std::vector<int16_t>> data(c.voices, std::vector<int16_t>(64, c.sample));
    std::vector<Sound> sounds;
    sounds.reserve(c.voices);
    for (auto &d : data) sounds.push_back(voice16(d));
    for (Sound &s : sounds) Soundsystem_PlaySound(&s, 0);
    const std::vector<int16_t> out = mix16(16);
    for (int16_t v : out) ASSERT_EQ(v, c.expected);
    for (Sound &s : sounds) Soundsystem_StopSound(&s);
  }
}

TEST_F(MixerTest, StereoGainsScaleEachChannel) {
  struct Case {
    uint8_t left, right;
    int16_t outleft, outright;
  } cases[] = {
      {255, 0, 32639, 0},  // 32767 * 255 * 256 >> 16
      {0, 255, 0, 32639},
      {64, 32, 8191, 4095},
  };
  std::vector<int16_t> data(64, 32767);
  for (const Case &c : cases) {
    Sound s = voice16(data);
    s.leftvolume = c.left;
    s.rightvolume = c.right;
    Soundsystem_PlaySound(&s, 0);
    const std::vector<int16_t> out = mix16(4);
    EXPECT_EQ(out[0], c.outleft);
    EXPECT_EQ(out[1], c.outright);
    EXPECT_EQ(out[6], c.outleft);
    EXPECT_EQ(out[7], c.outright);
    Soundsystem_StopSound(&s);
  }
}

TEST_F(MixerTest, EightBitDataIsUnsignedAroundOneHundredTwentyEight) {
  struct Case {
    uint8_t byte;
    int16_t expected;
  } cases[] = {{128, 0}, {255, 16256}, {0, -16384}, {1, -16256}};
  for (const Case &c : cases) {
    std::vector<uint8_t> data(32, c.byte);
    Sound s = voice8(data);
    Soundsystem_PlaySound(&s, 0);
    const std::vector<int16_t> out = mix16(8);
    for (int16_t v : out) ASSERT_EQ(v, c.expected) << "byte " << int(c.byte);
    Soundsystem_StopSound(&s);
  }
}

TEST_F(MixerTest, OutputFormatsWriteMonoAndEightBitSamples) {
  struct Case {
    uint8_t bits, channels;
    int16_t sample;
    int expected;  // every output sample
  } cases[] = {
      {16, 1, 32767, 32639},  // mono output uses `volume` (255)
      {16, 1, -32768, -32640},
      {8, 1, 32767, 255},  // (32639 >> 8) + 128
      {8, 1, -32768, 0},   // (-32640 >> 8) + 128 = -128 + 128
      {8, 1, 0, 128},
      {8, 2, 32767, 191},  // (16383 >> 8) + 128
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.bits) << "-bit, " << int(c.channels) << " ch, " << c.sample);
    Soundsystem_Reset();
    quiet_init(44100, 0, c.bits, c.channels);
    std::vector<int16_t> data(64, c.sample);
    Sound s = voice16(data);
    Soundsystem_PlaySound(&s, 0);
    const uint32_t frames = 10;
    const uint32_t bytes = frames * c.channels * (c.bits / 8);
    std::vector<uint8_t> out(bytes + 4, 0x77);
    ZVL_MixBuffers(out.data(), bytes);
    for (uint32_t k = 0; k < frames * c.channels; ++k) {
      const int v = c.bits == 16 ? static_cast<int16_t>(out[2 * k] | (out[2 * k + 1] << 8)) : out[k];
      ASSERT_EQ(v, c.expected) << "sample " << k;
    }
    EXPECT_EQ(out[bytes], 0x77) << "wrote past the requested length";
    Soundsystem_StopSound(&s);
  }
}

TEST_F(MixerTest, MasterVolumeScalesTheSum) {
  struct Case {
    uint32_t master;
    int16_t expected;
  } cases[] = {{256, 16383}, {300, 16383}, {128, 8191}, {1, 63}, {0, 0}};
  std::vector<int16_t> data(64, 32767);
  Sound s = voice16(data);
  Soundsystem_PlaySound(&s, 1);
  for (const Case &c : cases) {
    Soundsystem_SetMasterVolume(c.master);
    const std::vector<int16_t> out = mix16(4);
    EXPECT_EQ(out[0], c.expected) << "master " << c.master;
    EXPECT_EQ(out[7], c.expected) << "master " << c.master;
  }
}

TEST_F(MixerTest, StepResamplesNearestLowerSample) {
  struct Case {
    uint32_t step;
    std::vector<int> indices;
  } cases[] = {
      {256, {0, 1, 2, 3, 4, 5, 6, 7}},          // 44.1 kHz at 44.1 kHz
      {128, {0, 0, 1, 1, 2, 2, 3, 3}},          // 22.05 kHz: each sample twice
      {512, {0, 2, 4, 6, 8, 10, 12, 14}},       // stereo data read as one sequence
      {384, {0, 1, 3, 4, 6, 7, 9, 10}},         // 1.5 samples per frame
      {0, {0, 0, 0, 0, 0, 0, 0, 0}},            // no step: the first sample held
  };
  for (const Case &c : cases) {
    std::vector<int16_t> data = ramp(64);
    Sound s = voice16(data, c.step);
    Soundsystem_PlaySound(&s, 0);
    EXPECT_EQ(ramp_indices(mix16(8)), c.indices) << "step " << c.step;
    EXPECT_EQ(s.position, 8u * c.step);
    Soundsystem_StopSound(&s);
  }
}

TEST_F(MixerTest, LoopingSoundWrapsKeepingItsFractionAndStaysInsideItsData) {
  struct Case {
    uint32_t length, step, frames;
    std::vector<int> indices;
    uint64_t position;  // after the frames
  } cases[] = {
      // 1.5 samples per frame over 4 samples: the half sample carries over each wrap.
      {4, 384, 9, {0, 1, 3, 0, 2, 3, 1, 2, 0}, 384},
      // 5 samples per frame over 2: still beyond the end after one wrap, reduced modulo.
      {2, 1280, 3, {0, 1, 0}, 256},
      {3, 256, 7, {0, 1, 2, 0, 1, 2, 0}, 256},
  };
  for (const Case &c : cases) {
    std::vector<int16_t> data = ramp(c.length);  // exactly the length: overreads show in ASan
    Sound s = voice16(data, c.step);
    Soundsystem_PlaySound(&s, 1);
    EXPECT_EQ(ramp_indices(mix16(c.frames)), c.indices) << "step " << c.step;
    EXPECT_EQ(s.position, c.position);
    EXPECT_EQ(soundsystem.numactive, 1);
    Soundsystem_StopSound(&s);
  }
}

TEST_F(MixerTest, SoundThatEndsLeavesTableAndNextSoundPlaysWithoutGap) {
  std::vector<int16_t> a_data(1000, 2000), b_data(3000, 600);
  Sound a = voice16(a_data);
  Sound b = voice16(b_data, 256, 1);
  Soundsystem_PlaySound(&a, 0);
  Soundsystem_PlaySound(&b, 0);
  const std::vector<int16_t> out = mix16(2048);
  for (size_t k = 0; k < 2048; ++k) {
    const int16_t expected = k < 1000 ? 1300 : 300;
    ASSERT_EQ(out[2 * k], expected) << "frame " << k;
    ASSERT_EQ(out[2 * k + 1], expected) << "frame " << k;
  }
  EXPECT_EQ(a.playing, 0);
  EXPECT_EQ(a.position, 0u);
  EXPECT_EQ(soundsystem.numactive, 1);
  EXPECT_EQ(active_sounds[0], &b);
  EXPECT_EQ(b.position, 2048u * 256);  // b was mixed over the whole buffer

  // A sound that ends on the last frame of a buffer is gone after that buffer.
  std::vector<int16_t> c_data(512, 100);
  Sound c = voice16(c_data);
  Soundsystem_StopSound(&b);
  Soundsystem_PlaySound(&c, 0);
  mix16(512);
  EXPECT_EQ(soundsystem.numactive, 0);
  EXPECT_EQ(c.playing, 0);
}

TEST_F(MixerTest, IdleOrEmptyRecordsInTheTableContributeNothing) {
  std::vector<int16_t> data(64, 30000);
  Sound idle = voice16(data);
  Sound empty = voice16(data);
  Sound nodata = voice16(data);
  Soundsystem_PlaySound(&idle, 0);
  Soundsystem_PlaySound(&empty, 0);
  Soundsystem_PlaySound(&nodata, 0);
  Soundsystem_Lock();
  idle.playing = 0;
  empty.length = 0;
  nodata.data = nullptr;
  Soundsystem_Unlock();
  for (int16_t v : mix16(32)) ASSERT_EQ(v, 0);
  EXPECT_EQ(soundsystem.numactive, 3);
  EXPECT_EQ(idle.position, 0u);
}

TEST_F(MixerTest, PositionBeyondAShortenedSoundIsCaughtBeforeReading) {
  std::vector<int16_t> data = ramp(10);  // exactly 10 samples
  Sound looping = voice16(data, 256, 1);
  Soundsystem_PlaySound(&looping, 0);
  Soundsystem_Lock();
  looping.position = 100 * 256 + 128;  // as if the length had been lowered while it played
  Soundsystem_Unlock();
  EXPECT_EQ(ramp_indices(mix16(3)), (std::vector<int>{0, 1, 2}));  // 25728 mod 2560 = 128
  Soundsystem_StopSound(&looping);

  Sound once = voice16(data);
  Soundsystem_PlaySound(&once, 0);
  Soundsystem_Lock();
  once.position = 12 * 256;
  Soundsystem_Unlock();
  for (int16_t v : mix16(4)) ASSERT_EQ(v, 0);
  EXPECT_EQ(soundsystem.numactive, 0);
  EXPECT_EQ(once.playing, 0);
}

TEST_F(MixerTest, RequestLongerThanTheAccumulatorsIsMixedWhole) {
  ASSERT_EQ(soundsystem.bufferlength, 2048u);
  std::vector<int16_t> data(5000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<int16_t>((i % 3000) * 2);
  Sound s = voice16(data);
  Soundsystem_PlaySound(&s, 0);
  const std::vector<int16_t> out = mix16(4500);
  for (size_t k = 0; k < 4500; ++k) ASSERT_EQ(out[2 * k], data[k] / 2) << "frame " << k;
  EXPECT_EQ(s.position, 4500u * 256);
}

TEST(MixerNoInit, MixingWithoutAccumulatorsGivesSilence) {
  Soundsystem_Reset();
  std::vector<int16_t> data(64, 30000);
  Sound s = voice16(data);
  Soundsystem_PlaySound(&s, 1);
  std::vector<uint8_t> out(256, 0x5A);
  ZVL_MixBuffers(out.data(), 200);
  for (size_t i = 0; i < 200; ++i) ASSERT_EQ(out[i], 0) << i;
  EXPECT_EQ(out[200], 0x5A);
  EXPECT_EQ(s.position, 0u);  // nothing advanced

  // After close-down the accumulators are gone again; an 8-bit output is silent at 128.
  quiet_init(22050, 0, 8, 1);
  Soundsystem_Closedown();
  std::fill(out.begin(), out.end(), 0x5A);
  ZVL_MixBuffers(out.data(), 100);
  for (size_t i = 0; i < 100; ++i) ASSERT_EQ(out[i], 128) << i;
  Soundsystem_Reset();
}

// ---- streams with a refill callback --------------------------------------------------------

struct CallbackLog {
  int calls = 0;
  void *data = nullptr;
  uint32_t size = 0;
  Sound *sound = nullptr;
  Sound *stop_next = nullptr;  // stopped from inside the callback
  int16_t *repoint = nullptr;  // new data pointer set from inside the callback
  uint32_t repoint_length = 0;
  int64_t set_position = -1;  // position written by the callback
};
CallbackLog g_log;

// Refills the stream's own 16-bit block with (call number) * 1000 and applies the log's actions.
void refill(void *data, uint32_t size) {
  g_log.calls++;
  g_log.data = data;
  g_log.size = size;
  auto *samples = static_cast<int16_t *>(data);
  for (uint32_t i = 0; i < size / 2; ++i) samples[i] = static_cast<int16_t>(g_log.calls * 1000);
  if (g_log.stop_next != nullptr) Soundsystem_StopSound(g_log.stop_next);
  if (g_log.repoint != nullptr) {
    g_log.sound->data = g_log.repoint;
    g_log.sound->length = g_log.repoint_length;
    g_log.sound->size = g_log.repoint_length * 2;
  }
  if (g_log.set_position >= 0) g_log.sound->position = static_cast<uint64_t>(g_log.set_position);
}

class StreamTest : public MixerTest {
 protected:
  void SetUp() override {
    MixerTest::SetUp();
    g_log = CallbackLog{};
    testing::internal::CaptureStdout();
    Soundsystem_CreateSoundStream(&stream, refill, 44100, 16, 1, 4);
    testing::internal::GetCapturedStdout();
    g_log.sound = &stream;
  }
  void TearDown() override {
    Soundsystem_DeleteSound(&stream);
    MixerTest::TearDown();
  }
  Sound stream;
};

TEST_F(StreamTest, CallbackRefillsAtTheEndAndPlayingGoesOn) {
  ASSERT_EQ(stream.step, 256u);
  Soundsystem_PlaySound(&stream, 0);
  const std::vector<int16_t> out = mix16(10);
  const int16_t expected[10] = {0, 0, 0, 0, 500, 500, 500, 500, 1000, 1000};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(out[2 * k], expected[k]) << "frame " << k;
  EXPECT_EQ(g_log.calls, 2);
  EXPECT_EQ(g_log.data, stream.data);
  EXPECT_EQ(g_log.size, 8u);
  EXPECT_EQ(stream.position, 2u * 256);
  EXPECT_EQ(soundsystem.numactive, 1);
}

TEST_F(StreamTest, CallbackCanMoveThePositionOrRePointTheData) {
  std::vector<int16_t> other = {7000, 8000};
  struct Case {
    const char *what;
    uint32_t step;
    int64_t set_position;  // written by the callback; -1 leaves it
    bool repoint;          // the callback switches to `other` (2 samples)
    uint64_t position;     // after the first wrap
  } cases[] = {
      {"fraction kept", 384, -1, false, 128},          // 1152 - 1024
      {"moved forward", 256, 1024 + 512, false, 512},  // the callback's position minus the end
      {"rewound to the start", 256, 0, false, 0},      // not wrapped below zero
      // 1792 - 1024 = 768 is beyond the new end of 512: reduced to 256, inside the new data.
      {"re-pointed to a shorter block", 896, -1, true, 256},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    g_log.calls = 0;
    g_log.set_position = c.set_position;
    g_log.repoint = c.repoint ? other.data() : nullptr;
    g_log.repoint_length = 2;
    Soundsystem_Lock();
    stream.data = stream.block;
    stream.length = 4;
    stream.size = 8;
    stream.step = c.step;
    Soundsystem_Unlock();
    Soundsystem_PlaySound(&stream, 0);
    // Frame by frame up to and including the first wrap.
    while (g_log.calls == 0) mix16(1);
    g_log.set_position = -1;
    g_log.repoint = nullptr;
    EXPECT_EQ(stream.position, c.position);
    if (c.repoint) {
      EXPECT_EQ(mix16(1)[0], 4000);  // other[1] / 2
    }
  }
}

TEST_F(StreamTest, CallbackThatStopsItsSoundHandsTheSlotToTheNext) {
  std::vector<int16_t> other_data(64, 400);
  Sound other = voice16(other_data, 256, 1);
  g_log.stop_next = &stream;  // the callback stops its own sound (the lock is recursive)
  Soundsystem_PlaySound(&stream, 0);
  Soundsystem_PlaySound(&other, 0);
  const std::vector<int16_t> out = mix16(8);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(out[2 * k], 200) << "frame " << k;  // stream is silent
  EXPECT_EQ(g_log.calls, 1);
  EXPECT_EQ(stream.playing, 0);
  EXPECT_EQ(stream.position, 0u);
  EXPECT_EQ(soundsystem.numactive, 1);
  EXPECT_EQ(active_sounds[0], &other);
  EXPECT_EQ(other.position, 8u * 256);  // mixed over the whole buffer
}

}  // namespace
