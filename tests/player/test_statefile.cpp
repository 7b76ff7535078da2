// Save states: a state saved, the machine run on, the state loaded and the same frames run again
// give the same machine and the same sound frame for frame; files that do not fit are refused with
// one line and leave the machine as it was.
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "fileout/fileout.h"
#include "machine/chip8state.h"
#include "player/playcontrols.h"
#include "player/rle.h"
#include "player/statefile.h"
#include "settings/settings.h"
#include "settings/settings_io.h"
#include "tests/fileout/path_kinds.h"
#include "tests/player/player_testutil.h"

namespace fs = std::filesystem;
using namespace playertest;

namespace {

// Key presses inside the frames after the save point, so the replayed frames see input too.
struct KeyAt {
  int frame;
  uint32_t vk;
  bool down;
};
const KeyAt kKeys[] = {{3, chip8test::VK_LEFT, true},  {9, chip8test::VK_LEFT, false},
                       {12, '5', true},                {14, '5', false},
                       {20, chip8test::VK_UP, true},   {26, chip8test::VK_UP, false}};

struct Recording {
  std::vector<uint32_t> imagecrc;  // machine image after each frame
  std::vector<uint8_t> sound;      // everything mixed
  std::vector<uint8_t> last;       // the final image
};

Recording run_on(int frames) {
  Recording r;
  std::vector<uint8_t> image;
  for (int f = 0; f < frames; ++f) {
    for (const KeyAt &k : kKeys)
      if (k.frame == f) (k.down ? ZVL_ll_keydown : ZVL_ll_keyup)(k.vk);
    const std::vector<uint8_t> s = frame_with_sound();
    r.sound.insert(r.sound.end(), s.begin(), s.end());
    player_capture(&image);
    r.imagecrc.push_back(player_crc32(0, image.data(), image.size()));
  }
  r.last = image;
  return r;
}

}  // namespace

class StateRoundTrip : public PlayerTest {
 protected:
  // Runs the program, saves after `before` frames, runs `after` frames, loads, runs them again.
  // playing: a sound that must be playing at the save point and heard afterwards, or null.
  void round_trip(const fs::path &program, int before, int after, const Sound *playing) {
    round_trip(read_file(program), before, after, playing);
  }
  void round_trip(const std::vector<uint8_t> &program, int before, int after, const Sound *playing) {
    const PlayerProgram id = load_program(program);
    for (int f = 0; f < before; ++f) frame_with_sound();
    if (playing) {
      ASSERT_EQ(playing->playing, 1) << "the program should be playing a sound when it is saved";
    }
    const std::string file = (dir_ / "slot.state").string();
    std::vector<uint8_t> saved;
    player_capture(&saved);
    ASSERT_EQ(player_savestate(file.c_str(), id), 1);
    const Recording first = run_on(after);
    ASSERT_NE(first.last, saved) << "the program should change the machine after the save";
    ASSERT_EQ(player_loadstate(file.c_str(), id), 1);
    std::vector<uint8_t> loaded;
    player_capture(&loaded);
    EXPECT_TRUE(loaded == saved) << "the loaded machine differs from the saved one";
    const Recording second = run_on(after);
    EXPECT_EQ(second.imagecrc, first.imagecrc);
    EXPECT_TRUE(second.last == first.last);
    EXPECT_TRUE(second.sound == first.sound) << "the sound after loading differs";
    if (playing) {
      bool heard = false;
      for (size_t i = 0; i + 1 < first.sound.size(); i += 2) heard |= first.sound[i] != 0 || first.sound[i + 1] != 0;
      EXPECT_TRUE(heard) << "the sound should be heard in the frames compared";
    }
  }
};

