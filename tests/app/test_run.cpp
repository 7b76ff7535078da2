// Whole-program runs of the headless executable: pacing, timers, key scripts, the state dump's
// determinism and the command line's answers.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>
#include "tests/run_util.h"

namespace {

namespace fs = std::filesystem;
using testrun::read_file;
using testrun::RunResult;
using testrun::json_number;
using testrun::json_vreg;

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tellarix_run_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes a program of 16-bit instruction words (big-endian) and returns its path.
  std::string program(std::initializer_list<uint16_t> words, const char *name = "prog.ch8") {
    return testrun::write_program(dir_ / name, words);
  }

  // Runs the executable in the test's folder; a run still going after 60 s is ended (status 124).
  // Settings and pictures of each run stay in the test's own folder.
  RunResult run(const std::string &args) { return testrun::run_tellarix(dir_, args, testrun::with(testrun::own_folders(dir_))); }

  std::string dump(const std::string &args) {
    const fs::path p = dir_ / "state.json";
    fs::remove(p);
    RunResult r = run(args + " --dump-state '" + p.string() + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    return read_file(p);
  }

  fs::path dir_;
};

TEST_F(RunTest, EachFrameRunsHalfTheSpeedInInstructions) {
  // A long run of "add 1 to V0": at speed 50 each 20 ms frame executes 25 instructions.
  std::initializer_list<uint16_t> adds = {
      0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001,
      0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001,
      0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001,
      0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001,
      0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001,
      0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001,
      0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001,
      0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001,
      0x1200};
  const std::string prog = program(adds);
  for (int frames : {1, 2, 3}) {
    const std::string json = dump("--headless --frames " + std::to_string(frames) + " '" + prog + "'");
    EXPECT_EQ(json_vreg(json, 0), 25 * frames) << frames;
    EXPECT_EQ(json_number(json, "chip_programcounter"), 2 * 25 * frames) << frames;
    EXPECT_EQ(json_number(json, "frames"), frames);
  }
}

TEST_F(RunTest, DelayTimerCountsFiftyStepsASecond) {
  // V0 = 5; delay = V0; then loop forever reading the delay timer into V1.
  const std::string prog = program({0x6005, 0xF015, 0xF107, 0x1204});
  const struct {
    int frames;
    long delay;
  } cases[] = {{1, 5}, {2, 4}, {5, 1}, {6, 0}, {9, 0}};
  for (const auto &c : cases) {
    const std::string json = dump("--headless --frames " + std::to_string(c.frames) + " '" + prog + "'");
    EXPECT_EQ(json_number(json, "chip_delaytimer"), c.delay) << c.frames;
  }
}

TEST_F(RunTest, KeyScriptEventsReachTheMachineAtTheirFrame) {
  // Wait for a key into V3, then exit: leaving the program ends the process with status 0.
  const std::string prog = program({0xF30A, 0x00FD});
  const std::string json = dump("--headless --frames 50 --keys 2:+W,3:-W '" + prog + "'");
  EXPECT_EQ(json_vreg(json, 3), 0x0B);  // W is host key number 11
  EXPECT_EQ(json_number(json, "chip_exit"), 1);
  // The wait gives each frame back and ends in the frame of the key's release.
  EXPECT_EQ(json_number(json, "frames"), 3);
}

TEST_F(RunTest, SameProgramFlagsAndScriptGiveByteIdenticalDumps) {
  const std::string rom = std::string(TELLARIX_ROMS_DIR) + "/test-suite/6-keypad.ch8";
  if (!fs::exists(rom)) GTEST_SKIP() << "test programs not available";
  // The menu polls the keypad once it has been drawn (well before frame 30); 2 picks a test.
  const std::string args = "--headless --variant schip --frames 90 --keys 30:+2,34:-2 '" + rom + "'";
  const std::string first = dump(args);
  const std::string second = dump(args);
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(first == second);  // (not printed: a dump is 100 KB)
  EXPECT_FALSE(first == dump("--headless --variant schip --frames 90 '" + rom + "'"));  // the keys did matter
}

TEST_F(RunTest, IbmLogoIsDrawnIntoDisplayMemory) {
  const std::string rom = std::string(TELLARIX_ROMS_DIR) + "/test-suite/2-ibm-logo.ch8";
  if (!fs::exists(rom)) GTEST_SKIP() << "test programs not available";
  const std::string json = dump("--headless --variant schip --frames 20 '" + rom + "'");
  const size_t at = json.find("\"chip_screen\":\"");
  ASSERT_NE(at, std::string::npos);
  const std::string hex = json.substr(at + 15, 2048);
  // Row 8 of the 64x32 picture: the top bars of "I", "B" and "M" from column 12 on.
  EXPECT_EQ(hex.substr(8 * 16, 16), "000ff7fc7c01f280");
  EXPECT_EQ(hex.substr(0, 8 * 16), std::string(8 * 16, '0'));  // nothing above the logo
  EXPECT_EQ(json_number(json, "chip_programcounter"), 0x28);  // parked on its final jump
}

// The CRC lines the main loop prints for each program it loads, in order.
std::vector<std::string> crc_lines(const std::string &out) {
  std::vector<std::string> lines;
  for (size_t at = out.find("CRC: "); at != std::string::npos; at = out.find("CRC: ", at + 1))
    lines.push_back(out.substr(at + 5, 4));
  return lines;
}

TEST_F(RunTest, SelectionScreenBrowsesRunsAndKeepsTheLastChoice) {
  fs::create_directories(dir_ / "res" / "games");
  program({0x6001, 0x00FD}, "res/a.ch8");
  program({0x6002, 0x00FD}, "res/b.ch8");                 // checksum 0x015f
  program({0x6003, 0x1202}, "res/games/c.ch8");           // checksum 0x0077
  // List: [games], a.ch8, b.ch8. Down twice picks b.ch8, which exits at once; the list comes back
  // with b.ch8 still selected, so Return runs it again. Up twice reaches [games]; inside it, [..]
  // is selected first, down picks c.ch8, which runs until the frame limit.
  const std::string keys =
      "5:+DOWN,6:-DOWN,15:+DOWN,16:-DOWN,25:+RETURN,26:-RETURN,40:+SPACE,41:-SPACE,"
      "55:+UP,56:-UP,65:+UP,66:-UP,75:+RETURN,76:-RETURN,85:+DOWN,86:-DOWN,95:+RETURN,96:-RETURN";
  const fs::path state = dir_ / "state.json";
  RunResult r = run("--headless --res res --frames 150 --keys " + keys + " --dump-state '" + state.string() + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(crc_lines(r.out), (std::vector<std::string>{"015f", "015f", "0077"})) << r.out;
  const std::string json = read_file(state);
  EXPECT_EQ(json_vreg(json, 0), 3);
  EXPECT_EQ(json_number(json, "checksum"), 0x77);
}

TEST_F(RunTest, EscapeOnTheSelectionScreenEndsWithStatusOne) {
  fs::create_directories(dir_ / "res");
  program({0x00FD}, "res/a.ch8");
  RunResult r = run("--headless --res res --frames 100 --keys 10:+ESCAPE");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(crc_lines(r.out).empty());
  // Escape inside a program leaves it; on the list it ends the process.
  const std::string loop = program({0x1200}, "res/loop.ch8");
  r = run("--headless --res res --frames 100 --keys 5:+DOWN,6:-DOWN,10:+RETURN,11:-RETURN,20:+ESCAPE,21:-ESCAPE,30:+ESCAPE");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(crc_lines(r.out).size(), 1u) << r.out;
}

TEST_F(RunTest, ScreenshotShowsDisplayMemoryScaledAndCentred) {
  const std::string rom = std::string(TELLARIX_ROMS_DIR) + "/test-suite/1-chip8-logo.ch8";
  if (!fs::exists(rom)) GTEST_SKIP() << "test programs not available";
  const fs::path shot = dir_ / "shot.png";
  const std::string json = dump("--headless --variant schip --frames 40 --screenshot '" + shot.string() + "' '" + rom + "'");
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, shot.c_str())) << image.message;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  ASSERT_EQ(image.width, 320u);
  ASSERT_EQ(image.height, 240u);
  auto pixel = [&](int x, int y) {
    const uint8_t *p = &rgb[(static_cast<size_t>(y) * 320 + x) * 3];
    return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
  };
  const size_t at = json.find("\"chip_screen\":\"");
  ASSERT_NE(at, std::string::npos);
  const std::string hex = json.substr(at + 15, 2048);
  int set = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      const int byte = std::stoi(hex.substr((y * 8 + x / 8) * 2, 2), nullptr, 16);
      const bool on = (byte >> (7 - x % 8)) & 1;
      set += on;
      // Sample the middle of each 4x6 block (rows 24 + 6y + 1 .. on screen).
      EXPECT_EQ(pixel(32 + 4 * x + 2, 24 + 6 * y + 3), on ? 0xA0C0F0u : 0x001020u) << x << "," << y;
    }
  EXPECT_GT(set, 100);
  EXPECT_EQ(pixel(10, 10), 0u);
}

