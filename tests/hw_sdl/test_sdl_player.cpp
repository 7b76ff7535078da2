// What a player does to the window beyond the keyboard's single keys, seen from outside as in the
// other window tests: a file dropped from a file manager (the X drag-and-drop protocol), the whole
// 4x4 key block held or tapped at once, and game controllers (virtual ones, attached through SDL
// as if plugged in) reaching the pads the worker reads.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hw_common/input.h"
#include "hw_common/pad.h"
#include "hw_common/timer.h"
#include "hw_common/video.h"
#include "hw_common/zvl_ll.h"
#include "hw_sdl/sdl_gamedevices.h"
#include "emulator_run.h"
#include "window_harness.h"

namespace {

using namespace sdltest;

constexpr int kWidth = 320, kHeight = 240;
constexpr uint32_t kRunMs = 60000;

void open_video() {
  ZVL_Initialise();
  ZVL_InitVideo(kWidth, kHeight, 32, 0);
  auto *pixels = static_cast<uint32_t *>(ZVL_screenbitmap.data);
  for (int i = 0; i < kWidth * kHeight; ++i) pixels[i] = 0x204060;
  ZVL_SwapBuffers();
}

bool running(uint32_t end) { return static_cast<int32_t>(end - ZVL_timer_getmillis()) > 0; }

std::string vk_list(const std::vector<int> &vks) {
  std::string text;
  char hex[4];
  for (int vk : vks) {
    std::snprintf(hex, sizeof hex, "%02x", vk);
    if (!text.empty()) text += ',';
    text += hex;
  }
  return text;
}

// ---- Workers (in the child, on the worker thread) ----

// Reports each file dropped on the window.
int drop_worker() {
  open_video();
  report("ready");
  char path[ZVL_DROPPATH_MAX];
  for (const uint32_t end = ZVL_timer_getmillis() + kRunMs; running(end);) {
    if (ZVL_ll_takedroppedfile(path, sizeof path)) report("dropped %s", path);
    ZVL_ll_poll_pause();
  }
  return 0;
}

// Reports each change of the set of keys held in the key table.
int held_worker() {
  open_video();
  report("ready");
  std::string last;
  for (const uint32_t end = ZVL_timer_getmillis() + kRunMs; running(end);) {
    std::vector<int> held;
    for (int vk = 0; vk < 256; ++vk)
      if (ZVL_keys[vk]) held.push_back(vk);
    const std::string now = "held " + vk_list(held);
    if (now != last) report("%s", now.c_str());
    last = now;
    ZVL_ll_poll_pause();
  }
  return 0;
}

// Scans the key table as a keypad scan does, five frames apart: a key counts when it is down or
// was pressed since the last scan (its latch is taken). Reports the scans that see keys.
int scan_worker() {
  open_video();
  report("ready");
  for (const uint32_t end = ZVL_timer_getmillis() + kRunMs; running(end);) {
    for (int i = 0; i < 5; ++i) ZVL_WaitRefresh();
    std::vector<int> seen;
    for (int vk = 0; vk < 256; ++vk) {
      const bool latched = ZVL_keylatch[vk].exchange(0) != 0;
      if (ZVL_keys[vk] || latched) seen.push_back(vk);
    }
    if (!seen.empty()) report("scan %s", vk_list(seen).c_str());
  }
  return 0;
}

// Game controllers plugged in and played. Each command byte from the parent is a step of
// kPadSteps; the worker reports each change of the pads' held buttons with the keypad keys the
// default layout gives them.
struct PadStep {
  const char *what;
  int attach;             // controllers to attach first (0: none)
  int detach;             // 1: unplug the first controller
  int pad;                // which virtual controller the buttons and stick are set on
  std::vector<int> down;  // SDL controller buttons down after the step (the rest up)
  int16_t leftx, lefty;
  uint32_t pad0, pad1;    // expected held-button words of pad 0 and 1
  uint16_t keypad;        // expected keypad word of both together
};

const std::vector<PadStep> kPadSteps = {
    {"A", 1, 0, 0, {SDL_CONTROLLER_BUTTON_A}, 0, 0, ZVL_PAD_A, 0, 1 << 0x5},
    {"d-pad up and left with A", 0, 0, 0,
     {SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_LEFT}, 0, 0,
     ZVL_PAD_A | ZVL_PAD_UP | ZVL_PAD_LEFT, 0, (1 << 0x5) | (1 << 0x2) | (1 << 0x4)},
    // Only the stick moves: it alone must bring the change.
    {"the stick pushed down with them", 0, 0, 0,
     {SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_LEFT}, 0, 30000,
     ZVL_PAD_A | ZVL_PAD_UP | ZVL_PAD_LEFT | ZVL_PAD_DOWN, 0, (1 << 0x5) | (1 << 0x2) | (1 << 0x4) | (1 << 0x8)},
    {"start alone, the stick back", 0, 0, 0, {SDL_CONTROLLER_BUTTON_START}, 0, 0, ZVL_PAD_START, 0, 1 << 0xF},
    {"all released", 0, 0, 0, {}, 0, 0, 0, 0, 0},
    {"a second controller plays the second pad", 1, 0, 1, {SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
     0, 0, 0, ZVL_PAD_B | ZVL_PAD_RIGHT, 1 << 0x6},
    {"the first one's X with it", 0, 0, 0, {SDL_CONTROLLER_BUTTON_X}, 0, 0, ZVL_PAD_X, ZVL_PAD_B | ZVL_PAD_RIGHT,
     (1 << 0x7) | (1 << 0x6)},
    {"the first one unplugged while held", 0, 1, 0, {}, 0, 0, 0, ZVL_PAD_B | ZVL_PAD_RIGHT, 1 << 0x6},
};

int pad_worker() {
  open_video();
  std::vector<int> devices;  // instance ids of the virtual controllers attached
  std::vector<SDL_Joystick *> handles;
  ZVL_PadKeys keys;
  ZVL_padkeys_default(&keys);
  report("ready");
  uint32_t last[2] = {~0u, ~0u};
  size_t step = 0;
  for (const uint32_t end = ZVL_timer_getmillis() + kRunMs; running(end);) {
    pollfd p{g_child.command_fd, POLLIN, 0};
    if (step < kPadSteps.size() && poll(&p, 1, 0) == 1 && await_command() >= 0) {
      const PadStep &s = kPadSteps[step++];
      for (int i = 0; i < s.attach; ++i) {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                    SDL_CONTROLLER_BUTTON_MISC1, 0);
        SDL_Joystick *joy = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
        if (!joy) report("attach failed: %s", SDL_GetError());
        handles.push_back(joy);
      }
      if (s.detach && !handles.empty() && handles[0]) {
        const SDL_JoystickID id = SDL_JoystickInstanceID(handles[0]);
        for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i)
          if (SDL_JoystickGetDeviceInstanceID(i) == id) {
            SDL_JoystickClose(handles[0]);
            handles[0] = nullptr;
            SDL_JoystickDetachVirtual(i);
            break;
          }
      }
      if (static_cast<size_t>(s.pad) < handles.size() && handles[s.pad]) {
        SDL_Joystick *joy = handles[s.pad];
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MISC1; ++b)
          SDL_JoystickSetVirtualButton(joy, b, std::count(s.down.begin(), s.down.end(), b) ? 1 : 0);
        SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTX, s.leftx);
        SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTY, s.lefty);
      }
      // The UI thread picks the new state up at its next pass through the events.
      SDL_Event wake{};
      wake.type = SDL_USEREVENT;
      SDL_PushEvent(&wake);
    }
    const uint32_t now[2] = {ZVL_padbuttons[0].load(), ZVL_padbuttons[1].load()};
    if (now[0] != last[0] || now[1] != last[1]) {
      const uint32_t words[ZVL_PAD_COUNT] = {now[0], now[1]};
      report("pads %x %x keypad %x", now[0], now[1], ZVL_padkeys_keypad(keys, words));
      last[0] = now[0];
      last[1] = now[1];
    }
    ZVL_ll_poll_pause();
  }
  return 0;
}

