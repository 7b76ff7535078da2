// The demo programs running in the headless emulator: each starts, keeps running without an
// unsupported instruction, draws, reacts to its keys, and the tellarix one loads its palette,
// plays its sample and sees colour collisions.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/c8asm/c8asm.h"

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Just enough of the state dump: plain numbers, arrays of numbers and hex strings by key,
// optionally inside a named object.
struct Dump {
  std::string json;

  size_t value_at(const std::string &key, const std::string &object = "") const {
    size_t from = 0;
    if (!object.empty()) {
      from = json.find("\"" + object + "\":{");
      if (from == std::string::npos) return std::string::npos;
    }
    const size_t at = json.find("\"" + key + "\":", from);
    return at == std::string::npos ? at : at + key.size() + 3;
  }
  long number(const std::string &key, const std::string &object = "") const {
    const size_t at = value_at(key, object);
    return at == std::string::npos ? -1 : std::strtol(json.c_str() + at, nullptr, 10);
  }
  std::vector<long> array(const std::string &key) const {
    std::vector<long> v;
    size_t at = value_at(key);
    if (at == std::string::npos || json[at] != '[') return v;
    const char *p = json.c_str() + at + 1;
    while (*p && *p != ']') {
      char *end;
      v.push_back(std::strtol(p, &end, 10));
      p = *end == ',' ? end + 1 : end;
    }
    return v;
  }
  std::vector<uint8_t> hex(const std::string &key) const {
    std::vector<uint8_t> v;
    size_t at = value_at(key);
    if (at == std::string::npos || json[at] != '"') return v;
    for (++at; at + 1 < json.size() && json[at] != '"'; at += 2)
      v.push_back(static_cast<uint8_t>(std::stoi(json.substr(at, 2), nullptr, 16)));
    return v;
  }
};

struct RunResult {
  int status = -1;
  std::string out;
  Dump dump;
  std::vector<uint32_t> shot;  // the last presented 320x240 frame, 0xRRGGBB, when asked for
};

// Reads a screenshot as 0xRRGGBB pixels; empty when it cannot be read or is not 320x240.
std::vector<uint32_t> read_screenshot(const fs::path &p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, p.string().c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (image.width != 320 || image.height != 240 ||
      !png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return {};
  }
  std::vector<uint32_t> px(320 * 240);
  for (size_t i = 0; i < px.size(); ++i)
    px[i] = static_cast<uint32_t>(rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2]);
  return px;
}

class DemoRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tellarix_demo_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    c8asm_reset();
  }
  void TearDown() override {
    fs::remove_all(dir_);
    c8asm_reset();
  }

  // Runs a committed demo headless for some frames, with an optional key script.
  RunResult run(const std::string &program, int frames, const std::string &keys = "",
                bool screenshot = false) {
    const fs::path state = dir_ / "state.json", out = dir_ / "out.txt", shot = dir_ / "shot.png";
    fs::remove(state);
    fs::remove(shot);
    std::string cmd = "cd '" + dir_.string() +
                      "' && '" TELLARIX_BINARY_DIR "/tellarix' --headless '" +
                      (fs::path(TELLARIX_SOURCE_DIR) / "res" / program).string() + "' --frames " +
                      std::to_string(frames) + " --dump-state '" + state.string() + "'";
    if (!keys.empty()) cmd += " --keys " + keys;
    if (screenshot) cmd += " --screenshot '" + shot.string() + "'";
    cmd += " >'" + out.string() + "' 2>&1 </dev/null";
    RunResult r;
    const int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_text(out);
    r.dump.json = read_text(state);
    if (screenshot) r.shot = read_screenshot(shot);
    return r;
  }

  fs::path dir_;
};

int lit_pixels(const Dump &d) {
  const std::vector<uint8_t> screen = d.hex("chip_screen");
  const long bytes = d.number("chip_screenwidth") * d.number("chip_screenheight") / 8;
  int n = 0;
  for (long i = 0; i < bytes && i < static_cast<long>(screen.size()); ++i)
    n += __builtin_popcount(screen[i]);
  return n;
}

