// The SDL driver's window, seen from outside: each test runs sdl_run in a child process on the X
// server the test wrapper provides, drives it as a user would (xdotool, a close request from the
// "window manager", resizing) and checks what the X server shows and how the process ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "hw_common/audio.h"
#include "hw_common/input.h"
#include "hw_common/timer.h"
#include "hw_common/video.h"
#include "hw_common/zvl_ll.h"
#include "sound/soundsystem.h"
#include "window_harness.h"

namespace {

using namespace sdltest;

constexpr int kWidth = 320, kHeight = 240;

// A picture in which neighbouring pixels all differ and each seed gives other colours.
uint32_t pattern(int x, int y, int seed) {
  return static_cast<uint32_t>((x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x >> 8) << 7) | ((seed * 37) & 0x7F));
}

std::vector<uint32_t> expected_picture(int seed, int width, int height) {
  std::vector<uint32_t> picture(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      picture[static_cast<size_t>(y) * width + x] = pattern(x * kWidth / width, y * kHeight / height, seed);
  return picture;
}

// The frame as large as whole multiples fit, centred on black: full screen, and a window of
// another shape than the frame's.
std::vector<uint32_t> letterboxed_picture(int seed, int width, int height) {
  const int scale = std::min(width / kWidth, height / kHeight);
  const int left = (width - kWidth * scale) / 2, top = (height - kHeight * scale) / 2;
  std::vector<uint32_t> picture(static_cast<size_t>(width) * height, 0);
  for (int y = top; y < top + kHeight * scale; ++y)
    for (int x = left; x < left + kWidth * scale; ++x)
      picture[static_cast<size_t>(y) * width + x] = pattern((x - left) / scale, (y - top) / scale, seed);
  return picture;
}

// ---- Workers (they run in the child, on the worker thread) ----

void open_video() {
  ZVL_Initialise();
  ZVL_InitVideo(kWidth, kHeight, 32, 0);
}

void show(int seed) {
  auto *pixels = static_cast<uint32_t *>(ZVL_screenbitmap.data);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) pixels[y * kWidth + x] = pattern(x, y, seed);
  ZVL_SwapBuffers();
}

int caption_worker() {
  open_video();
  report("video");
  await_command();
  ZVL_SetTitle("Tellarix test caption");
  report("titled");
  await_command();
  return 0;
}

int picture_worker() {
  open_video();
  show(1);
  report("frame 1");
  await_command();
  show(2);
  report("frame 2");
  await_command();
  const uint32_t presented = sdl_getstats().frames_presented;
  show(2);  // the same picture again is not handed over
  report("handed over %u", sdl_getstats().frames_presented - presented);
  await_command();
  return 0;
}

int resize_worker() {
  open_video();
  show(3);
  report("frame");
  int32_t w = 0, h = 0;
  for (uint32_t end = ZVL_timer_getmillis() + 60000; static_cast<int32_t>(end - ZVL_timer_getmillis()) > 0;) {
    if (windowwidth != w || windowheight != h) {
      w = windowwidth;
      h = windowheight;
      report("size %dx%d", w, h);
    }
    ZVL_ll_poll_pause();
  }
  return 0;
}

std::string input_state() {
  char text[64];
  std::snprintf(text, sizeof text, "keycode=%02x down=", g_keycode.load());
  std::string state = text;
  bool first = true;
  for (int vk = 0; vk < 256; ++vk)
    if (ZVL_keys[vk]) {
      std::snprintf(text, sizeof text, "%s%02x", first ? "" : ",", vk);
      state += text;
      first = false;
    }
  std::snprintf(text, sizeof text, " buttons=%u z=%d", g_mouse_buttons.load(), g_mouse_z.load());
  return state + text;
}

// Reports every change of the input state the application sees, for about a minute.
int input_worker() {
  open_video();
  show(4);
  report("ready");
  std::string last;
  for (uint32_t end = ZVL_timer_getmillis() + 60000; static_cast<int32_t>(end - ZVL_timer_getmillis()) > 0;) {
    const std::string now = input_state();
    if (now != last) report("%s", now.c_str());
    last = now;
    ZVL_ll_poll_pause();
  }
  return 0;
}

