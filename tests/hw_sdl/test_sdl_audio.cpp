// The window driver's audio device closing after a silence and opening again at the next sound:
// each test runs sdl_run in a child process with SDL's disk audio driver (it paces itself like a
// device and writes what it plays to a file, which it starts afresh at each opening) and a short
// silence span; the worker reports what the driver and /proc/self/task say at each step.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "hw_common/audio.h"
#include "hw_common/timer.h"
#include "hw_common/video.h"
#include "hw_sdl/sdl_audio.h"
#include "sound/soundsystem.h"
#include "window_harness.h"

namespace {

using namespace sdltest;

constexpr uint32_t kIdleMs = 250;  // the silence span in these tests
// A span no run reaches: the device stays open however long a busy machine holds the worker,
// until a test shortens it to kIdleMs.
constexpr uint32_t kHoldMs = 600000;
constexpr uint32_t kOneShotFrames = 2205;
constexpr int kHalfPeriod = 50;  // frames of each half of the square wave

// ---- Child side ----

// SDL's audio threads running in this process ("SDLAudioP<n>" for a playback device).
int audio_threads() {
  int count = 0;
  DIR *tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  while (dirent *entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind("SDLAudio", 0) == 0) ++count;
  }
  closedir(tasks);
  return count;
}

// Polls a condition of the driver's state until it holds; the deadline only bounds a fault.
template <typename Condition>
bool await(Condition holds, int timeout_ms = 20000) {
  const auto deadline = std::chrono::steady_clock::now() + deadline_of(timeout_ms);
  while (!holds()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// SDL's audio threads once a device that has just opened has started its thread (which names
// itself when it runs).
int audio_threads_started() {
  await([] { return audio_threads() > 0; });
  return audio_threads();
}

bool await_asleep() { return await([] { return sdl_audio_stats().asleep == 1; }); }

// Waits until the UI thread has begun two passes over the device since now: one whole pass has
// looked at what was done before this call.
bool await_uilook() {
  const uint32_t looks = sdl_audio_stats().looks;
  return await([looks] { return sdl_audio_stats().looks - looks >= 2; });
}

bool playing(const Sound &sound) {
  Soundsystem_Lock();
  const bool on = sound.playing != 0;
  Soundsystem_Unlock();
  return on;
}

uint64_t position(const Sound &sound) {
  Soundsystem_Lock();
  const uint64_t at = sound.position;
  Soundsystem_Unlock();
  return at;
}

// A square wave of 16-bit mono samples, low first.
void square_wave(void *data, uint32_t size) {
  auto *samples = static_cast<int16_t *>(data);
  for (uint32_t i = 0; i < size / 2; ++i) samples[i] = (i / kHalfPeriod) % 2 ? 8000 : -8000;
}

// A sound of kOneShotFrames that plays once, or a looping one.
void make_sound(Sound *sound, bool once) {
  Soundsystem_CreateSoundStream(sound, nullptr, 44100, 16, 1, kOneShotFrames);
  square_wave(sound->data, sound->size);
  Soundsystem_Lock();
  sound->loop = once ? 0 : 1;
  Soundsystem_Unlock();
}

void open_all(uint32_t idle_ms = kIdleMs) {
  sdl_audio_setidle(idle_ms);
  ZVL_Initialise();
  ZVL_InitVideo(320, 240, 32, 0);
  Soundsystem_Init(44100, 0, 16, 2);
}

// A looping voice keeps the device open past the span; stopped, the device closes and its thread
// ends; a sound started then opens it again and plays whole.
int cycle_worker() {
  open_all(kHoldMs);
  report("opened %d threads %d", sdl_audio_stats().open, audio_threads_started());
  Sound loop, once;
  make_sound(&loop, false);
  make_sound(&once, true);
  Soundsystem_PlaySound(&loop, 1);
  sdl_audio_setidle(kIdleMs);
  // Thirty of the device's requests (0.7 s, well past the span) while the voice plays.
  const uint32_t consumed = ZVL_audio_consumed();
  if (!await([consumed] { return ZVL_audio_consumed() - consumed >= 30; })) report("the device stalled");
  await_uilook();
  report("while playing open %d closes %u", sdl_audio_stats().open, sdl_audio_stats().closes);
  Soundsystem_StopSound(&loop);
  if (!await_asleep()) report("never closed");
  report("asleep threads %d", audio_threads());
  Soundsystem_PlaySound(&once, 0);
  if (!await([&once] { return !playing(once); })) report("never played");
  // The device may have closed again by now (the span runs from the sound's end): what it
  // played is in its file (expect_sound_from_its_start).
  report("played opens %u", sdl_audio_stats().opens);
  // What the device played since it opened again goes out before the worker returns.
  const uint32_t after = ZVL_audio_consumed();
  await([after] { return ZVL_audio_consumed() - after >= 4; });
  ZVL_CloseDown();
  Soundsystem_DeleteSound(&loop);
  Soundsystem_DeleteSound(&once);
  return 0;
}

// The device closes while the ring's silent lead-in still runs (a span shorter than it), and a
// sound opens it again: the rest of the lead-in is not played before the sound.
int leadin_worker() {
  open_all();
  sdl_audio_setidle(20);
  Sound once;
  make_sound(&once, true);
  if (!await_asleep()) report("never closed");
  // Eight requests make the lead-in; on a slow machine it may be over already.
  report("asleep after %s", ZVL_audio_consumed() < 8 ? "part of the lead-in" : "the whole lead-in");
  Soundsystem_PlaySound(&once, 0);
  if (!await([&once] { return !playing(once); })) report("never played");
  report("played");
  await_asleep();  // closed again after the sound: all of it went out
  ZVL_CloseDown();
  Soundsystem_DeleteSound(&once);
  return 0;
}

// Pause and resume while the device is closed, and a pause that holds a voice.
int pause_worker() {
  open_all();
  Sound loop;
  make_sound(&loop, false);
  if (!await_asleep()) report("never closed");
  ZVL_audio_pause();
  Soundsystem_PlaySound(&loop, 1);
  await_uilook();
  report("paused open %d asleep %d position %llu", sdl_audio_stats().open, sdl_audio_stats().asleep,
         static_cast<unsigned long long>(position(loop)));
  ZVL_audio_resume();
  if (!await([&loop] { return position(loop) > 0; })) report("never resumed");
  report("resumed open %d", sdl_audio_stats().open);
  // Paused with the voice playing: the device closes after the span all the same, and the voice
  // waits where it stood.
  ZVL_audio_pause();
  if (!await_asleep()) report("never closed while paused");
  const uint64_t held = position(loop);
  report("paused asleep threads %d", audio_threads());
  ZVL_audio_resume();
  if (!await([&loop, held] { return position(loop) != held; })) report("the voice never went on");
  report("resumed again open %d", sdl_audio_stats().open);
  Soundsystem_StopSound(&loop);
  // Closed down while asleep: a sound wakes nothing, a new opening works.
  if (!await_asleep()) report("never closed");
  ZVL_audio_closedown();
  Soundsystem_PlaySound(&loop, 1);
  await_uilook();
  report("closed down open %d asleep %d threads %d", sdl_audio_stats().open, sdl_audio_stats().asleep,
         audio_threads());
  Soundsystem_StopSound(&loop);
  sdl_audio_setidle(kHoldMs);
  Soundsystem_Init(44100, 0, 16, 2);
  report("opened again %d threads %d", sdl_audio_stats().open, audio_threads_started());
  ZVL_CloseDown();
  Soundsystem_DeleteSound(&loop);
  return 0;
}

// Right after a sound woke the UI thread, while it may be opening the device: closed down (at
// once, a little later, or once open), or paused and resumed; and a sound started while the
// device is being closed. Nothing is left running after a close-down, and the voice is heard.
int reopening_worker() {
  open_all();
  Sound loop;
  make_sound(&loop, false);
  int clean = 0;
  for (int round = 0; round < 15; ++round) {
    if (!await_asleep()) break;
    Soundsystem_PlaySound(&loop, 1);
    switch (round % 5) {
      case 1: std::this_thread::sleep_for(std::chrono::milliseconds(round)); break;  // some way into it
      case 2: await([] { return sdl_audio_stats().open == 1; }); break;
      case 3:
        ZVL_audio_pause();
        ZVL_audio_resume();
        if (!await([&loop] { return position(loop) > 0; })) report("round %d: the voice was never heard", round);
        break;
      case 4: {
        // Open and silent again, then a sound as soon as the device has begun to close.
        await([] { return sdl_audio_stats().open == 1; });
        Soundsystem_StopSound(&loop);
        const uint32_t closes = sdl_audio_stats().closes;
        await([closes] { return sdl_audio_stats().closes != closes; });
        Soundsystem_PlaySound(&loop, 1);
        if (!await([&loop] { return position(loop) > 0; })) report("round %d: the voice was never heard", round);
        break;
      }
      default: break;
    }
    ZVL_audio_closedown();
    const SdlAudioStats stats = sdl_audio_stats();
    if (stats.open == 0 && stats.asleep == 0 && audio_threads() == 0) ++clean;
    Soundsystem_StopSound(&loop);
    Soundsystem_Init(44100, 0, 16, 2);
  }
  report("clean %d", clean);
  ZVL_CloseDown();
  Soundsystem_DeleteSound(&loop);
  return 0;
}

// Waits in silence until the device has closed, then goes on presenting frames, or ends the run.
int asleep_worker() {
  open_all();
  if (await_asleep()) report("asleep");
  for (;;) {
    const int how = await_command(0);
    if (how == 'r') return 5;
    if (how == 'x') std::exit(3);
    ZVL_WaitRefresh();
  }
}

// ---- Tests ----

class SdlAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dpy_ = open_display();
    if (!dpy_) GTEST_SKIP() << "no X display (run through with_xvfb.sh, or install Xvfb)";
    options_.env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", temp_path("audio")}};
  }
  void TearDown() override {
    if (child_.pid > 0) finish(child_, 0);
    if (dpy_) XCloseDisplay(dpy_);
    std::remove(temp_path("stdout").c_str());
    std::remove(temp_path("audio").c_str());
  }

  // The disk driver starts its file afresh at each opening: it holds what was played since the
  // device last opened again. The one-shot sound comes first, whole from its first frame (none of
  // the ring's silent lead-in, nothing left over from before), then silence. SDL's thread may
  // hand out one request of silence of its own before the device's start reaches it.
  void expect_sound_from_its_start() {
    std::ifstream in(temp_path("audio"), std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr size_t kRequest = 1024;  // frames
    const auto *samples = reinterpret_cast<const int16_t *>(bytes.data());
    const size_t frames = bytes.size() / 4;
    size_t start = 0;
    while (start < frames && samples[2 * start] == 0 && samples[2 * start + 1] == 0) ++start;
    EXPECT_TRUE(start == 0 || start == kRequest) << start << " silent frames first";
    ASSERT_GE(frames, start + kOneShotFrames);
    // Centred at half gain on each side of the stereo output.
    for (size_t f = start; f < frames; ++f) {
      const size_t k = f - start;
      const int16_t expected = k >= kOneShotFrames ? 0 : (k / kHalfPeriod) % 2 ? 4000 : -4000;
      ASSERT_EQ(samples[2 * f], expected) << "frame " << f;
      ASSERT_EQ(samples[2 * f + 1], expected) << "frame " << f;
    }
  }

  Display *dpy_ = nullptr;
  Child child_;
  ChildOptions options_;
  std::string line_;
};

TEST_F(SdlAudioTest, TheDeviceClosesAfterTheSilenceAndOpensAgainForTheNextSoundFromItsStart) {
  child_ = start_child(cycle_worker, options_);
  ASSERT_GT(child_.pid, 0);
  EXPECT_TRUE(wait_line(child_, "opened 1 threads 1")) << child_.last_line;
  EXPECT_TRUE(wait_line(child_, "while playing open 1 closes 0")) << child_.last_line;
  EXPECT_TRUE(wait_line(child_, "asleep threads 0")) << child_.last_line;
  EXPECT_TRUE(wait_line(child_, "played opens 1")) << child_.last_line;
  EXPECT_EQ(finish(child_), 0) << output(child_);

  expect_sound_from_its_start();
}

TEST_F(SdlAudioTest, ADeviceClosedDuringTheSilentLeadInDoesNotPlayTheRestOfIt) {
  child_ = start_child(leadin_worker, options_);
  ASSERT_GT(child_.pid, 0);
  ASSERT_TRUE(next_line(child_, &line_, 20000));
  if (line_ != "asleep after part of the lead-in") std::printf("note: %s\n", line_.c_str());
  EXPECT_TRUE(wait_line(child_, "played")) << child_.last_line;
  EXPECT_EQ(finish(child_), 0) << output(child_);
  expect_sound_from_its_start();
}

TEST_F(SdlAudioTest, PauseAndResumeWorkWhileTheDeviceIsClosed) {
  child_ = start_child(pause_worker, options_);
  ASSERT_GT(child_.pid, 0);
  // A sound started while paused and closed waits, unmixed; the resume opens the device for it.
  EXPECT_TRUE(wait_line(child_, "paused open 0 asleep 1 position 0")) << child_.last_line;
  EXPECT_TRUE(wait_line(child_, "resumed open 1")) << child_.last_line;
  EXPECT_TRUE(wait_line(child_, "paused asleep threads 0")) << child_.last_line;
  EXPECT_TRUE(wait_line(child_, "resumed again open 1")) << child_.last_line;
  EXPECT_TRUE(wait_line(child_, "closed down open 0 asleep 0 threads 0")) << child_.last_line;
  EXPECT_TRUE(wait_line(child_, "opened again 1 threads 1")) << child_.last_line;
  EXPECT_EQ(finish(child_), 0) << output(child_);
}

TEST_F(SdlAudioTest, ClosingDownOrPausingWhileTheDeviceOpensAgainLosesNothing) {
  child_ = start_child(reopening_worker, options_);
  ASSERT_GT(child_.pid, 0);
  EXPECT_TRUE(wait_line(child_, "clean 15", 60000)) << child_.last_line;
  EXPECT_EQ(child_.seen, std::vector<std::string>{"clean 15"});
  EXPECT_EQ(finish(child_), 0) << output(child_);
}

TEST_F(SdlAudioTest, TheRunEndsAsUsualWhileTheDeviceIsClosed) {
  struct Case {
    const char *what;
    char command;  // 0: the window is closed
    int status;
    bool returned;  // sdl_run returned
  } cases[] = {{"window closed", 0, 0, true}, {"worker returns", 'r', 5, true}, {"worker exits", 'x', 3, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    child_ = start_child(asleep_worker, options_);
    ASSERT_GT(child_.pid, 0);
    const Window w = find_window(dpy_, child_.pid);
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(wait_line(child_, "asleep")) << child_.last_line;
    if (c.command)
      command(child_, c.command);
    else
      request_close(dpy_, w);
    EXPECT_EQ(finish(child_), c.status) << output(child_);
    EXPECT_EQ(output(child_).find("sdl_run returned") != std::string::npos, c.returned) << output(child_);
  }
}

}  // namespace
