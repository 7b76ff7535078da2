// Whole programs run by the headless executable with a key script that saves the state (F5), runs
// on, loads it (F7) and runs k more frames: the state dump at the end equals, field for field, the
// dump of a run that saved and then simply went on for those k frames. One case per platform
// preset and the tellarix mode, saved in the middle of a sound, an XO-CHIP pattern, a key wait and
// with flag registers set. Each run keeps its states in a folder of its own. Skipped when the
// program folder is absent.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/run_util.h"

namespace {

namespace fs = std::filesystem;
using testrun::read_file;

// The dump's top-level keys with their values as text.
std::map<std::string, std::string> fields(const std::string &json) {
  std::map<std::string, std::string> out;
  size_t at = 1;
  while (at < json.size() && json[at] == '"') {
    const size_t close = json.find('"', at + 1);
    const std::string key = json.substr(at + 1, close - at - 1);
    size_t end = close + 2;
    int depth = 0;
    bool text = false;
    for (; end < json.size(); end++) {
      const char c = json[end];
      if (c == '"') text = !text;
      if (text) continue;
      if (c == '[' || c == '{') depth++;
      if (c == ']' || c == '}') {
        if (depth == 0) break;
        depth--;
      }
      if (c == ',' && depth == 0) break;
    }
    out[key] = json.substr(close + 2, end - close - 2);
    at = end + 1;
  }
  return out;
}

// A playing sample's position may differ by what the mixer had mixed ahead when the state was
// saved; everything else of the voice must agree.
std::string without_position(const std::string &sound) {
  const size_t at = sound.find("\"position\":");
  return at == std::string::npos ? sound : sound.substr(0, at);
}

// "FRAME:+KEY,FRAME+3:-KEY": a key held for three frames' time, so the frame loop's scan meets it
// even in a frame that lasts longer than its 20 ms.
std::string tap(int frame, const char *key) {
  std::string s = std::to_string(frame);
  s += ":+";
  s += key;
  s += ',';
  s += std::to_string(frame + 3);
  s += ":-";
  s += key;
  return s;
}

class StateRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = "tellarix_stateruns_";
    name += std::to_string(::getpid());
    dir_ = fs::temp_directory_path() / name;
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the program headless for `frames` frames with the key script; returns the state dump.
  std::string run(const fs::path &program, const std::string &options, const std::string &keys, int frames,
                  const std::string &name) {
    const fs::path home = dir_ / name, dump = dir_ / (name + ".json");
    fs::create_directories(home);
    std::string args = "--headless " + options + " --frames " + std::to_string(frames);
    if (!keys.empty()) args += " --keys '" + keys + "'";
    args += " --dump-state '" + dump.string() + "' '" + program.string() + "'";
    const testrun::RunResult r =
        testrun::run_tellarix(dir_, args, testrun::with("XDG_CONFIG_HOME='" + home.string() + "' ", true, 300));
    EXPECT_EQ(r.status, 0) << r.out;
    log_ = r.out;
    return read_file(dump);
  }

  fs::path dir_;
  std::string log_;
};

struct Case {
  const char *name;
  fs::path program;
  const char *options;
  int save, load, after;  // frames: F5 at save, F7 at load, then `after` frames
  const char *between;    // keys pressed between saving and loading
};

// An XO-CHIP program that keeps every kind of state busy: flag registers set, a pattern loaded at
// a pitch of its own and playing under a long sound timer, the delay timer running, then a key wait.
fs::path busy_program(const fs::path &dir) {
  const std::vector<uint8_t> code = {
      0x60, 0x05, 0x61, 0x07, 0xF1, 0x75,  // V0 = 5, V1 = 7, flags <- V0..V1
      0x60, 0x00, 0x61, 0x00,              // V0 = V1 = 0
      0xA2, 0x24, 0xF0, 0x02,              // I = pattern, load it
      0x62, 0x70, 0xF2, 0x3A,              // pitch 0x70
      0x63, 0xFF, 0xF3, 0x18, 0xF3, 0x15,  // sound and delay timers 255
      0xF3, 0x01,                          // both planes
      0xF4, 0x0A,                          // V4 = the next key
      0xF1, 0x85,                          // V0..V1 <- flags
      0x12, 0x1E,                          // wait here for ever
      0x00, 0x00, 0x00, 0x00,
      0xF0, 0x0F, 0x33, 0xCC, 0x55, 0xAA, 0x00, 0xFF, 0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81,  // the pattern
  };
  const fs::path p = dir / "busy.ch8";
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(code.data()), static_cast<long>(code.size()));
  return p;
}