// Reports each change of the pointer position and the client size as the application reads them.
int pointer_worker() {
  open_video();
  show(9);
  report("ready");
  int32_t last_x = 0, last_y = 0, w = 0, h = 0;
  for (uint32_t end = ZVL_timer_getmillis() + 60000; static_cast<int32_t>(end - ZVL_timer_getmillis()) > 0;) {
    int32_t x = 0, y = 0;
    ZVL_GetMouse(&x, &y, nullptr);
    if (x != last_x || y != last_y || windowwidth != w || windowheight != h) {
      last_x = x;
      last_y = y;
      w = windowwidth;
      h = windowheight;
      report("pointer %d,%d in %dx%d", x, y, w, h);
    }
    ZVL_ll_poll_pause();
  }
  return 0;
}

// The input worker's reports, with the full-screen state in front of them.
int fullscreen_worker() {
  open_video();
  show(8);
  std::string last;
  int fullscreen = -1;
  for (uint32_t end = ZVL_timer_getmillis() + 60000; static_cast<int32_t>(end - ZVL_timer_getmillis()) > 0;) {
    if (sdl_getstats().fullscreen != fullscreen) {
      fullscreen = sdl_getstats().fullscreen;
      report("fullscreen %d", fullscreen);
    }
    const std::string now = input_state();
    if (now != last) report("%s", now.c_str());
    last = now;
    ZVL_ll_poll_pause();
  }
  return 0;
}

// Opens the video mode with the full-screen flag and reports when the window has switched.
int fullscreen_mode_worker() {
  ZVL_Initialise();
  ZVL_InitVideo(kWidth, kHeight, 32, ZVL_VIDEO_FULLSCREEN);
  show(10);
  for (uint32_t end = ZVL_timer_getmillis() + 20000; static_cast<int32_t>(end - ZVL_timer_getmillis()) > 0;) {
    if (sdl_getstats().fullscreen) {
      report("fullscreen 1");
      break;
    }
    ZVL_ll_poll_pause();
  }
  await_command();
  return 0;
}

// A square wave, refilled whenever the stream runs out.
void square_wave(void *data, uint32_t size) {
  auto *samples = static_cast<int16_t *>(data);
  for (uint32_t i = 0; i < size / 2; ++i) samples[i] = (i / 50) % 2 ? 8000 : -8000;
}

Sound g_tone;

void start_sound() {
  Soundsystem_Init(44100, 0, 16, 2);
  Soundsystem_CreateSoundStream(&g_tone, square_wave, 44100, 16, 1, 4410);
  square_wave(g_tone.data, g_tone.size);
  Soundsystem_PlaySound(&g_tone, 1);
}

// The application's frame loop with sound: what a user closes.
int running_worker() {
  open_video();
  start_sound();
  report("running");
  for (int frame = 0;; ++frame) {
    ZVL_WaitRefresh();
    show(frame % 50);
  }
}

// A worker that is busy and never calls the driver when the window is closed.
std::atomic<uint32_t> g_spin{0};
int busy_worker() {
  open_video();
  start_sound();
  show(5);
  report("running");
  for (;;) g_spin.fetch_add(1, std::memory_order_relaxed);
}

int returning_worker() {
  open_video();
  start_sound();
  show(6);
  ZVL_CloseDown();
  return 7;
}

int exiting_worker() {
  open_video();
  start_sound();
  show(7);
  std::printf("worker ends the process\n");
  std::exit(1);  // what Escape on the selection screen does
}

int sound_worker() {
  open_video();
  start_sound();
  report("playing");
  for (int i = 0; i < 40; ++i) ZVL_WaitRefresh();  // 0.8 s of sound
  return 0;
}

int silent_worker() {
  open_video();
  report("audio %d", ZVL_audio_setformat(44100, 16, 0, 2));
  for (int i = 0; i < 5; ++i) {
    ZVL_WaitRefresh();
    show(i);
  }
  report("frames %u", sdl_getstats().frames_shown > 0 ? 1u : 0u);
  return 0;
}

