// The sound system's records and voice table: start-up, the setters, playing and stopping,
// streams, deletion, and loading sounds by name.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "runtime/coremem.h"
#include "sound/soundsystem.h"
#include "sound_test_util.h"

using namespace soundtest;

namespace {

class SoundsystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Soundsystem_Reset();
    testing::internal::CaptureStdout();
    Soundsystem_Init(44100, 8192, 16, 2);
    init_output_ = testing::internal::GetCapturedStdout();
  }
  void TearDown() override { Soundsystem_Reset(); }
  std::string init_output_;
};

TEST_F(SoundsystemTest, InitOpensTheOutputAndSizesTheAccumulators) {
  EXPECT_NE(init_output_.find("soundsystem bufferlength = 2048\n"), std::string::npos) << init_output_;
  EXPECT_EQ(soundsystem.frequency, 44100u);
  EXPECT_EQ(soundsystem.bits, 16);
  EXPECT_EQ(soundsystem.channels, 2);
  EXPECT_EQ(soundsystem.bufferlength, 2048u);  // the output's fixed length replaces the 8192 asked
  EXPECT_EQ(soundsystem.mixsize, 2u * 2048 * 4);
  EXPECT_NE(soundsystem.mixbuffer, nullptr);
  EXPECT_EQ(Soundsystem_GetOutputBuffer(), soundsystem.mixbuffer);
  EXPECT_EQ(soundsystem.mastervolume, 256);
  EXPECT_EQ(soundsystem.numactive, 0);
  EXPECT_EQ(soundsystem.numsounds, 0);

  // A width the output refuses leaves the asked length; 0 asks for a sixteenth of the rate.
  testing::internal::CaptureStdout();
  EXPECT_EQ(Soundsystem_Init(16000, 0, 12, 1), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("soundsystem bufferlength = 1000\n"), std::string::npos) << out;
  EXPECT_EQ(soundsystem.mixsize, 1u * 1000 * 4);
}

TEST_F(SoundsystemTest, SettersLimitTheirArgumentsAndDeriveTheGains) {
  Sound s;
  s.volume = 255;
  s.panning = 128;
  s.channels = 1;
  struct Case {
    const char *what;
    void (*apply)(Sound *);
    uint8_t volume, panning, left, right;
  } cases[] = {
      {"volume 1000", [](Sound *x) { Soundsystem_SetVolume(x, 1000); }, 255, 128, 126, 127},
      {"volume 100", [](Sound *x) { Soundsystem_SetVolume(x, 100); }, 100, 128, 49, 50},
      {"panning 0", [](Sound *x) { Soundsystem_SetPanning(x, 0); }, 100, 0, 99, 0},
      {"panning 300", [](Sound *x) { Soundsystem_SetPanning(x, 300); }, 100, 255, 0, 99},
      {"volume 255 at the right", [](Sound *x) { Soundsystem_SetVolume(x, 255); }, 255, 255, 0, 254},
  };
  for (const Case &c : cases) {  // each row starts from the previous row's record
    c.apply(&s);
    EXPECT_EQ(s.volume, c.volume) << c.what;
    EXPECT_EQ(s.panning, c.panning) << c.what;
    EXPECT_EQ(s.leftvolume, c.left) << c.what;
    EXPECT_EQ(s.rightvolume, c.right) << c.what;
  }

  for (uint32_t v : {300u, 257u}) {
    Soundsystem_SetMasterVolume(v);
    EXPECT_EQ(soundsystem.mastervolume, 256);
  }
  Soundsystem_SetMasterVolume(17);
  EXPECT_EQ(soundsystem.mastervolume, 17);
}

TEST_F(SoundsystemTest, SetFrequencyGivesTheStepForTheOutputRate) {
  struct Case {
    uint16_t channels;
    uint32_t frequency, step;
  } cases[] = {
      {1, 44100, 256}, {1, 22050, 128}, {1, 11025, 64}, {2, 44100, 512}, {1, 8000, 46}, {1, 0, 0},
  };
  for (const Case &c : cases) {
    Sound s;
    s.channels = c.channels;
    Soundsystem_SetFrequency(&s, c.frequency);
    EXPECT_EQ(s.step, c.step) << c.frequency << " Hz, " << c.channels << " ch";
    EXPECT_EQ(s.frequency, 0u);  // only the step changes
  }
  // Before the output rate is known there is no rate to divide by.
  Soundsystem_Reset();
  Sound s;
  s.channels = 1;
  Soundsystem_SetFrequency(&s, 22050);
  EXPECT_EQ(s.step, 0u);
}