TEST_F(StateRoundTrip, OurDemosRunOnIdenticallyAfterLoading) {
  struct Case {
    const char *file;
    int before, after;
    const Sound *playing;
  } cases[] = {
      {"snake.ch8", 60, 40, nullptr},
      {"starfield.ch8", 50, 40, nullptr},  // SuperChip high resolution, scrolling
      {"sunset.ch8", 30, 40, &chip8.tellarixsound},  // tellarix picture, palette and a playing sample
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    SetUp();
    round_trip(fs::path(TELLARIX_SOURCE_DIR) / "res" / c.file, c.before, c.after, c.playing);
    TearDown();
  }
}

TEST_F(StateRoundTrip, TheBeepPlaysOnAndStopsAsBeforeAfterLoading) {
  // A square-wave beep like the one loaded at start-up.
  Soundsystem_CreateSoundStream(&chip8beep, nullptr, 22050, 8, 1, 64);
  auto *wave = static_cast<uint8_t *>(chip8beep.data);
  for (int i = 0; i < 64; ++i) wave[i] = i < 32 ? 200 : 56;
  // Beep for 16 timer steps, then silence until the delay timer (48 steps) runs out; again.
  const std::vector<uint8_t> program = {0x60, 0x10, 0x61, 0x30, 0xF0, 0x18, 0xF1, 0x15,  // V0=16 V1=48 ST DT
                                        0xF2, 0x07, 0x32, 0x00, 0x12, 0x08, 0x12, 0x00};  // wait for DT 0
  round_trip(program, 8, 70, &chip8beep);
  EXPECT_EQ(chip8beep.playing, 0);  // ended in the silent part of the second round
  Soundsystem_Lock();
  Soundsystem_StopSound(&chip8beep);
  Soundsystem_DeleteSound(&chip8beep);
  chip8beep = Sound{};
  Soundsystem_Unlock();
}

TEST_F(StateRoundTrip, ArchiveProgramsRunOnIdenticallyAfterLoading) {
  const fs::path archive = fs::path(TELLARIX_ROMS_DIR) / "archive";
  if (!fs::exists(archive / "br8kout.ch8")) GTEST_SKIP() << "no program archive at " << archive;
  for (const char *name : {"br8kout.ch8", "blackrainbow.ch8", "danm8ku.ch8"}) {
    if (!fs::exists(archive / name)) continue;
    SCOPED_TRACE(name);
    SetUp();
    round_trip(archive / name, 120, 50, nullptr);
    TearDown();
  }
}

class StateRefusal : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    id_ = load_program(read_file(fs::path(TELLARIX_SOURCE_DIR) / "res" / "snake.ch8"));
    chip8test::run_frames(20);
    player_encodestate(id_, &good_);
    chip8test::run_frames(5);  // the machine has moved on from the saved state
    player_capture(&before_);
  }
  // Loads bytes from a file; expects a refusal of one line containing `why` and no change.
  void expect_refused(const std::vector<uint8_t> &bytes, const PlayerProgram &id, const std::string &why) {
    const fs::path file = dir_ / "bad.state";
    std::string unused;
    ASSERT_EQ(settings_writefile(file.string(), bytes.data(), bytes.size(), &unused), 1);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(player_loadstate(file.c_str(), id), 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("state file '" + file.string() + "' ", 0), 0u) << out;
    EXPECT_NE(out.find(why), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    std::vector<uint8_t> after;
    player_capture(&after);
    EXPECT_TRUE(after == before_) << "a refused file changed the machine";
  }
  std::vector<uint8_t> with(size_t at, std::initializer_list<uint8_t> bytes, bool fix_header_crc) {
    std::vector<uint8_t> f = good_;
    for (uint8_t b : bytes) f[at++] = b;
    if (fix_header_crc) {
      const uint32_t crc = player_crc32(0, f.data(), 56);
      std::memcpy(f.data() + 56, &crc, 4);
    }
    return f;
  }
  PlayerProgram id_;
  std::vector<uint8_t> good_, before_;
};