// Scans the keys as the machine does, five frames apart (longer than any tap the test sends),
// and reports each scan that sees a key.
int tap_worker() {
  open_video();
  show(11);
  report("ready");
  for (uint32_t end = ZVL_timer_getmillis() + 60000; static_cast<int32_t>(end - ZVL_timer_getmillis()) > 0;) {
    for (int i = 0; i < 5; ++i) ZVL_WaitRefresh();
    uint32_t word = 0, newbits = 0, code = 0, changed = 0;
    ZVL_GetKeys(&word, &newbits);
    ZVL_GetKeycode(&code, &changed);
    if (word != 0 || code != 0) report("scan word=%x new=%x code=%x changed=%u", word, newbits, code, changed);
  }
  return 0;
}

// ---- Tests ----

class SdlWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dpy_ = open_display();
    if (!dpy_) GTEST_SKIP() << "no X display (run through with_xvfb.sh, or install Xvfb)";
  }
  void TearDown() override {
    if (child_.pid > 0) finish(child_, 0);
    if (dpy_) XCloseDisplay(dpy_);
    std::remove(temp_path("stdout").c_str());
    std::remove(temp_path("audio").c_str());
  }

  Window start(int (*worker)(), ChildOptions options = {}) {
    child_ = start_child(worker, options);
    if (child_.pid <= 0) return 0;
    return find_window(dpy_, child_.pid);
  }

  // Ends the run with a close request and returns the exit status.
  int close_window(Window w) {
    request_close(dpy_, w);
    return finish(child_);
  }

  Display *dpy_ = nullptr;
  Child child_;
};

TEST_F(SdlWindowTest, OpensWithTheCaptionAtTheScaledSize) {
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    ChildOptions options;
    options.scale = scale;
    const Window w = start(caption_worker, options);
    ASSERT_NE(w, 0u) << "no window appeared";
    ASSERT_TRUE(wait_line(child_, "video"));
    EXPECT_EQ(window_name(dpy_, w), "Zolvane");
    EXPECT_TRUE(wait_size(dpy_, w, kWidth * scale, kHeight * scale));
    command(child_, 'n');
    ASSERT_TRUE(wait_line(child_, "titled"));
    EXPECT_TRUE(wait_name(dpy_, w, "Tellarix test caption")) << window_name(dpy_, w);
    command(child_, 'n');
    EXPECT_EQ(finish(child_), 0) << output(child_);
  }
}

TEST_F(SdlWindowTest, ShowsEachPresentedFrameOneToOneOrScaled) {
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    ChildOptions options;
    options.scale = scale;
    const Window w = start(picture_worker, options);
    ASSERT_NE(w, 0u);
    const int width = kWidth * scale, height = kHeight * scale;
    std::string why;
    ASSERT_TRUE(wait_line(child_, "frame 1"));
    EXPECT_TRUE(wait_picture(dpy_, w, width, height, expected_picture(1, width, height), &why)) << why;
    command(child_, 'n');
    ASSERT_TRUE(wait_line(child_, "frame 2"));
    EXPECT_TRUE(wait_picture(dpy_, w, width, height, expected_picture(2, width, height), &why)) << why;
    command(child_, 'n');
    // The repeat of frame 2 was skipped, and frame 2 stays on the screen.
    EXPECT_TRUE(wait_line(child_, "handed over 0")) << child_.last_line;
    EXPECT_TRUE(wait_picture(dpy_, w, width, height, expected_picture(2, width, height), &why)) << why;
    command(child_, 'n');
    EXPECT_EQ(finish(child_), 0) << output(child_);
  }
}

TEST_F(SdlWindowTest, AResizedWindowShowsTheWholeFrameInItsShape) {
  const Window w = start(resize_worker);
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(wait_line(child_, "frame"));
  struct Size {
    int width, height;
  } sizes[] = {{960, 720}, {640, 240}, {320, 480}, {kWidth, kHeight}};
  for (const auto &s : sizes) {
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
    // At the corner, so that the whole window stays on the screen to be read.
    XMoveResizeWindow(dpy_, w, 0, 0, static_cast<unsigned>(s.width), static_cast<unsigned>(s.height));
    XFlush(dpy_);
    // The application sees the new client size, and the picture keeps its shape in it (bars at
    // the sides of a wide window, above and below a tall one).
    EXPECT_TRUE(wait_line(child_, "size " + std::to_string(s.width) + "x" + std::to_string(s.height)))
        << child_.last_line;
    std::string why;
    EXPECT_TRUE(wait_picture(dpy_, w, s.width, s.height, letterboxed_picture(3, s.width, s.height), &why)) << why;
  }
  EXPECT_EQ(close_window(w), 0) << output(child_);
}