TEST_F(SoundsystemTest, VoiceTableKeepsStartOrderHoldsSixteenAndRestartsInPlace) {
  std::vector<int16_t> data(16, 0);
  std::vector<Sound> sounds(17, voice16(data));
  for (int i = 0; i < 17; ++i) Soundsystem_PlaySound(&sounds[i], 0);
  EXPECT_EQ(soundsystem.numactive, 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(active_sounds[i], &sounds[i]);
  EXPECT_EQ(sounds[16].playing, 1);  // marked playing, but left out and not heard

  // Restarting a playing sound resets its position without a second entry; a zero loop argument
  // leaves the loop flag as it was.
  sounds[3].position = 999;
  sounds[3].loop = 1;
  Soundsystem_PlaySound(&sounds[3], 0);
  EXPECT_EQ(soundsystem.numactive, 16);
  EXPECT_EQ(sounds[3].position, 0u);
  EXPECT_EQ(sounds[3].loop, 1u);

  // Stopping packs the table, keeping the order of the rest; the loop flag survives.
  sounds[5].position = 77;
  Soundsystem_StopSound(&sounds[5]);
  Soundsystem_StopSound(&sounds[0]);
  EXPECT_EQ(soundsystem.numactive, 14);
  std::vector<Sound *> expected;
  for (int i = 1; i < 16; ++i)
    if (i != 5) expected.push_back(&sounds[i]);
  EXPECT_EQ(std::vector<Sound *>(active_sounds, active_sounds + 14), expected);
  EXPECT_EQ(sounds[5].playing, 0);
  EXPECT_EQ(sounds[5].position, 0u);

  // The left-out seventeenth is only reset by a stop; the table does not change.
  sounds[16].position = 5;
  Soundsystem_StopSound(&sounds[16]);
  EXPECT_EQ(sounds[16].playing, 0);
  EXPECT_EQ(sounds[16].position, 0u);
  EXPECT_EQ(soundsystem.numactive, 14);

  // Play with loop 1 sets the flag; a freed slot takes a new sound at the end.
  Soundsystem_PlaySound(&sounds[16], 1);
  EXPECT_EQ(sounds[16].loop, 1u);
  EXPECT_EQ(soundsystem.numactive, 15);
  EXPECT_EQ(active_sounds[14], &sounds[16]);
}

TEST_F(SoundsystemTest, StreamGetsAZeroedBlockOfItsOwnAndDeletingFreesIt) {
  const uint32_t before = g_mem_in_use.load();
  struct Case {
    uint32_t frequency, bits, channels, length, size, step;
  } cases[] = {
      {22050, 8, 1, 1024, 1024, 128},  // the tellarix voice
      {44100, 16, 2, 100, 400, 512},
      {11025, 16, 1, 10, 20, 64},
  };
  for (const Case &c : cases) {
    Sound s;
    s.volume = 3;
    s.playing = 1;
    Soundsystem_CreateSoundStream(&s, nullptr, c.frequency, c.bits, c.channels, c.length);
    ASSERT_NE(s.data, nullptr);
    EXPECT_EQ(s.size, c.size);
    EXPECT_EQ(s.streamsize, c.size);
    EXPECT_EQ(s.length, c.length);
    EXPECT_EQ(s.streamlength, c.length);
    EXPECT_EQ(s.step, c.step);
    EXPECT_EQ(s.stream, 1u);
    EXPECT_EQ(s.loop, 1u);
    EXPECT_EQ(s.playing, 0);
    EXPECT_EQ(s.position, 0u);
    EXPECT_EQ(s.volume, 255);
    EXPECT_EQ(s.leftvolume, 128);
    EXPECT_EQ(s.rightvolume, 128);
    EXPECT_EQ(s.panning, 128);
    const auto *bytes = static_cast<const uint8_t *>(s.data);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + c.size), std::vector<uint8_t>(c.size, 0));
    EXPECT_GE(g_mem_in_use.load() - before, c.size);
    EXPECT_EQ(soundsystem.numsounds, 1);

    Soundsystem_PlaySound(&s, 0);
    Soundsystem_DeleteSound(&s);
    EXPECT_EQ(s.data, nullptr);
    EXPECT_EQ(s.length, 0u);
    EXPECT_EQ(s.playing, 0);
    EXPECT_EQ(soundsystem.numactive, 0);
    EXPECT_EQ(soundsystem.numsounds, 0);
    EXPECT_EQ(g_mem_in_use.load(), before);
  }
}