// ---- Tests ----

class SdlPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dpy_ = open_display();
    if (!dpy_) GTEST_SKIP() << "no X display (run through with_xvfb.sh, or install Xvfb)";
  }
  void TearDown() override {
    if (child_.pid > 0) finish(child_, 0);
    if (dpy_) XCloseDisplay(dpy_);
    std::remove(temp_path("stdout").c_str());
  }

  Window start(int (*worker)(), ChildOptions options = {}) {
    options.env.push_back({"SDL_AUDIODRIVER", "dummy"});
    child_ = start_child(worker, options);
    if (child_.pid <= 0) return 0;
    return find_window(dpy_, child_.pid);
  }

  void focus(Window w) {
    const std::string id = std::to_string(w);
    xdotool("mousemove --window " + id + " 100 100");
    xdotool("windowfocus --sync " + id);
  }

  int close_window(Window w) {
    request_close(dpy_, w);
    return finish(child_);
  }

  Display *dpy_ = nullptr;
  Child child_;
};

TEST_F(SdlPlayerTest, AFileDroppedOnTheWindowReachesTheWorkerOnce) {
  const Window w = start(drop_worker);
  ASSERT_NE(w, 0u) << "no window appeared";
  ASSERT_TRUE(wait_line(child_, "ready"));
  // Names as file managers send them: escaped in the URI, handed over as the plain path.
  for (const std::string path : {"/tmp/tellarix games/pong (1).ch8", "/tmp/plain.ch8", "/tmp/caf\xc3\xa9%.ch8"}) {
    SCOPED_TRACE(path);
    std::string why;
    ASSERT_TRUE(xdnd_drop(dpy_, w, path, &why)) << why;
    EXPECT_TRUE(wait_line(child_, "dropped " + path, 5000)) << child_.last_line;
  }
  EXPECT_EQ(close_window(w), 0) << output(child_);
  EXPECT_EQ(std::count_if(child_.seen.begin(), child_.seen.end(),
                          [](const std::string &l) { return l.rfind("dropped ", 0) == 0; }),
            3);
}