// The window opens centred on the screen and never larger than it: on a 1024x768 screen scale 3
// (960x720) fits as it is; scale 4 (1280x960) does not and becomes 3, with one line saying so.
TEST_F(SdlWindowTest, TheWindowOpensCentredAndInsideTheScreen) {
  OwnServer server = start_server(1024, 768);
  if (server.display.empty()) GTEST_SKIP() << "no Xvfb to give a 1024x768 screen";
  Display *small = XOpenDisplay(server.display.c_str());
  ASSERT_NE(small, nullptr);
  struct Case {
    int scale, shown;
    bool reduced;
  } cases[] = {{3, 3, false}, {4, 3, true}, {1, 1, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.scale);
    ChildOptions options;
    options.scale = c.scale;
    options.env = {{"DISPLAY", server.display}};
    child_ = start_child(caption_worker, options);
    ASSERT_GT(child_.pid, 0);
    const Window w = find_window(small, child_.pid);
    ASSERT_NE(w, 0u) << output(child_);
    ASSERT_TRUE(wait_line(child_, "video"));
    const int width = kWidth * c.shown, height = kHeight * c.shown;
    EXPECT_TRUE(wait_size(small, w, width, height)) << window_size(small, w).first << "x" << window_size(small, w).second;
    const auto [x, y] = window_origin(small, w);
    EXPECT_EQ(x, (1024 - width) / 2);
    EXPECT_EQ(y, (768 - height) / 2);
    EXPECT_GE(x, 0);
    EXPECT_LE(y + height, 768);
    command(child_, 'n');
    ASSERT_TRUE(wait_line(child_, "titled"));
    command(child_, 'n');
    EXPECT_EQ(finish(child_), 0);
    const std::string out = output(child_);
    const size_t line = out.find("does not fit the screen");
    EXPECT_EQ(line != std::string::npos, c.reduced) << out;
    if (c.reduced) {
      EXPECT_NE(out.find("using scale 3"), std::string::npos) << out;
      EXPECT_EQ(out.find("does not fit", line + 1), std::string::npos) << out;  // one line
    }
  }
  XCloseDisplay(small);
  stop_server(server);
}

TEST_F(SdlWindowTest, KeysReachTheKeyTableAndTheLastKey) {
  if (!xdotool_available()) GTEST_SKIP() << "xdotool is not installed";
  const Window w = start(input_worker);
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(wait_line(child_, "ready"));
  const std::string id = std::to_string(w);
  xdotool("mousemove --window " + id + " 100 100");
  xdotool("windowfocus --sync " + id);
  const std::string idle = "keycode=00 down= buttons=0 z=0";

  struct Case {
    const char *keysym;
    const char *vk;
  } cases[] = {{"a", "41"},         {"z", "5a"},      {"5", "35"},        {"0", "30"},
               {"Return", "0d"},    {"Escape", "1b"}, {"BackSpace", "08"}, {"Tab", "09"},
               {"space", "20"},     {"Up", "26"},     {"Down", "28"},     {"Left", "25"},
               {"Right", "27"},     {"F1", "70"},     {"F12", "7b"},      {"Shift_L", "10"},
               {"Shift_R", "10"},   {"Control_L", "11"}, {"Alt_L", "12"}, {"Insert", "2d"},
               {"Delete", "2e"},    {"Home", "24"},   {"End", "23"},      {"Prior", "21"},
               {"Next", "22"},      {"KP_Enter", "0d"}, {"minus", "bd"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.keysym);
    xdotool(std::string("keydown ") + c.keysym);
    EXPECT_TRUE(wait_line(child_, std::string("keycode=") + c.vk + " down=" + c.vk + " buttons=0 z=0"))
        << child_.last_line;
    xdotool(std::string("keyup ") + c.keysym);
    EXPECT_TRUE(wait_line(child_, idle)) << child_.last_line;
  }

  // Two keys: the later one is the last key; releasing the earlier one leaves it.
  xdotool("keydown z");
  xdotool("keydown x");
  EXPECT_TRUE(wait_line(child_, "keycode=58 down=58,5a buttons=0 z=0")) << child_.last_line;
  xdotool("keyup z");
  EXPECT_TRUE(wait_line(child_, "keycode=58 down=58 buttons=0 z=0")) << child_.last_line;
  xdotool("keyup x");
  EXPECT_TRUE(wait_line(child_, idle)) << child_.last_line;

  EXPECT_EQ(close_window(w), 0) << output(child_);
}

