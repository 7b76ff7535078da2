// The headless driver: key scripts, their timing on the virtual clock, and the frame limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "hw_common/input.h"
#include "hw_common/zvl_ll.h"
#include "hw_headless/headless.h"

namespace {

// Before each test, low-level input and key state are cleared and the headless driver is
// installed, so keys held in one test never carry into the next.
class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZVL_ll_resetinput();
    ZVL_input_reset();
    headless_install();
  }
};

// Each script item is "frame:" followed by + to press or - to release, then an upper-case key name
// or a 0x hex code.
TEST_F(HeadlessTest, ParsesEveryKindOfKey) {
  struct Case {
    const char *script;
    uint32_t frame, vk;
    bool down;
  } cases[] = {{"0:+A", 0, 0x41, true},       {"12:-Z", 12, 0x5A, false},   {"3:+7", 3, 0x37, true},
               {"1:+UP", 1, 0x26, true},      {"1:+DOWN", 1, 0x28, true},   {"1:+LEFT", 1, 0x25, true},
               {"1:+RIGHT", 1, 0x27, true},   {"1:+SPACE", 1, 0x20, true},  {"1:+RETURN", 1, 0x0D, true},
               {"1:+ESCAPE", 1, 0x1B, true},  {"1:+BACKSPACE", 1, 0x08, true}, {"1:+CTRL", 1, 0x11, true},
               {"1:+SHIFT", 1, 0x10, true},   {"1:+ALT", 1, 0x12, true},    {"1:+F1", 1, 0x70, true},
               {"1:+F12", 1, 0x7B, true},     {"5:+0x26", 5, 0x26, true},   {"5:-0xff", 5, 0xFF, false}};
  for (const auto &c : cases) {
    std::vector<HeadlessKeyEvent> events;
    std::string error;
    ASSERT_EQ(headless_parsekeys(c.script, &events, &error), 1) << c.script << ": " << error;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].frame, c.frame) << c.script;
    EXPECT_EQ(events[0].vk, c.vk) << c.script;
    EXPECT_EQ(events[0].down, c.down) << c.script;
  }
}

// Every script here is refused with a non-empty, one-line error. This includes a lower-case key,
// an empty item between commas, a negative frame and an eleven-digit frame.
TEST_F(HeadlessTest, RefusesMalformedScriptsWithOneLine) {
  const char *bad[] = {"A",     "1:A",   ":+A",  "1:+",    "1:*A",   "x:+A",  "1:+a",  "1:+F13",
                       "1:+F0", "1:+0x", "1:+0x100", "1:+0xZZ", "1:+A,,2:+B", "1:+HOME", "-1:+A",
                       "12345678901:+A"};
  for (const char *script : bad) {
    std::vector<HeadlessKeyEvent> events;
    std::string error;
    EXPECT_EQ(headless_parsekeys(script, &events, &error), 0) << script;
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

// Frames are 20 ms apart on the virtual clock, so frame 1 applies at 20 ms and frame 3 at 60 ms.
// g_keycode keeps the last key still held.
TEST_F(HeadlessTest, EventsHappenWhenTheClockReachesTheirFrame) {
  std::vector<HeadlessKeyEvent> events;
  std::string error;
  ASSERT_TRUE(headless_parsekeys("3:+UP,1:+A,3:-A", &events, &error));
  EXPECT_EQ(events[0].frame, 1u);  // sorted by frame, order kept within a frame
  headless_setkeys(events);
  headless_advance_to(19);
  EXPECT_EQ(ZVL_keys[0x41].load(), 0u);
  headless_advance_to(20);
  EXPECT_EQ(ZVL_keys[0x41].load(), 1u);
  EXPECT_EQ(g_keycode.load(), 0x41u);
  headless_advance_to(59);
  EXPECT_EQ(ZVL_keys[0x26].load(), 0u);
  ZVL_ll_poll_pause();  // a poll that reaches 60 ms applies frame 3
  EXPECT_EQ(headless_clock(), 60u);
  EXPECT_EQ(ZVL_keys[0x26].load(), 1u);
  EXPECT_EQ(ZVL_keys[0x41].load(), 0u);
  EXPECT_EQ(g_keycode.load(), 0x26u);  // releasing A, not the last pressed, keeps UP
}

// A wait for a time already passed returns at once, leaving the clock at 40.
TEST_F(HeadlessTest, WaitingMovesTheClockOnlyForward) {
  ZVL_ll_timer_wait_until(40);
  EXPECT_EQ(ZVL_ll_timer_get_ticks(), 40u);
  ZVL_ll_timer_wait_until(30);
  EXPECT_EQ(ZVL_ll_timer_get_ticks(), 40u);
}

// on_end prints the clock to stderr so EXPECT_EXIT can match the message. EXPECT_EXIT runs its
// statement in a child process, so this counter does not change in the test's own process.
int g_end_calls = 0;
void on_end() {
  ++g_end_calls;
  std::fprintf(stderr, "ended at %u\n", headless_clock());
}

// A limit of 3 frames allows the clock to reach 60 ms. Any advance past that calls on_end and
// exits with status 0.
TEST_F(HeadlessTest, FrameLimitEndsTheRunWhenTheClockWouldPassIt) {
  headless_setframelimit(3, on_end);
  headless_advance_to(60);  // frame 3 itself still runs
  EXPECT_EQ(headless_clock(), 60u);
  EXPECT_EXIT(headless_advance_to(61), testing::ExitedWithCode(0), "ended at 60");
}

}  // namespace