TEST_F(StateRefusal, FilesThatDoNotFitAreRefusedWithOneLine) {
  PlayerProgram other_sum = id_, other_size = id_, other_sha1 = id_;
  other_sum.checksum ^= 1;
  other_size.size += 1;
  other_sha1.sha1[19] ^= 0x80;
  expect_refused(good_, other_sum, "another program");
  expect_refused(good_, other_size, "another program");
  expect_refused(good_, other_sha1, "another program");
  expect_refused(with(8, {1}, true), id_, "version 1, this build reads version 2");  // older files
  expect_refused(with(8, {3}, true), id_, "version 3, this build reads version 2");
  // A wrong header size in a file of this version is damage, not another version.
  expect_refused(with(12, {80}, true), id_, "a header of 80 bytes");
  expect_refused(with(0, {'X'}, false), id_, "not a tellarix state file");
  expect_refused(with(40, {0x55}, false), id_, "header checksum");
  expect_refused(with(PLAYER_STATEHEADER + 3, {0xEE}, false), id_, "damaged");
  expect_refused(with(good_.size() - 1, {static_cast<uint8_t>(good_.back() ^ 1)}, false), id_, "damaged");
  std::vector<uint8_t> longer = good_;
  longer.push_back(0);
  expect_refused(longer, id_, "1 bytes too many");
  for (size_t size : {size_t{0}, size_t{7}, size_t{40}, PLAYER_STATEHEADER - 1, PLAYER_STATEHEADER,
                      good_.size() / 2, good_.size() - 1}) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> cut(good_.begin(), good_.begin() + static_cast<long>(size));
    expect_refused(cut, id_, size < 8 ? "not a tellarix state file" : "truncated");
  }
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(player_loadstate((dir_ / "none.state").c_str(), id_), 0);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("there is none"), std::string::npos);
}

TEST_F(StateRefusal, ImpossibleValuesWithGoodChecksumsAreRefused) {
  // A file whose checksums are right but whose values the emulator could not run with.
  struct Case {
    void (*spoil)();
    const char *why;
  } cases[] = {
      {[] { chip8.chip_screenwidth = 100; }, "display size"},
      {[] { chip8.chip_currentstack = 34; }, "stack position"},
      {[] { chip8.chip_charset = 2; }, "neither 0 nor 1"},
      {[] { chip8.tellarix_sprw = 300; }, "sprite size"},
      {[] { chip8.chip_keys[3] = 7; }, "keypad state"},
      {[] { chip8.chip8bitmap.width = 256; }, "picture size"},
      {[] { chip8.chip_planes = 4; }, "plane selection"},
      {[] { chip8.chip_pitch = 256; }, "pitch"},
      {[] { chip8.chip_timerphase = -1.0; }, "timer phase"},
      {[] { chip8.chip_vblankwait = 2; }, "neither 0 nor 1"},
      {[] { chip8.chip_profile.platform = static_cast<Chip8Platform>(CHIP8_NUMPLATFORMS); }, "platform"},
      {[] { chip8.chip_profile.wrap = 9; }, "switch wrap"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<uint8_t> saved;
    player_capture(&saved);
    c.spoil();
    std::vector<uint8_t> file;
    player_encodestate(id_, &file);
    std::string why;
    ASSERT_EQ(player_apply(saved.data(), saved.size(), &why), 1) << why;  // the machine as it was
    expect_refused(file, id_, c.why);
  }
}

TEST_F(StateRefusal, TheHostSectionsAfterTheMachinesAreCheckedAsTheMachinesAre) {
  // The host's sections follow the machine's in the image and go through the same reader: a wrong
  // tag or length there is refused with its reason, and the machine stays as it was.
  std::vector<uint8_t> good;
  player_capture(&good);
  const size_t host = chip8_imagesize();  // HOST: timer age, picture size (12 bytes)
  const size_t snd = host + 8 + 12, set = good.size() - 4 - 8;
  ASSERT_EQ(std::memcmp(good.data() + host, "HOST", 4), 0);
  ASSERT_EQ(std::memcmp(good.data() + snd, "SND ", 4), 0);
  ASSERT_EQ(std::memcmp(good.data() + set, "SET ", 4), 0);
  const auto add_to_length = [&](size_t at, int32_t delta) {
    std::vector<uint8_t> image = good;
    uint32_t len = 0;
    std::memcpy(&len, image.data() + at + 4, 4);
    len += static_cast<uint32_t>(delta);
    std::memcpy(image.data() + at + 4, &len, 4);
    return image;
  };
  std::vector<uint8_t> tag = good;
  tag[snd + 3] = '!';
  const struct {
    std::vector<uint8_t> image;
    const char *why;
  } cases[] = {
      {tag, "section 'SND ' is missing"},
      {add_to_length(host, 1), "section before 'SND ' has a wrong length"},
      {add_to_length(host, -1), "shorter than this version's"},
      {add_to_length(set, 4), "section 'SET ' runs past the end"},
  };
  chip8test::run_frames(3);
  std::vector<uint8_t> before;
  player_capture(&before);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.why);
    std::string why;
    EXPECT_EQ(player_apply(c.image.data(), c.image.size(), &why), 0);
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    std::vector<uint8_t> after;
    player_capture(&after);
    EXPECT_TRUE(after == before) << "a refused image changed the machine";
  }
  std::string why;
  EXPECT_EQ(player_apply(good.data(), good.size(), &why), 1) << why;
}