TEST_F(SdlWindowTest, MouseButtonsAndWheelReachTheMouseWords) {
  if (!xdotool_available()) GTEST_SKIP() << "xdotool is not installed";
  const Window w = start(input_worker);
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(wait_line(child_, "ready"));
  xdotool("mousemove --window " + std::to_string(w) + " 160 120");
  struct Step {
    const char *action;
    const char *state;
  } steps[] = {{"mousedown 1", "buttons=1 z=0"}, {"mousedown 3", "buttons=3 z=0"},
               {"mousedown 2", "buttons=7 z=0"}, {"mouseup 1", "buttons=6 z=0"},
               {"mouseup 3", "buttons=4 z=0"},   {"mouseup 2", "buttons=0 z=0"},
               {"click 4", "buttons=0 z=1"},     {"click 4", "buttons=0 z=2"},
               {"click 5", "buttons=0 z=1"}};
  for (const auto &s : steps) {
    SCOPED_TRACE(s.action);
    xdotool(s.action);
    EXPECT_TRUE(wait_line(child_, std::string("keycode=00 down= ") + s.state)) << child_.last_line;
  }
  EXPECT_EQ(close_window(w), 0) << output(child_);
}

// The position is in window pixels from the client's corner, stretched or not, and goes on being
// reported (negative here) once the pointer has left the window.
TEST_F(SdlWindowTest, ThePointerPositionIsInWindowPixels) {
  if (!xdotool_available()) GTEST_SKIP() << "xdotool is not installed";
  const Window w = start(pointer_worker);
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(wait_line(child_, "ready"));
  const std::string id = std::to_string(w);
  xdotool("mousemove --window " + id + " 10 20");
  EXPECT_TRUE(wait_line(child_, "pointer 10,20 in 320x240")) << child_.last_line;
  xdotool("mousemove --window " + id + " 319 239");
  EXPECT_TRUE(wait_line(child_, "pointer 319,239 in 320x240")) << child_.last_line;

  XResizeWindow(dpy_, w, 640, 480);
  XFlush(dpy_);
  ASSERT_TRUE(wait_size(dpy_, w, 640, 480));
  xdotool("mousemove --window " + id + " 600 400");
  EXPECT_TRUE(wait_line(child_, "pointer 600,400 in 640x480")) << child_.last_line;

  int origin_x = 0, origin_y = 0;
  Window child_window = 0;
  XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), 0, 0, &origin_x, &origin_y, &child_window);
  ASSERT_GT(origin_x, 5);
  ASSERT_GT(origin_y, 5);
  xdotool("mousemove 2 3");  // screen coordinates, above and left of the window
  EXPECT_TRUE(wait_line(child_, "pointer " + std::to_string(2 - origin_x) + "," + std::to_string(3 - origin_y) +
                                    " in 640x480"))
      << child_.last_line;
  EXPECT_EQ(close_window(w), 0) << output(child_);
}