// A 320x240 screenshot as 0xRRGGBB pixels, row by row (empty when it cannot be read).
std::vector<uint32_t> read_screenshot(const fs::path &file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) || image.width != 320 ||
      image.height != 240)
    return {};
  std::vector<uint32_t> pixels(320 * 240);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint32_t>(rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2]);
  return pixels;
}

TEST_F(RunTest, SelectionScreenListsProgramsInAnyCaseAndSaysWhenAFolderIsEmpty) {
  // Programs named in capitals are listed and run like any other.
  fs::create_directories(dir_ / "res");
  program({0x6005, 0x00FD}, "res/PONG.CH8");
  const fs::path state = dir_ / "state.json";
  RunResult r = run("--headless --res res --frames 40 --keys 5:+RETURN,6:-RETURN --dump-state '" +
                    state.string() + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(crc_lines(r.out).size(), 1u) << r.out;
  EXPECT_EQ(json_vreg(read_file(state), 0), 5);

  // An empty folder, a folder whose only entry is a subfolder, and that subfolder (no program
  // in it) entered: the last shows a line under its "[..]".
  auto shot = [&](const std::string &res, const std::string &keys) {
    const fs::path png = dir_ / "shot.png";
    fs::remove(png);
    RunResult s = run("--headless --res " + res + " --frames 20 --screenshot '" + png.string() + "'" +
                      (keys.empty() ? "" : " --keys " + keys));
    EXPECT_EQ(s.status, 0) << s.err;
    return read_screenshot(png);
  };
  fs::create_directories(dir_ / "empty");
  fs::create_directories(dir_ / "outer" / "inner");
  std::ofstream(dir_ / "outer" / "inner" / "readme.txt") << "not a program";
  const std::vector<uint32_t> empty = shot("empty", "");
  const std::vector<uint32_t> outer = shot("outer", "");
  const std::vector<uint32_t> inner = shot("outer", "5:+RETURN,6:-RETURN");
  ASSERT_EQ(empty.size(), 320u * 240u);
  ASSERT_EQ(outer.size(), empty.size());
  ASSERT_EQ(inner.size(), empty.size());
  // The selection bar of the first row reaches the left edge, where no text is drawn: its rows
  // give the row pitch (the bar is one row shorter than the pitch).
  int bar = 0;
  for (int y = 0; y < 240; ++y) bar += empty[y * 320] != outer[y * 320];
  ASSERT_GT(bar, 2);
  const int pitch = bar + 1;
  auto second_row_differs = [&](const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
    for (int y = 24 + pitch; y < 24 + 2 * pitch; ++y)
      for (int x = 0; x < 320; ++x)
        if (a[y * 320 + x] != b[y * 320 + x]) return true;
    return false;
  };
  EXPECT_TRUE(second_row_differs(inner, outer));   // the line under "[..]"
  EXPECT_FALSE(second_row_differs(outer, empty));  // a subfolder to enter: no line
}

TEST_F(RunTest, SelectionScreenNamesAKnownProgramOnItsBottomRow) {
  const fs::path logo = fs::path(TELLARIX_ROMS_DIR) / "test-suite" / "2-ibm-logo.ch8";
  if (!fs::exists(logo)) GTEST_SKIP() << "test programs not available";
  // a.ch8 is unknown to the program database; b.ch8 holds the IBM logo program's bytes.
  fs::create_directories(dir_ / "res");
  program({0x6001, 0x1202}, "res/a.ch8");
  fs::copy_file(logo, dir_ / "res" / "b.ch8");
  auto shot = [&](const std::string &keys) {
    const fs::path png = dir_ / "shot.png";
    fs::remove(png);
    RunResult s = run("--headless --res res --frames 20 --screenshot '" + png.string() + "'" +
                      (keys.empty() ? "" : " --keys " + keys));
    EXPECT_EQ(s.status, 0) << s.err;
    return read_screenshot(png);
  };
  const std::vector<uint32_t> unknown = shot("");                         // a.ch8 highlighted
  const std::vector<uint32_t> known = shot("5:+DOWN,6:-DOWN");           // b.ch8 highlighted
  const std::vector<uint32_t> back = shot("5:+DOWN,6:-DOWN,10:+UP,11:-UP");  // a.ch8 again
  ASSERT_EQ(unknown.size(), 320u * 240u);
  ASSERT_EQ(known.size(), unknown.size());
  ASSERT_EQ(back.size(), unknown.size());
  // The bottom row (the built-in font's 8 pixels) differs only where a line is drawn for b.ch8,
  // and the line goes again when the highlight moves back.
  auto bottom_differs = [](const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
    int n = 0;
    for (int y = 240 - 8; y < 240; ++y)
      for (int x = 0; x < 320; ++x) n += a[y * 320 + x] != b[y * 320 + x];
    return n;
  };
  EXPECT_GT(bottom_differs(known, unknown), 50);
  EXPECT_EQ(bottom_differs(back, unknown), 0);
}

TEST_F(RunTest, LinksOutOfTheProgramFolderDoNotHoldUpTheStart) {
  // A link to the whole file system beside a named program and inside the program folder, and a
  // chain of doubled links (2^24 paths through 25 folders).
  for (const char *folder : {"game", "res"}) {
    fs::create_directories(dir_ / folder);
    fs::create_directory_symlink("/", dir_ / folder / "everything");
    for (int i = 0; i < 24; ++i) {
      const fs::path level = dir_ / folder / std::string("c").append(std::to_string(i));
      fs::create_directories(level);
      for (const char *link : {"a", "b"})
        fs::create_directory_symlink(std::string("../c").append(std::to_string(i + 1)), level / link);
    }
    fs::create_directories(dir_ / folder / "c24");
  }
  program({0x6009, 0x00FD}, "game/prog.ch8");
  program({0x00FD}, "res/a.ch8");
  const fs::path state = dir_ / "state.json";
  RunResult r = run("--headless --frames 50 --dump-state '" + state.string() + "' game/prog.ch8");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(json_vreg(read_file(state), 0), 9);
  r = run("--headless --res res --frames 50 --keys 10:+ESCAPE");
  EXPECT_EQ(r.status, 1) << r.err;
}

// 16-bit stereo samples of a WAV written by --audio-out (left channel only).
std::vector<int16_t> wav_left(const std::string &bytes) {
  std::vector<int16_t> left;
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0) return left;
  for (size_t at = 44; at + 4 <= bytes.size(); at += 4)
    left.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8));
  return left;
}