TEST_F(SdlPlayerTest, TheWholeKeyBlockHeldAtOnceIsInTheKeyTable) {
  if (!xdotool_available()) GTEST_SKIP() << "xdotool is not installed";
  const Window w = start(held_worker);
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(wait_line(child_, "ready"));
  focus(w);
  // 1 2 3 4 / Q W E R / A S D F / Z X C V, pressed one after another and held together.
  xdotool("keydown 1 2 3 4 q w e r a s d f z x c v");
  EXPECT_TRUE(wait_line(child_, "held 31,32,33,34,41,43,44,45,46,51,52,53,56,57,58,5a")) << child_.last_line;
  // Letting some go leaves the others held.
  xdotool("keyup 1 w d v");
  EXPECT_TRUE(wait_line(child_, "held 32,33,34,41,43,45,46,51,52,53,58,5a")) << child_.last_line;
  xdotool("keyup 2 3 4 q e r a s f z x c");
  EXPECT_TRUE(wait_line(child_, "held ")) << child_.last_line;
  EXPECT_EQ(close_window(w), 0) << output(child_);
}

// Keys tapped together, far shorter than the time between two scans, all reach the scans: each
// key is seen once, by the next scan (or, when the window thread was busy half-way through the
// tap's events, by the one after it).
TEST_F(SdlPlayerTest, SeveralKeysTappedBetweenTwoScansAllReachTheNextScan) {
  if (!xdotool_available()) GTEST_SKIP() << "xdotool is not installed";
  const Window w = start(scan_worker);
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(wait_line(child_, "ready"));
  focus(w);
  struct Case {
    const char *keys;
    std::set<std::string> vks;  // as the scans report them
  } cases[] = {{"1 v", {"31", "56"}}, {"q w e r", {"45", "51", "52", "57"}}, {"4 a z", {"34", "41", "5a"}}};
  std::set<std::string> tapped;  // a key held across a scan may show once more, in a later scan
  for (const auto &c : cases) {
    SCOPED_TRACE(c.keys);
    tapped.insert(c.vks.begin(), c.vks.end());
    // Down and up within a few milliseconds, far shorter than the 100 ms between scans. On a busy
    // machine the events may come on either side of a scan: the scans that follow are read until
    // every key has been seen, however many that takes.
    xdotool(std::string("keydown ") + c.keys + " sleep 0.005 keyup " + c.keys);
    std::set<std::string> seen;
    std::string line;
    while (seen != c.vks) {
      ASSERT_TRUE(next_line(child_, &line, 60000)) << "keys seen: " << seen.size() << "\n" << output(child_);
      ASSERT_EQ(line.rfind("scan ", 0), 0u) << line;
      std::stringstream list(line.substr(5));
      for (std::string vk; std::getline(list, vk, ',');) {
        EXPECT_EQ(tapped.count(vk), 1u) << "a key not tapped: " << line;
        if (c.vks.count(vk)) seen.insert(vk);
      }
    }
  }
  EXPECT_EQ(close_window(w), 0) << output(child_);
}

// With no game device at start-up SDL's controller support waits; a joystick node coming into the
// input device folder starts it, as a controller plugged in would.
TEST_F(SdlPlayerTest, AGameDevicePluggedInStartsTheControllers) {
  const std::string devices = temp_path("hotplug");
  std::filesystem::create_directories(devices);
  std::ofstream(devices + "/event0") << "";  // not a game device
  sdl_gamedevices_setfolder(devices.c_str());
  ChildOptions options;
  options.env.push_back({"TELLARIX_STATS", "1"});
  options.unset.push_back("SDL_JOYSTICK_DEVICE");
  const Window w = start(drop_worker, options);
  sdl_gamedevices_setfolder(nullptr);
  const bool ready = w != 0 && wait_line(child_, "ready");
  const std::string before = output(child_);
  std::ofstream(devices + "/js0") << "";
  bool started = false;
  for (int i = 0; ready && i < 6000 && !started; ++i) {
    started = output(child_).find("tellarix: game controllers started") != std::string::npos;
    if (!started) usleep(10000);
  }
  std::filesystem::remove_all(devices);
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(ready);
  EXPECT_EQ(before.find("game controllers started"), std::string::npos) << before;
  EXPECT_TRUE(started) << output(child_);
  EXPECT_EQ(close_window(w), 0) << output(child_);
}