TEST_F(SdlWindowTest, ClosingTheWindowEndsTheProcessWithStatusZero) {
  struct Case {
    const char *what;
    int (*worker)();
    bool returns;  // sdl_run returns (the worker was stopped) rather than ending the process
  } cases[] = {{"frame loop", running_worker, true}, {"busy worker", busy_worker, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ChildOptions options;
    options.env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", temp_path("audio")}};
    const Window w = start(c.worker, options);
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(wait_line(child_, "running"));
    EXPECT_EQ(close_window(w), 0) << output(child_);
    const std::string out = output(child_);
    EXPECT_NE(out.find("closing windows\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("sdl_run returned 0") != std::string::npos, c.returns) << out;
  }
}

// The window destroyed by another client (a window manager's close, xdotool windowclose) or the
// connection to the X server cut (a window manager's kill): the run ends as after a close, with
// status 0, every time, whether the worker is presenting frames or busy elsewhere.
TEST_F(SdlWindowTest, TheWindowDestroyedFromOutsideEndsTheProcessWithStatusZero) {
  struct Case {
    const char *what;
    int (*worker)();
    bool kill_client;  // cut the connection rather than destroy the window
  } cases[] = {{"destroyed, frame loop", running_worker, false},
               {"destroyed, busy worker", busy_worker, false},
               {"killed, frame loop", running_worker, true}};
  for (const auto &c : cases) {
    for (int run = 0; run < 3; ++run) {
      SCOPED_TRACE(std::string(c.what) + " #" + std::to_string(run));
      ChildOptions options;
      options.env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", temp_path("audio")}};
      const Window w = start(c.worker, options);
      ASSERT_NE(w, 0u);
      ASSERT_TRUE(wait_line(child_, "running"));
      std::this_thread::sleep_for(std::chrono::milliseconds(100 * run));  // a few frames in
      if (c.kill_client)
        XKillClient(dpy_, w);
      else
        XDestroyWindow(dpy_, w);
      XFlush(dpy_);
      EXPECT_EQ(finish(child_), 0) << output(child_);
      const std::string out = output(child_);
      EXPECT_NE(out.find("closing windows\n"), std::string::npos) << out;
      EXPECT_EQ(out.find("X Error"), std::string::npos) << out;
    }
  }
}

// Started where there is no display, the window driver says so in one line and ends with
// status 2 at once, rather than opening a window nobody can see.
TEST_F(SdlWindowTest, WithoutADisplayTheRunEndsWithOneLineAndStatusTwo) {
  ChildOptions options;
  options.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
  child_ = start_child(caption_worker, options);
  ASSERT_GT(child_.pid, 0);
  EXPECT_EQ(finish(child_, 10000), 2) << output(child_);
  const std::string out = output(child_);
  EXPECT_NE(out.find("tellarix: no window can be opened (no display); --headless runs without one\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("sdl_run returned 2"), std::string::npos) << out;
  EXPECT_EQ(out.find("closing windows"), std::string::npos) << out;
  EXPECT_TRUE(child_.seen.empty());  // the worker never ran
}

// A tap shorter than the time between two key scans still reaches the next scan, once.
TEST_F(SdlWindowTest, AKeyTapBetweenTwoScansReachesTheNextScan) {
  if (!xdotool_available()) GTEST_SKIP() << "xdotool is not installed";
  const Window w = start(tap_worker);
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(wait_line(child_, "ready"));
  const std::string id = std::to_string(w);
  xdotool("mousemove --window " + id + " 100 100");
  xdotool("windowfocus --sync " + id);
  struct Case {
    const char *keysym;
    const char *scan;
  } cases[] = {{"Escape", "scan word=8000 new=8000 code=f000 changed=1"},
               {"5", "scan word=0 new=0 code=35 changed=1"},
               {"Up", "scan word=1 new=1 code=f001 changed=1"},
               {"Escape", "scan word=8000 new=8000 code=f000 changed=1"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.keysym);
    // Down and up within a few milliseconds, in one xdotool run.
    xdotool(std::string("keydown ") + c.keysym + " sleep 0.005 keyup " + c.keysym);
    EXPECT_TRUE(wait_line(child_, c.scan, 5000)) << child_.last_line;
  }
  // Each tap was seen by one scan only.
  EXPECT_EQ(child_.seen.size(), 1 + std::size(cases));
  EXPECT_EQ(close_window(w), 0) << output(child_);
}

TEST_F(SdlWindowTest, AWorkerThatReturnsEndsTheRunWithItsResult) {
  ChildOptions options;
  options.env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", temp_path("audio")}};
  child_ = start_child(returning_worker, options);
  ASSERT_GT(child_.pid, 0);
  EXPECT_EQ(finish(child_), 7);
  EXPECT_NE(output(child_).find("sdl_run returned 7"), std::string::npos) << output(child_);
}

TEST_F(SdlWindowTest, AWorkerThatEndsTheProcessKeepsItsStatus) {
  ChildOptions options;
  options.env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", temp_path("audio")}};
  child_ = start_child(exiting_worker, options);
  ASSERT_GT(child_.pid, 0);
  EXPECT_EQ(finish(child_), 1);
  const std::string out = output(child_);
  EXPECT_NE(out.find("worker ends the process"), std::string::npos) << out;
  EXPECT_EQ(out.find("sdl_run returned"), std::string::npos) << out;
}

// A worker that ends the process (Escape on the selection screen) while the audio device's thread
// is slow to stop (here it sleeps five seconds between buffers, as a stalled sound server might):
// the process ends at once with the worker's status, without waiting for that thread.
int slow_device_exiting_worker() {
  open_video();
  start_sound();
  show(7);
  for (int i = 0; i < 5; ++i) ZVL_WaitRefresh();  // the device is running by now
  report("exiting");
  std::exit(1);
}

TEST_F(SdlWindowTest, AWorkerThatEndsTheProcessDoesNotWaitForASlowAudioDevice) {
  // Seconds from the worker's exit to the end of the process, with the device's thread waiting
  // `delay` ms between buffers (empty: its normal pace).
  auto ending = [this](const char *delay) {
    ChildOptions options;
    options.env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", temp_path("audio")}};
    if (*delay) options.env.push_back({"SDL_DISKAUDIODELAY", delay});
    const Window w = start(slow_device_exiting_worker, options);
    EXPECT_NE(w, 0u);
    EXPECT_TRUE(wait_line(child_, "exiting", 20000));
    const auto exiting = std::chrono::steady_clock::now();
    EXPECT_EQ(finish(child_), 1) << output(child_);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - exiting).count();
  };
  const double prompt = ending("");
  const double slow = ending("5000");
  // The slow device adds nothing to the end (it used to add seconds); what both take besides
  // (a sanitizer's own pause at exit, say) is not the driver's.
  EXPECT_LT(slow, prompt + 1.0) << "prompt device " << prompt << " s";
}

TEST_F(SdlWindowTest, TheMixerFeedsTheAudioDeviceThroughTheRing) {
  ChildOptions options;
  options.env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", temp_path("audio")}};
  const Window w = start(sound_worker, options);
  ASSERT_NE(w, 0u);
  EXPECT_TRUE(wait_line(child_, "playing"));
  EXPECT_EQ(finish(child_), 0) << output(child_);

  std::ifstream in(temp_path("audio"), std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  constexpr size_t kBuffer = 2048 * 4;   // a ring buffer: 2048 frames of 16-bit stereo
  constexpr size_t kRequest = 1024 * 4;  // what the device asks for at a time
  ASSERT_GE(bytes.size(), 6 * kBuffer);
  EXPECT_EQ(bytes.size() % kRequest, 0u);
  const auto *samples = reinterpret_cast<const int16_t *>(bytes.data());
  const size_t count = bytes.size() / 2;
  // The four buffers queued at opening go out before the mixer has filled any: silence.
  size_t first_sound = count;
  for (size_t i = 0; i < count && first_sound == count; ++i)
    if (samples[i] != 0) first_sound = i;
  EXPECT_GE(first_sound, 4 * kBuffer / 2);
  ASSERT_LT(first_sound, count) << "the tone never reached the device";
  // Then the tone: both channels carry the same centred square wave.
  int highs = 0, lows = 0;
  for (size_t i = first_sound - first_sound % 2; i + 1 < count; i += 2) {
    ASSERT_EQ(samples[i], samples[i + 1]) << i;
    highs += samples[i] > 0;
    lows += samples[i] < 0;
  }
  EXPECT_GT(highs, 1000);
  EXPECT_GT(lows, 1000);
}

TEST_F(SdlWindowTest, WithoutAnAudioDeviceTheRunGoesOnSilent) {
  ChildOptions options;
  options.env = {{"SDL_AUDIODRIVER", "no-such-driver"}};
  const Window w = start(silent_worker, options);
  ASSERT_NE(w, 0u);
  EXPECT_TRUE(wait_line(child_, "audio 0")) << child_.last_line;
  EXPECT_TRUE(wait_line(child_, "frames 1")) << child_.last_line;
  EXPECT_EQ(finish(child_), 0);
  EXPECT_NE(output(child_).find("AUDIO: error opening audio buffer"), std::string::npos) << output(child_);
}

// The frame letterboxed over a whole screen: scaled by the largest factor that fits, centred,
// black around it.

// The test's X server has no window manager: full screen (asked for at the start, then by F10)
// must still cover the whole screen with the whole picture, and leaving it must bring back the
// window as it was.
TEST_F(SdlWindowTest, FullScreenWithoutAWindowManagerShowsTheWholePictureLetterboxed) {
  if (!xdotool_available()) GTEST_SKIP() << "xdotool is not installed";
  const int screen_w = DisplayWidth(dpy_, DefaultScreen(dpy_)), screen_h = DisplayHeight(dpy_, DefaultScreen(dpy_));
  if (screen_w % kWidth != 0 && screen_h % kHeight != 0) GTEST_SKIP() << "the expected picture needs a whole scale";
  ChildOptions options;
  options.fullscreen = true;
  child_ = start_child(fullscreen_worker, options);
  ASSERT_GT(child_.pid, 0);
  ASSERT_TRUE(wait_line(child_, "fullscreen 1"));
  const Window w = find_window(dpy_, child_.pid);
  ASSERT_NE(w, 0u);
  std::string why;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_TRUE(wait_size(dpy_, w, screen_w, screen_h)) << window_size(dpy_, w).first << "x" << window_size(dpy_, w).second;
    EXPECT_TRUE(wait_picture(dpy_, w, screen_w, screen_h, letterboxed_picture(8, screen_w, screen_h), &why)) << why;
    int x = -1, y = -1;
    Window unused = 0;
    XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), 0, 0, &x, &y, &unused);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    xdotool("mousemove --window " + std::to_string(w) + " 100 100");
    xdotool("windowfocus --sync " + std::to_string(w));
    xdotool("key F10");
    ASSERT_TRUE(wait_line(child_, "fullscreen 0")) << child_.last_line;
    // Back to the window it was: its size, its place, the picture 1:1.
    EXPECT_TRUE(wait_size(dpy_, w, kWidth, kHeight)) << window_size(dpy_, w).first << "x" << window_size(dpy_, w).second;
    EXPECT_TRUE(wait_picture(dpy_, w, kWidth, kHeight, expected_picture(8, kWidth, kHeight), &why)) << why;
    XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), 0, 0, &x, &y, &unused);
    EXPECT_EQ(x, (screen_w - kWidth) / 2);  // centred, where it opened
    EXPECT_EQ(y, (screen_h - kHeight) / 2);
    xdotool("windowfocus --sync " + std::to_string(w));
    xdotool("key F10");
    ASSERT_TRUE(wait_line(child_, "fullscreen 1")) << child_.last_line;
  }
  EXPECT_EQ(close_window(w), 0) << output(child_);
}