// What every demo must do: run on without an unsupported instruction or exit, under the plain
// key layout (its checksum is not taken for one of the known games).
class EveryDemoTest : public DemoRunTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(EveryDemoTest, RunsOnUnderThePlainKeyLayout) {
  const RunResult r = run(GetParam(), 500);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("not supported"), std::string::npos) << r.out;
  EXPECT_EQ(r.dump.number("chip_exit"), 0);
  EXPECT_EQ(r.dump.number("frames"), 500);
  std::vector<long> identity;
  for (long i = 0; i < 16; ++i) identity.push_back(i);
  EXPECT_EQ(r.dump.array("chip_keymap"), identity);
  EXPECT_EQ(r.out.find("game crc found"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Demos, EveryDemoTest,
                         ::testing::Values("snake.ch8", "starfield.ch8", "sunset.ch8"));

TEST_F(DemoRunTest, SnakeMovesOnTheLowResolutionScreenAndTurnsWithTheKeys) {
  const RunResult early = run("snake.ch8", 100);
  const RunResult later = run("snake.ch8", 140);
  const RunResult turned = run("snake.ch8", 140, "100:+DOWN,104:-DOWN");
  ASSERT_EQ(later.status, 0);
  EXPECT_EQ(later.dump.number("chip_extendedmode"), 0);
  EXPECT_EQ(later.dump.number("chip_screenwidth"), 64);
  EXPECT_EQ(later.dump.number("tellarix_enabled"), 0);
  // A snake of five 2x2 cells and a piece of food.
  EXPECT_GE(lit_pixels(later.dump), 5 * 4);
  EXPECT_NE(early.dump.hex("chip_screen"), later.dump.hex("chip_screen"));
  EXPECT_NE(turned.dump.hex("chip_screen"), later.dump.hex("chip_screen"));
}

TEST_F(DemoRunTest, SnakeRunningIntoItselfShowsTheScoreAndAKeyStartsAgain) {
  // Down, left, up on three successive steps (a step every 8 frames) turns the head into the
  // body; the score is then shown until a key is pressed.
  const std::string crash = "100:+DOWN,108:-DOWN,108:+LEFT,116:-LEFT,116:+UP,124:-UP";
  const RunResult over = run("snake.ch8", 200, crash);
  ASSERT_EQ(over.status, 0);
  EXPECT_EQ(lit_pixels(over.dump), 3 * 14);  // "000": three font zeros of 14 pixels
  EXPECT_EQ(over.out.find("exit keypress"), std::string::npos);

  const RunResult again = run("snake.ch8", 260, crash + ",220:+5,224:-5");
  EXPECT_NE(again.out.find("exit keypress: 5"), std::string::npos);
  EXPECT_NE(again.dump.hex("chip_screen"), over.dump.hex("chip_screen"));
  EXPECT_GE(lit_pixels(again.dump), 5 * 4);
}

TEST_F(DemoRunTest, StarfieldScrollsInHighResolution) {
  const RunResult a = run("starfield.ch8", 300);
  const RunResult b = run("starfield.ch8", 310);
  ASSERT_EQ(a.status, 0);
  EXPECT_EQ(a.dump.number("chip_extendedmode"), 1);
  EXPECT_EQ(a.dump.number("chip_screenwidth"), 128);
  EXPECT_EQ(a.dump.number("chip_screenheight"), 64);
  EXPECT_GE(lit_pixels(a.dump), 40);  // stars, the ship
  EXPECT_NE(a.dump.hex("chip_screen"), b.dump.hex("chip_screen"));
  // The title is 16x16 letters in the upper half; the scrolling sky has carried it off.
  const RunResult title = run("starfield.ch8", 20);
  EXPECT_GT(lit_pixels(title.dump), 5 * 100);
  EXPECT_LT(lit_pixels(a.dump), lit_pixels(title.dump));
}

TEST_F(DemoRunTest, SunsetShowsItsPaletteColoursAndPlaysItsSample) {
  // The palette's place in the program, from its source.
  const fs::path src = fs::path(TELLARIX_SOURCE_DIR) / "demos" / "sunset.asm";
  ASSERT_TRUE(c8asm_assemblefile(src.string().c_str()));
  long palette = -1, palette_end = -1;
  for (int i = 0; i < c8asm.numsymbols; ++i) {
    if (std::strcmp(c8asm.symbols[i].name, "palette") == 0) palette = c8asm.symbols[i].value;
    if (std::strcmp(c8asm.symbols[i].name, "palette_end") == 0)
      palette_end = c8asm.symbols[i].value;
  }
  ASSERT_GT(palette, 0);
  const long colours = (palette_end - palette) / 4;
  ASSERT_GE(colours, 8);

  const RunResult r = run("sunset.ch8", 300, "", true);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.dump.number("tellarix_enabled"), 1);
  EXPECT_NE(r.out.find("tellarix enabled"), std::string::npos);

  const std::vector<long> pal = r.dump.array("tellarixpal");
  ASSERT_EQ(pal.size(), 256u);
  for (long i = 1; i <= colours; ++i) {
    const uint8_t *e = c8asm.output + (palette - C8ASM_ORIGIN) + 4 * (i - 1);
    EXPECT_EQ(pal[i], static_cast<long>(e[0]) << 24 | e[1] << 16 | e[2] << 8 | e[3])
        << "entry " << i;
  }
  EXPECT_EQ(pal[colours + 1], 0);
  EXPECT_EQ(pal[255], 0xFFFFFF);

  // The picture, as the last clear presented it: sky bands in colours 1..12, the sea in
  // 13..16, the paddle in 28, the counter in white (entry 255).
  ASSERT_EQ(r.shot.size(), 320u * 240u) << "no screenshot";
  auto count = [&](long entry) {
    long n = 0;
    for (uint32_t p : r.shot) n += p == (static_cast<uint32_t>(pal[entry]) & 0xFFFFFF);
    return n;
  };
  for (long i = 1; i <= 12; ++i) EXPECT_GT(count(i), 12 * 256 / 2) << "sky colour " << i;
  for (long i = 13; i <= 16; ++i) EXPECT_GT(count(i), 256) << "sea colour " << i;
  EXPECT_GT(count(28), 100) << "paddle";
  EXPECT_GT(count(255), 10) << "counter";

  EXPECT_EQ(r.dump.number("playing", "tellarixsound"), 1);
  EXPECT_EQ(r.dump.number("loop", "tellarixsound"), 1);
  EXPECT_EQ(r.dump.number("frequency", "tellarixsound"), 8000);
  EXPECT_GT(r.dump.number("length", "tellarixsound"), 0);
}

TEST_F(DemoRunTest, SunsetCountsBallsCaughtByColour) {
  // V7 counts the balls drawn over the paddle's colour; the paddle follows the red ball by
  // itself, so catches happen without anyone at the keys.
  const RunResult r = run("sunset.ch8", 800);
  ASSERT_EQ(r.status, 0);
  const std::vector<long> v = r.dump.array("chip_vreg");
  ASSERT_EQ(v.size(), 16u);
  EXPECT_GE(v[7], 2);
  // One pass of the drawing loop per frame: V5 counts the frames (mod 256).
  EXPECT_EQ(v[5], (r.dump.number("frames") - 1) % 256);
}

}  // namespace