// A program for the designed variants: flag registers kept, both timers running (the beep on),
// a sprite on the screen, then a key wait that the save meets.
fs::path designed_wait_program(const fs::path &dir) {
  const std::vector<uint8_t> code = {
      0x60, 0x05, 0x61, 0x07, 0xF1, 0x75,  // V0 = 5, V1 = 7, flags <- V0..V1
      0x60, 0x00, 0x61, 0x00,              // V0 = V1 = 0
      0x63, 0xFF, 0xF3, 0x18, 0xF3, 0x15,  // sound and delay timers 255
      0x00, 0xE0,                          // clear the screen
      0xA2, 0x20, 0xD0, 0x13,              // draw the sprite at 0,0
      0xF4, 0x0A,                          // V4 = the next key
      0xF1, 0x85,                          // V0..V1 <- flags
      0x12, 0x1A,                          // wait here for ever
      0x00, 0x00, 0x00, 0x00,
      0xF0, 0x90, 0xF0,                    // the sprite
  };
  const fs::path p = dir / "designedwait.ch8";
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(code.data()), static_cast<long>(code.size()));
  return p;
}

TEST_F(StateRuns, LoadingAndRunningOnEqualsTheRunThatNeverLeft) {
  const fs::path roms(TELLARIX_ROMS_DIR);
  if (!fs::exists(roms / "archive" / "br8kout.ch8")) GTEST_SKIP() << "no program archive at " << roms;
  const fs::path res = fs::path(TELLARIX_SOURCE_DIR) / "res";
  const Case cases[] = {
      {"schip", roms / "archive" / "br8kout.ch8", "--platform schip", 60, 150, 30, "70:+LEFT,90:-LEFT"},
      {"vip", roms / "archive" / "br8kout.ch8", "--platform vip", 60, 150, 30, "70:+RIGHT,90:-RIGHT"},
      {"chip8 key wait", roms / "test-suite" / "6-keypad.ch8", "--platform chip8", 20, 80, 20, "40:+1,42:-1"},
      // The designed variants wait for a key inside the instruction: the save key gets the frame
      // back, and the key that ended the wait after the save must not reach the loaded state.
      {"schip key wait", designed_wait_program(dir_), "--platform schip", 10, 60, 20, "30:+1,31:-1"},
      {"vip key wait", designed_wait_program(dir_), "--platform vip", 10, 60, 20, "30:+2,31:-2"},
      {"modern", roms / "archive" / "snek.ch8", "--platform modern", 50, 120, 25, "60:+LEFT,64:-LEFT"},
      {"schip11", roms / "test-suite" / "8-scrolling.ch8", "--platform schip11", 30, 90, 20, "40:+1,42:-1"},
      {"schipmodern", roms / "archive" / "sub8.ch8", "--platform schipmodern", 60, 140, 30, "70:+SPACE,75:-SPACE"},
      {"xochip", roms / "archive-xo" / "flutterby.ch8", "--platform xochip", 100, 300, 2, ""},
      {"xochip in the window's example", roms / "archive-xo" / "superneatboy.ch8", "--platform xochip", 80, 200, 40,
       "100:+RIGHT,140:-RIGHT"},
      {"xochip sound, pattern, flags and key wait", busy_program(dir_), "--platform xochip --quirk flags=on", 10, 60,
       20, "30:+1,31:-1"},
      {"tellarix picture and sample", res / "sunset.ch8", "", 30, 90, 20, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (!fs::exists(c.program)) {
      ADD_FAILURE() << "missing " << c.program;
      continue;
    }
    std::string keys = tap(c.save, "F5");
    if (*c.between) {
      keys += ',';
      keys += c.between;
    }
    keys += ',';
    keys += tap(c.load, "F7");
    const auto left = fields(run(c.program, c.options, keys, c.load + c.after, "left"));
    EXPECT_NE(log_.find("loaded"), std::string::npos) << log_;
    const auto stayed = fields(run(c.program, c.options, tap(c.save, "F5"), c.save + c.after, "stayed"));
    ASSERT_GT(stayed.size(), 40u);
    ASSERT_EQ(left.size(), stayed.size());
    for (const auto &[key, value] : stayed) {
      if (key == "frames") continue;
      const std::string other = left.count(key) ? left.at(key) : "<missing>";
      if (key == "tellarixsound")
        EXPECT_EQ(without_position(other), without_position(value)) << key;
      else
        EXPECT_EQ(other, value) << key;
    }
  }
}

}  // namespace