// The driver's request and F10's toggling of it, as the application sees them.
TEST_F(SdlWindowTest, FullScreenOnRequestAndF10TogglesIt) {
  if (!xdotool_available()) GTEST_SKIP() << "xdotool is not installed";
  ChildOptions options;
  options.fullscreen = true;
  ASSERT_NE(start(fullscreen_worker, options), 0u);
  ASSERT_TRUE(wait_line(child_, "fullscreen 1"));
  const Window w = find_window(dpy_, child_.pid);  // the window as it stands after the switch
  ASSERT_NE(w, 0u);
  xdotool("mousemove --window " + std::to_string(w) + " 100 100");
  xdotool("windowfocus --sync " + std::to_string(w));
  xdotool("key F10");
  EXPECT_TRUE(wait_line(child_, "fullscreen 0")) << child_.last_line;
  xdotool("key F10");
  EXPECT_TRUE(wait_line(child_, "fullscreen 1")) << child_.last_line;
  // F10 belongs to the window: the application never sees it, while other keys go on working.
  xdotool("keydown a");
  EXPECT_TRUE(wait_line(child_, "keycode=41 down=41 buttons=0 z=0")) << child_.last_line;
  xdotool("keyup a");
  EXPECT_TRUE(wait_line(child_, "keycode=00 down= buttons=0 z=0")) << child_.last_line;
  EXPECT_EQ(close_window(find_window(dpy_, child_.pid)), 0) << output(child_);
  for (const std::string &line : child_.seen) EXPECT_EQ(line.find("79"), std::string::npos) << line;
}

TEST_F(SdlWindowTest, TheVideoModeCanAskForFullScreen) {
  child_ = start_child(fullscreen_mode_worker, {});
  ASSERT_GT(child_.pid, 0);
  EXPECT_TRUE(wait_line(child_, "fullscreen 1")) << child_.last_line;
  command(child_, 'n');
  EXPECT_EQ(finish(child_), 0) << output(child_);
}

}  // namespace