TEST_F(SoundsystemTest, DeletingARePointedStreamFreesOnlyItsOwnBlock) {
  const uint32_t before = g_mem_in_use.load();
  std::vector<uint8_t> program(64, 128);  // memory of the stream's owner
  Sound s;
  Soundsystem_CreateSoundStream(&s, nullptr, 22050, 8, 1, 1024);
  Soundsystem_Lock();
  s.data = program.data();
  s.length = s.size = 64;
  Soundsystem_Unlock();
  Soundsystem_DeleteSound(&s);  // freeing program memory would abort under the sanitizer
  EXPECT_EQ(g_mem_in_use.load(), before);
  EXPECT_EQ(soundsystem.numsounds, 0);
  Soundsystem_DeleteSound(&s);  // nothing left: the count does not go below 0
  EXPECT_EQ(soundsystem.numsounds, 0);
  EXPECT_EQ(g_mem_in_use.load(), before);
}

// ---- loading by name -----------------------------------------------------------------------

class LoadSoundTest : public SoundsystemTest {
 protected:
  void SetUp() override {
    SoundsystemTest::SetUp();
    WavSpec mono;
    mono.data = pattern(2000);
    wav_ = make_wav(mono);
    for (const char *name : {"beep.wav", "beep.wave", "beep", ".wav"}) files_.write(name, wav_);
    WavSpec stereo;
    stereo.channels = 2;
    stereo.frequency = 44100;
    stereo.data = pattern(400);
    files_.write("stereo.wav", make_wav(stereo));
    files_.mount();
  }
  void TearDown() override {
    for (Sound &s : loaded_) Soundsystem_DeleteSound(&s);
    SoundsystemTest::TearDown();
  }
  Sound *load(const std::string &name, std::string *output = nullptr) {
    loaded_.emplace_back();
    Sound *s = &loaded_.back();
    s->loop = 1;  // stale fields that the load must clear
    s->callback = [](void *, uint32_t) {};
    s->stream = 1;
    s->position = 12345;
    testing::internal::CaptureStdout();
    Soundsystem_LoadSound(name.c_str(), s);
    const std::string out = testing::internal::GetCapturedStdout();
    if (output != nullptr) *output = out;
    return s;
  }
  TempMount files_;
  std::vector<uint8_t> wav_;
  std::deque<Sound> loaded_;  // stable addresses
};

TEST_F(LoadSoundTest, OnlyNamesEndingInDotWavInAnyCaseAreRead) {
  struct Case {
    const char *name;
    bool loads;
  } cases[] = {
      {"beep.wav", true},   {"BEEP.WAV", true}, {"Beep.WaV", true},
      {"beep.wave", false}, {"beep", false},    {".wav", false},  // each of these files exists
      {"missing.wav", false},
  };
  int count = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    Sound *s = load(c.name, &out);
    EXPECT_EQ(out.rfind("Loading sound " + std::string(c.name) + "\n", 0), 0u) << out;
    EXPECT_EQ(soundsystem.numsounds, ++count);
    // Whatever was read, the playback state is fresh.
    EXPECT_EQ(s->loop, 0u);
    EXPECT_EQ(s->callback, nullptr);
    EXPECT_EQ(s->stream, 0u);
    EXPECT_EQ(s->position, 0u);
    EXPECT_EQ(s->playing, 0);
    EXPECT_EQ(s->volume, 255);
    EXPECT_EQ(s->leftvolume, 128);
    EXPECT_EQ(s->rightvolume, 128);
    EXPECT_EQ(s->panning, 128);
    if (c.loads) {
      ASSERT_NE(s->data, nullptr);
      EXPECT_EQ(s->channels, 1);
      EXPECT_EQ(s->bits, 16);
      EXPECT_EQ(s->frequency, 22050u);
      EXPECT_EQ(s->size, 2000u);
      EXPECT_EQ(s->length, 1000u);
      EXPECT_EQ(s->step, 128u);
      const auto *bytes = static_cast<const uint8_t *>(s->data);
      EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 2000), std::vector<uint8_t>(wav_.begin() + 44, wav_.end()));
    } else {
      EXPECT_EQ(s->data, nullptr);
      EXPECT_EQ(s->frequency, 0u);
      EXPECT_EQ(s->length, 0u);
      EXPECT_EQ(s->step, 0u);
    }
  }
}

TEST_F(LoadSoundTest, StereoSoundStepsTwoSamplesPerFrame) {
  Sound *s = load("stereo.wav");
  ASSERT_NE(s->data, nullptr);
  EXPECT_EQ(s->channels, 2);
  EXPECT_EQ(s->length, 200u);
  EXPECT_EQ(s->step, 512u);  // 44.1 kHz stereo at 44.1 kHz: left samples only
}

}  // namespace
