// The mixer on a second thread while this thread plays, stops, changes and re-points sounds, as
// the audio thread and the worker do. Run under ThreadSanitizer this shows the sharing race-free.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "sound/soundsystem.h"
#include "sound_test_util.h"

using namespace soundtest;

namespace {

std::atomic<int> g_refills{0};

void refill_ramp(void *data, uint32_t size) {
  auto *bytes = static_cast<uint8_t *>(data);
  const int n = g_refills.fetch_add(1);
  for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(n + i);
}

TEST(MixerThreads, WorkerChangesSoundsWhileTheAudioThreadMixes) {
  Soundsystem_Reset();
  testing::internal::CaptureStdout();
  Soundsystem_Init(44100, 8192, 16, 2);
  std::vector<std::vector<int16_t>> data;
  for (int i = 0; i < 20; ++i) data.emplace_back(200 + 37 * i, static_cast<int16_t>(i * 500));
  std::vector<Sound> sounds;
  for (auto &d : data) sounds.push_back(voice16(d));
  Sound stream;
  Soundsystem_CreateSoundStream(&stream, refill_ramp, 22050, 8, 1, 300);
  Sound voice;  // re-pointed into "program memory", like the tellarix voice
  Soundsystem_CreateSoundStream(&voice, nullptr, 22050, 8, 1, 1024);
  testing::internal::GetCapturedStdout();
  std::vector<uint8_t> program(8192, 128);

  std::atomic<bool> done{false};
  std::atomic<int> passes{0};
  std::thread audio([&] {
    std::vector<int16_t> buffer(2048 * 2);
    while (!done.load()) {
      ZVL_MixBuffers(buffer.data(), 8192);
      passes.fetch_add(1);
    }
  });

  Soundsystem_PlaySound(&stream, 1);
  const int first = passes.load();
  // Until both sides have done plenty of work at the same time.
  for (int round = 0; round < 2000 || passes.load() - first < 20; ++round) {
    Sound &s = sounds[round % sounds.size()];
    Soundsystem_PlaySound(&s, round % 4 == 0);
    if (round % 3 == 0) Soundsystem_StopSound(&sounds[(round / 3) % sounds.size()]);
    Soundsystem_SetVolume(&s, round % 256);
    Soundsystem_SetPanning(&s, (round * 7) % 256);
    Soundsystem_SetFrequency(&s, 8000 + round % 40000);
    if (round % 5 == 0) {
      const uint32_t offset = static_cast<uint32_t>(round * 13) % 4096;
      const uint32_t length = 1 + static_cast<uint32_t>(round) % 4000;
      Soundsystem_Lock();
      voice.data = program.data() + offset;
      voice.size = length;
      voice.length = length;
      voice.frequency = 11025 + round % 30000;
      voice.step = (voice.frequency * 256) / soundsystem.frequency;
      Soundsystem_PlaySound(&voice, 1);
      Soundsystem_Unlock();
    }
    if (round % 50 == 25) Soundsystem_SetMasterVolume(round % 300);
    // The program keeps writing its memory while the voice plays it.
    for (int k = 0; k < 8; ++k)
      __atomic_store_n(&program[(round * 31 + k * 977) % program.size()], static_cast<uint8_t>(round + k),
                       __ATOMIC_RELAXED);
    // Let the audio thread in now and then: the lock is not fair, and cores may be scarce.
    if (round % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  done.store(true);
  audio.join();
  EXPECT_GT(g_refills.load(), 0);  // the stream kept refilling itself on the audio thread

  // The table stayed consistent: packed, no duplicates, only known records.
  std::set<Sound *> known;
  for (Sound &s : sounds) known.insert(&s);
  known.insert(&stream);
  known.insert(&voice);
  ASSERT_LE(soundsystem.numactive, SOUNDSYSTEM_VOICES);
  ASSERT_GE(soundsystem.numactive, 0);
  std::set<Sound *> seen;
  for (int i = 0; i < soundsystem.numactive; ++i) {
    EXPECT_TRUE(known.count(active_sounds[i])) << i;
    EXPECT_TRUE(seen.insert(active_sounds[i]).second) << "twice in the table: " << i;
  }

  // And it still mixes exactly once the worker is quiet.
  while (soundsystem.numactive > 0) Soundsystem_StopSound(active_sounds[0]);
  Soundsystem_SetMasterVolume(256);
  std::vector<int16_t> full(64, 32767);
  Sound last = voice16(full, 256, 1);
  Soundsystem_PlaySound(&last, 0);
  for (int16_t v : mix16(32)) ASSERT_EQ(v, 16383);

  Soundsystem_DeleteSound(&stream);
  Soundsystem_DeleteSound(&voice);
  Soundsystem_Reset();
}

}  // namespace