TEST_F(SdlPlayerTest, ControllerButtonsReachThePadsAndTheirKeypadKeys) {
  // The window starts SDL's game controllers once a game device is there: a joystick node in the
  // folder it looks at stands for one, so that the virtual controllers can be attached.
  const std::string devices = temp_path("devices");
  std::filesystem::create_directories(devices);
  std::ofstream(devices + "/js0") << "";
  sdl_gamedevices_setfolder(devices.c_str());
  const Window w = start(pad_worker);
  sdl_gamedevices_setfolder(nullptr);
  const bool ready = w != 0 && wait_line(child_, "ready");
  std::filesystem::remove_all(devices);  // looked at before the window opened
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(ready);
  ASSERT_TRUE(wait_line(child_, "pads 0 0 keypad 0"));
  for (const PadStep &s : kPadSteps) {
    SCOPED_TRACE(s.what);
    command(child_, 'n');
    char expected[64];
    std::snprintf(expected, sizeof expected, "pads %x %x keypad %x", s.pad0, s.pad1, s.keypad);
    EXPECT_TRUE(wait_line(child_, expected, 5000)) << child_.last_line << "\n" << output(child_);
  }
  EXPECT_EQ(close_window(w), 0) << output(child_);
}

// ---- The emulator itself ----

// Drops files on the emulator's window as a file manager does.
class SdlDropRunTest : public EmulatorRunTest {
 protected:
  void SetUp() override {
    EmulatorRunTest::SetUp();
    if (IsSkipped()) return;
    std::filesystem::create_directories(dir_ / "games" / "a folder.ch8");
    // Two programs told apart by their size and a register: a jump to itself, and V5 = 0x5A then
    // a jump to itself.
    write("first.ch8", {0x12, 0x00});
    write("games/second game.ch8", {0x65, 0x5A, 0x12, 0x02});
  }
};

TEST_F(SdlDropRunTest, ADroppedProgramTakesOverFromTheRunningOneOrFromTheList) {
  struct Case {
    const char *what;
    const char *args;
    int status;
  } cases[] = {
      // Named on the command line: the dropped program replaces it; leaving that ends the run.
      {"program", "first.ch8", 0},
      // The selection screen: the dropped program runs; leaving it returns to the list, whose
      // Escape ends the process with status 1.
      {"list", "--res games", 1},
  };
  const std::string program = (dir_ / "games" / "second game.ch8").string();
  const std::string folder = (dir_ / "games" / "a folder.ch8").string();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const Window w = run(c.args);
    ASSERT_NE(w, 0u) << out();
    // Up and running (the program, or the list) before the drops.
    ASSERT_TRUE(wait_output(std::string(c.what) == "program" ? "rom loaded, size: 2" : "Found")) << out();
    std::string why;
    // A folder is no program: one line, and what runs goes on.
    ASSERT_TRUE(xdnd_drop(dpy_, w, folder, &why)) << why;
    EXPECT_TRUE(wait_output("tellarix: the dropped '" + folder + "' is not a program file that can be read\n"))
        << out();
    ASSERT_TRUE(xdnd_drop(dpy_, w, program, &why)) << why;
    EXPECT_TRUE(wait_output("rom loaded, size: 4")) << out();
    // No wait for the program to run: a key takes effect at the scan that closes a frame, after
    // the frame's instructions, so the program's first instruction (V5 = 0x5A) runs before the
    // Escape below can end it.
    if (std::string(c.what) == "list") {
      // Left, the list shows the dropped program's folder with it selected: Return runs it again.
      // Each key waits for the list to be back, where it is read.
      const std::string listed = "list at row 1 (second game.ch8)";
      press(w, "Escape");
      ASSERT_TRUE(wait_count(listed, 1)) << out();
      press(w, "Return");
      EXPECT_TRUE(wait_count("rom loaded, size: 4", 2)) << out();
      press(w, "Escape");
      ASSERT_TRUE(wait_count(listed, 2)) << out();
    }
    press(w, "Escape");
    EXPECT_EQ(finish_run(), c.status) << out();
    const std::string dump = state();
    EXPECT_NE(dump.find("\"chip_romsize\":4,"), std::string::npos) << dump.substr(0, 200);
    EXPECT_NE(dump.find("\"chip_vreg\":[0,0,0,0,0,90,"), std::string::npos) << dump.substr(0, 200);
  }
}

}  // namespace