TEST_F(PlayerTest, StateFilesAreSmallAndSlotsLiveInTheSettingsFolder) {
  const PlayerProgram id = load_program(read_file(fs::path(TELLARIX_SOURCE_DIR) / "res" / "sunset.ch8"));
  chip8test::run_frames(10);
  std::vector<uint8_t> file;
  player_encodestate(id, &file);
  // 1 MiB of memory and 48 KiB of picture, nearly all of it one value.
  EXPECT_LT(file.size(), 64u * 1024) << file.size();

  const char *old = std::getenv("XDG_CONFIG_HOME");
  const std::string keep = old ? old : "";
  setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  const std::string sha = "00112233445566778899AABBCCDDEEFF00112233";
  EXPECT_EQ(player_slotpath(sha, 0), dir_.string() + "/tellarix/states/00112233445566778899aabbccddeeff00112233.0.state");
  EXPECT_EQ(player_slotpath(sha, PLAYER_SLOTS - 1).substr(dir_.string().size()),
            "/tellarix/states/00112233445566778899aabbccddeeff00112233.9.state");
  EXPECT_EQ(player_slotpath(sha, PLAYER_SLOTS), "");
  EXPECT_EQ(player_slotpath(sha, -1), "");
  EXPECT_EQ(player_slotpath("1234", 0), "");
  EXPECT_EQ(player_slotpath(sha.substr(0, 39) + "x", 0), "");
  // Saving into a slot creates the folders on the way.
  EXPECT_EQ(player_savestate(player_slotpath(sha, 3).c_str(), id), 1);
  EXPECT_EQ(player_loadstate(player_slotpath(sha, 3).c_str(), id), 1);
  if (old) setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}