TEST_F(RunTest, BeepLastsAsLongAsTheSoundTimer) {
  // V0 = 5; sound timer = V0; loop. Five timer steps of 20 ms: about 100 ms of the beep.
  const std::string prog = program({0x6005, 0xF018, 0x1204});
  const fs::path wav = dir_ / "out.wav";
  RunResult r = run("--headless --frames 50 --audio-out '" + wav.string() + "' '" + prog + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<int16_t> left = wav_left(read_file(wav));
  ASSERT_GT(left.size(), 40000u);  // a second of sound at 44100 frames a second
  size_t first = left.size(), last = 0, peak = 0;
  for (size_t i = 0; i < left.size(); ++i)
    if (left[i] != 0) {
      first = std::min(first, i);
      last = i;
      peak = std::max<size_t>(peak, static_cast<size_t>(std::abs(left[i])));
    }
  ASSERT_LT(first, left.size()) << "no beep";
  const double ms = (last - first + 1) * 1000.0 / 44100;
  // The device mixes whole 2048-frame buffers (46 ms), so the length is that coarse.
  EXPECT_NEAR(ms, 100.0, 47.0);
  EXPECT_GT(peak, 1000u);
}

TEST_F(RunTest, TellarixSampleComesOutAtItsPitchAndLevel) {
  // Tellarix mode; I -> sample header; play it looping; loop forever.
  std::initializer_list<uint16_t> code = {0x0011, 0xA20A, 0x0600, 0x1206, 0x0000};
  const fs::path p = dir_ / "sample.ch8";
  {
    std::ofstream out(p, std::ios::binary);
    for (uint16_t w : code) out.put(static_cast<char>(w >> 8)).put(static_cast<char>(w & 0xFF));
    const uint8_t header[] = {0x56, 0x22, 0x00, 0x00, 100, 0x00};  // 22050 Hz, 100 samples
    out.write(reinterpret_cast<const char *>(header), sizeof header);
    for (int i = 0; i < 100; ++i) out.put(static_cast<char>(i < 50 ? 0xC0 : 0x40));
  }
  const fs::path wav = dir_ / "out.wav";
  RunResult r = run("--headless --frames 50 --audio-out '" + wav.string() + "' '" + p.string() + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<int16_t> left = wav_left(read_file(wav));
  // Each 8-bit sample of +-64 becomes +-16384 before the gains: 16384 * 128 * 256 >> 16 = 8192.
  int high = 0, low = 0, rises = 0;
  size_t first = 0;
  while (first < left.size() && left[first] == 0) ++first;
  ASSERT_LT(first, left.size()) << "no sample heard";
  for (size_t i = first; i < left.size(); ++i) {
    high += left[i] == 8192;
    low += left[i] == -8192;
    if (i > first && left[i - 1] == -8192 && left[i] == 8192) ++rises;
  }
  EXPECT_GT(high, 10000);
  EXPECT_GT(low, 10000);
  // 100 samples at 22050 Hz repeat 220.5 times a second.
  const double seconds = static_cast<double>(left.size() - first) / 44100;
  EXPECT_NEAR(rises / seconds, 220.5, 6.0);
}

TEST_F(RunTest, BadArgumentsExitWithStatusTwoAndOneLine) {
  const std::string prog = program({0x1200});
  const char *cases[] = {"--headless --frames x '" , "--headless --variant abc '", "--headless --nope '",
                         "--headless --platform cosmac '", "--headless --quirk shift=sideways '",
                         "--headless --quirk nonsense=on '", "--headless --speed fast '", "--info --speed 0 '"};
  for (const char *c : cases) {
    RunResult r = run(std::string(c) + prog + "'");
    EXPECT_EQ(r.status, 2) << c;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  RunResult missing = run("--headless missing.ch8");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("missing.ch8"), std::string::npos);
}

TEST_F(RunTest, ProgramsThatAreNotRegularFilesAreRefusedAtOnce) {
  ASSERT_EQ(::mkfifo((dir_ / "fifo.ch8").c_str(), 0600), 0);
  fs::create_directories(dir_ / "folder.ch8");
  for (const char *name : {"fifo.ch8", "/dev/zero", "folder.ch8"}) {
    RunResult r = run(std::string("--headless --frames 5 ") + name);
    EXPECT_EQ(r.status, 2) << name;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
  }
}

TEST_F(RunTest, AProgramWhoseNameStartsWithADashRunsAfterDoubleDash) {
  program({0x6007, 0x00FD}, "-seven.ch8");  // V0 = 7, exit
  const fs::path state = dir_ / "state.json";
  RunResult r = run("--headless --frames 5 --dump-state '" + state.string() + "' -- -seven.ch8");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string json = read_file(state);
  EXPECT_EQ(json_vreg(json, 0), 7);
  EXPECT_EQ(json_number(json, "chip_exit"), 1);
  EXPECT_EQ(run("--headless --frames 5 -seven.ch8").status, 2);  // without "--": an option
}

TEST_F(RunTest, HelpAndVersionAnswerOnStandardOutput) {
  RunResult help = run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--dump-state FILE"), std::string::npos);
  RunResult version = run("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("tellarix ", 0), 0u);
}

// ----- Platforms, the program database and --info ---------------------------------------------------

// The value of a top-level key of the state dump, as its JSON text.
std::string json_value(const std::string &json, const std::string &key) {
  const size_t at = json.find("\"" + key + "\":");
  if (at == std::string::npos) return "";
  size_t from = at + key.size() + 3, end = from;
  int depth = 0;
  for (; end < json.size(); end++) {
    const char c = json[end];
    if (c == '{' || c == '[') depth++;
    if (c == '}' || c == ']') {
      if (depth == 0) break;
      depth--;
    }
    if (c == ',' && depth == 0) break;
  }
  return json.substr(from, end - from);
}

TEST_F(RunTest, InfoDescribesAKnownProgramAndTheProfileItGets) {
  const std::string rom = std::string(TELLARIX_ROMS_DIR) + "/archive/snake.ch8";
  if (!fs::exists(rom)) GTEST_SKIP() << "test programs not available";
  RunResult r = run("--info '" + rom + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  // The SHA-1 of the file's bytes, as sha1sum prints it.
  const std::string cmd = "sha1sum '" + rom + "' | cut -c1-40";
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char hex[64] = {};
  ASSERT_NE(std::fgets(hex, sizeof hex, p), nullptr);
  pclose(p);
  EXPECT_NE(r.out.find(std::string("sha1: ") + std::string(hex, 40)), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("database: known"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("title: Snake"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("profile: schipmodern (from the program database)"), std::string::npos) << r.out;
  // The database's speed of 15 instructions per 60th of a second is 36 ticks per frame.
  EXPECT_NE(r.out.find("speed: 36 ticks per frame"), std::string::npos) << r.out;
  // The command line wins over the database, switch by switch.
  RunResult over = run("--info --platform chip48 --quirk jump=off --speed 2500 '" + rom + "'");
  EXPECT_EQ(over.status, 0) << over.err;
  EXPECT_NE(over.out.find("profile: chip48 (from the command line)"), std::string::npos) << over.out;
  EXPECT_NE(over.out.find(" jump=off "), std::string::npos) << over.out;
  EXPECT_NE(over.out.find("speed: 100 ticks per frame, 2500 instructions per second (from the command line)"),
            std::string::npos)
      << over.out;
}

TEST_F(RunTest, InfoOnAnUnknownProgramShowsTheDesignedVariant) {
  const std::string prog = program({0x6001, 0x1202});
  for (const auto &[args, preset] : {std::pair<std::string, std::string>{"", "schip"}, {"--variant vip ", "vip"}}) {
    RunResult r = run("--info " + args + "'" + prog + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("database: not known"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("profile: " + preset), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("speed: designed"), std::string::npos) << r.out;
  }
  EXPECT_EQ(run("--info").status, 2);  // nothing to describe
}

struct ProfileRunCase {
  const char *args;      // options before the program
  const char *file;      // shared program (archive) or "" for a program of our own
  const char *platform;  // the dump's platform
  const char *ticks;     // the dump's chip_ticksperframe at the end
  const char *quirk;     // one "name":"value" pair the dump's quirks must hold
};

class ProfileRunTest : public RunTest, public ::testing::WithParamInterface<ProfileRunCase> {};

TEST_P(ProfileRunTest, DumpShowsTheProfileInUse) {
  const ProfileRunCase &c = GetParam();
  std::string prog;
  if (c.file[0]) {
    prog = std::string(TELLARIX_ROMS_DIR) + "/archive/" + c.file;
    if (!fs::exists(prog)) GTEST_SKIP() << "test programs not available";
  } else {
    prog = program({0x6001, 0x1202});
  }
  const std::string json = dump(std::string("--headless --frames 5 ") + c.args + " '" + prog + "'");
  EXPECT_EQ(json_value(json, "platform"), std::string("\"") + c.platform + "\"");
  EXPECT_EQ(json_value(json, "chip_ticksperframe"), c.ticks);
  EXPECT_NE(json_value(json, "quirks").find(c.quirk), std::string::npos) << json_value(json, "quirks");
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, ProfileRunTest,
    ::testing::Values(
        // Unknown programs keep the designed variant and speed.
        ProfileRunCase{"", "", "schip", "50", "\"wrap\":\"designed\""},
        ProfileRunCase{"--variant vip", "", "vip", "50", "\"shift\":\"designed\""},
        // A known program runs as the database says: snake is SuperChip at 15 a 60th, wrapping.
        ProfileRunCase{"", "snake.ch8", "schipmodern", "36", "\"wrap\":\"on\""},
        // The command line wins: platform, switch and speed (3000 a second is 120 ticks).
        ProfileRunCase{"--platform CHIP8", "snake.ch8", "chip8", "36", "\"vblank\":\"on\""},
        ProfileRunCase{"--quirk wrap=off --speed 3000", "snake.ch8", "schipmodern", "120", "\"wrap\":\"off\""},
        ProfileRunCase{"--platform originalChip8 --speed 3000", "", "chip8", "120", "\"logic\":\"on\""},
        ProfileRunCase{"--platform schip", "snake.ch8", "schip", "50", "\"flatmemory\":\"off\""}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

}  // namespace