// A state writer killed after its temporary file is made, or before the rename, leaves the slot's
// old state whole; the next start removes the leftover once it is older than a minute.
TEST_F(PlayerTest, AStateWriterKilledMidWayLosesNothingAndItsLeftoverGoes) {
  const PlayerProgram id = load_program(read_file(fs::path(TELLARIX_SOURCE_DIR) / "res" / "snake.ch8"));
  const char *old = std::getenv("XDG_CONFIG_HOME");
  const std::string keep = old ? old : "";
  setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  const std::string sha = "00112233445566778899aabbccddeeff00112233";
  const std::string slot = player_slotpath(sha, 2);
  const fs::path states = fs::path(slot).parent_path();
  ASSERT_EQ(player_savestate(slot.c_str(), id), 1);
  const std::vector<uint8_t> saved = read_file(slot);
  auto leftovers = [&states] {
    std::vector<fs::path> out;
    for (const auto &e : fs::directory_iterator(states))
      if (fileout_istemp(e.path().filename().string())) out.push_back(e.path());
    return out;
  };
  for (const char *point : {"temp", "rename"}) {
    chip8test::run_frames(5);  // the machine moves on: a new save would differ
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::testing::internal::CaptureStdout();
      ::setenv("TELLARIX_FILEOUT_STOP", point, 1);
      player_savestate(slot.c_str(), id);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << point;
    EXPECT_TRUE(read_file(slot) == saved) << point;
    const std::vector<fs::path> left = leftovers();
    ASSERT_EQ(left.size(), 1u) << point;
    // A start now keeps it (a writer may be at work), one after a minute removes it.
    playcontrols_reset();
    ::testing::internal::CaptureStdout();
    playcontrols_start((dir_ / "settings.ini").c_str());
    EXPECT_EQ(leftovers().size(), 1u) << point;
    const timeval past[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
    ASSERT_EQ(::utimes(left[0].c_str(), past), 0);
    playcontrols_start((dir_ / "settings.ini").c_str());
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(leftovers().empty()) << point;
    EXPECT_EQ(player_loadstate(slot.c_str(), id), 1) << point;
  }
  playcontrols_reset();
  settings_reset();
  if (old) setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}

// A state saved under every kind of path: written where the kind may be written, refused with one
// line elsewhere, and nothing but the named path (or a link's target) changes.
class StatePaths : public PlayerTest, public ::testing::WithParamInterface<pathkinds::KindInfo> {};

TEST_P(StatePaths, SavedWhereItMayBeAndNothingElseChanges) {
  const pathkinds::KindInfo &k = GetParam();
  const PlayerProgram id = load_program(read_file(fs::path(TELLARIX_SOURCE_DIR) / "res" / "snake.ch8"));
  const fs::path place = dir_ / "place";
  fs::create_directories(place);
  pathkinds::PathKind kind(k.kind, place);
  std::string skip;
  const std::string path = kind.make(&skip);
  if (path.empty()) GTEST_SKIP() << skip;
  const auto before = pathkinds::snapshot(place);
  ::testing::internal::CaptureStdout();
  const int saved = player_savestate(path.c_str(), id);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  auto after = pathkinds::snapshot(place);
  const std::string received = kind.finish();
  EXPECT_EQ(saved, k.written ? 1 : 0) << printed;
  if (!saved) {
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
  }
  if (k.kind == pathkinds::Kind::FifoNoReader) {
    // Loading from a FIFO is refused at once, not waited on.
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(player_loadstate(path.c_str(), id), 0);
    ::testing::internal::GetCapturedStdout();
  }
  auto b = before;
  if (k.target[0] != '\0') {
    EXPECT_EQ(player_loadstate((place / k.target).c_str(), id), 1);
    after.erase(k.target);
    b.erase(k.target);
  }
  EXPECT_EQ(pathkinds::differences(b, after), "");
  if (k.kind == pathkinds::Kind::FifoReader) {
    std::vector<uint8_t> file;
    player_encodestate(id, &file);
    EXPECT_TRUE(received == std::string(file.begin(), file.end()));
  }
}

INSTANTIATE_TEST_SUITE_P(Player, StatePaths, ::testing::ValuesIn(pathkinds::kKinds),
                         [](const ::testing::TestParamInfo<pathkinds::KindInfo> &i) {
                           return std::string(i.param.name);
                         });

TEST(PlayerRle, CodesAndRefusesDamagedCode) {
  std::vector<uint8_t> data(5000, 0);
  for (size_t i = 1000; i < 1010; ++i) data[i] = static_cast<uint8_t>(i);  // a literal
  for (size_t i = 2000; i < 2003; ++i) data[i] = 7;                       // too short to be a run
  std::fill(data.begin() + 3000, data.begin() + 3500, 0xAB);              // a run
  data.back() = 1;
  struct Case {
    std::vector<uint8_t> bytes;
  } cases[] = {{{}}, {{42}}, {{1, 1, 1, 1}}, {{1, 2, 3}}, {data}};
  for (const Case &c : cases) {
    std::vector<uint8_t> code;
    player_rleencode(c.bytes.data(), c.bytes.size(), &code);
    std::vector<uint8_t> back(c.bytes.size(), 0x5A);
    ASSERT_EQ(player_rledecode(code.data(), code.size(), back.data(), back.size(), false), 1);
    EXPECT_EQ(back, c.bytes);
    // XOR decoding of the same code into the data gives all zero.
    back = c.bytes;
    ASSERT_EQ(player_rledecode(code.data(), code.size(), back.data(), back.size(), true), 1);
    EXPECT_EQ(std::count(back.begin(), back.end(), 0), static_cast<long>(back.size()));
    if (c.bytes.empty()) continue;
    // Damaged: cut short, decoded into too little or too much room, a run that claims too much.
    std::vector<uint8_t> out(c.bytes.size() + 1);
    EXPECT_EQ(player_rledecode(code.data(), code.size() - 1, out.data(), c.bytes.size(), false), 0);
    EXPECT_EQ(player_rledecode(code.data(), code.size(), out.data(), c.bytes.size() - 1, false), 0);
    EXPECT_EQ(player_rledecode(code.data(), code.size(), out.data(), c.bytes.size() + 1, false), 0);
  }
  EXPECT_LT([&] {
    std::vector<uint8_t> code;
    player_rleencode(data.data(), data.size(), &code);
    return code.size();
  }(), 40u);
  const uint8_t endless[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t out[4];
  EXPECT_EQ(player_rledecode(endless, sizeof endless, out, sizeof out, false), 0);
  // CRC-32 of "123456789" is the check value of the polynomial.
  EXPECT_EQ(player_crc32(0, reinterpret_cast<const uint8_t *>("123456789"), 9), 0xCBF43926u);
}

TEST_F(PlayerTest, LoadingAndRewindingWhileTheMixerPlaysTheSample) {
  // The mixer reads the sample voice and program memory on its own thread; putting a state back
  // rewrites both under it (the thread sanitizer build checks that this is race-free).
  const PlayerProgram id = load_program(read_file(fs::path(TELLARIX_SOURCE_DIR) / "res" / "sunset.ch8"));
  chip8test::run_frames(30);
  ASSERT_EQ(chip8.tellarixsound.playing, 1);
  std::vector<uint8_t> file, image;
  player_encodestate(id, &file);
  std::string why;
  ASSERT_EQ(player_decodestate(file.data(), file.size(), id, &image, &why), 1) << why;
  std::atomic<bool> stop{false};
  std::atomic<int> mixed{0};
  std::thread mixer([&] {
    std::vector<uint8_t> out(kFrameAudioBytes);
    while (!stop.load()) {
      ZVL_MixBuffers(out.data(), kFrameAudioBytes);
      mixed.fetch_add(1);
    }
  });
  int applied = 0;
  for (int k = 0; k < 20; ++k) {
    chip8test::run_frames(3);
    applied += player_apply(image.data(), image.size(), &why);
  }
  while (mixed.load() < 20) std::this_thread::yield();
  stop.store(true);
  mixer.join();
  EXPECT_EQ(applied, 20) << why;
  // The voice still plays, out of program memory.
  EXPECT_EQ(chip8.tellarixsound.playing, 1);
  const auto *data = static_cast<const uint8_t *>(chip8.tellarixsound.data);
  EXPECT_TRUE(data >= chip8.chip_memory && data < chip8.chip_memory + CHIP8_MEMORYSIZE);
}
