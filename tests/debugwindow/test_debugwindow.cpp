// The debugger window in the emulator's own window: it opens beside the game window (with
// --debug, and by the grave key on a running program), shows the machine's registers as the
// state dump has them, a breakpoint set from the window by key stops the program there, and the
// game window's keys still reach the game while the debugger is open. The window says what it
// has drawn (TELLARIX_STATS), and the tests wait for those lines, never for a time.
#include "emulator_run.h"

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace sdltest;

// v0 := 5, v1 := 10, then a loop: v0 += 1, v1 += 2, i := 0x300, jump to the loop.
const std::vector<uint8_t> kProgram = {0x60, 0x05, 0x61, 0x0A, 0x70, 0x01, 0x71, 0x02, 0xA3, 0x00, 0x12, 0x04};

constexpr const char *kDebugger = "Tellarix debugger";

class DebugWindowTest : public EmulatorRunTest {
 protected:
  void SetUp() override {
    EmulatorRunTest::SetUp();
    if (IsSkipped()) return;
    if (!xdotool_available()) GTEST_SKIP() << "xdotool is not installed";
    setenv("TELLARIX_STATS", "1", 1);
    write("loop.ch8", kProgram);
  }

  // The process's viewable top-level window with that name, or 0.
  Window named(const std::string &name, int timeout_ms = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + deadline_of(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
      Window root, parent, *children = nullptr;
      unsigned int count = 0;
      Window found = 0;
      if (XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i)
          if (window_pid(dpy_, children[i]) == pid_ && window_viewable(dpy_, children[i]) &&
              window_name(dpy_, children[i]) == name)
            found = children[i];
        if (children) XFree(children);
      }
      if (found) return found;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  }

  // A window's left edge and width on the screen.
  std::pair<int, int> span(Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(dpy_, w, &a);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child);
    return {x, a.width};
  }

  // Keys typed into a window that has the focus (the pointer over it, as a person types).
  void keys(Window w, const std::string &list) {
    const std::string id = std::to_string(w);
    xdotool("mousemove --window " + id + " 5 5");
    xdotool("windowfocus --sync " + id);
    xdotool("key --delay 60 " + list);
  }

  // The last registers line the debugger window drew.
  std::string shown_registers() {
    const std::string text = out();
    const size_t at = text.rfind("debugger window: pc=");
    if (at == std::string::npos) return "";
    return text.substr(at + 17, text.find('\n', at) - at - 17);
  }
};

// The registers line the state dump gives: the same form as the window's.
std::string registers_from_dump(const std::string &json) {
  std::smatch m;
  auto number = [&json, &m](const char *field) {
    return std::regex_search(json, m, std::regex(std::string("\"") + field + "\":(-?\\d+)")) ? std::stol(m[1]) : -1;
  };
  if (!std::regex_search(json, m, std::regex("\"chip_vreg\":\\[([0-9,]+)\\]"))) return "";
  std::vector<int> v;
  std::string list = m[1];
  for (size_t at = 0; at < list.size();) {
    const size_t comma = list.find(',', at);
    v.push_back(std::stoi(list.substr(at, comma - at)));
    at = comma == std::string::npos ? list.size() : comma + 1;
  }
  if (v.size() != 16) return "";
  char text[64];
  // Designed memory map: the program counter and I are offsets from 0x200.
  std::snprintf(text, sizeof text, "pc=0x%03lx i=0x%03lx", number("chip_programcounter") + 0x200,
                number("chip_iregister") + 0x200);
  std::string line = text;
  for (int r = 0; r < 16; r++) {
    std::snprintf(text, sizeof text, " v%x=0x%02x", r, v[static_cast<size_t>(r)]);
    line += text;
  }
  std::snprintf(text, sizeof text, " dt=%ld st=%ld sp=%ld", number("chip_delaytimer"), number("chip_soundtimer"),
                number("chip_currentstack"));
  return line + text;
}

TEST_F(DebugWindowTest, OpensBesideTheGameAndShowsTheRegistersOfTheStateDump) {
  ASSERT_NE(run("--no-settings --debug loop.ch8"), 0u) << out();
  const Window debugger = named(kDebugger);
  ASSERT_NE(debugger, 0u) << out();
  const Window game = named("Tellarix - CHIP-8, SuperChip and tellarix emulator");
  ASSERT_NE(game, 0u) << out();
  ASSERT_TRUE(wait_output("debugger window: stopped at 0x200 (start)")) << out();
  const auto [gx, gw] = span(game);
  const auto [dx, dw] = span(debugger);
  EXPECT_GE(dx, gx + gw) << "game at " << gx << " (" << gw << " wide), debugger at " << dx;

  // Five steps, each waited for: the loop has run once.
  for (int k = 1; k <= 5; k++) {
    keys(debugger, "F7");
    ASSERT_TRUE(wait_count("(step)", static_cast<size_t>(k))) << out();
  }
  ASSERT_TRUE(wait_output("debugger window: stopped at 0x20a (step)")) << out();
  ASSERT_TRUE(wait_output("debugger window: pc=0x20a")) << out();

  // The game window's keys still reach the game: its pause key answers.
  keys(game, "F3");
  ASSERT_TRUE(wait_output("notice: paused")) << out();

  const std::string shown = shown_registers();
  request_close(dpy_, game);
  EXPECT_EQ(finish_run(), 0) << out();
  const std::string dumped = registers_from_dump(state());
  ASSERT_FALSE(dumped.empty()) << state();
  EXPECT_EQ(shown, dumped);
  EXPECT_NE(shown.find("v0=0x06 v1=0x0c"), std::string::npos) << shown;
}

TEST_F(DebugWindowTest, ABreakpointSetByKeyStopsTheProgram) {
  ASSERT_NE(run("--no-settings --debug loop.ch8"), 0u) << out();
  const Window debugger = named(kDebugger);
  ASSERT_NE(debugger, 0u) << out();
  ASSERT_TRUE(wait_output("debugger window: stopped at 0x200 (start)")) << out();
  ASSERT_TRUE(wait_output("debugger window: cursor 0x200")) << out();
  keys(debugger, "Down Down Down Down");
  ASSERT_TRUE(wait_output("debugger window: cursor 0x208")) << out();
  keys(debugger, "F9");
  ASSERT_TRUE(wait_output("debugger window: breakpoints: breakpoint 1 at 0x208 hits 0")) << out();
  keys(debugger, "F5");
  ASSERT_TRUE(wait_output("debugger window: stopped at 0x208 (breakpoint 1)")) << out();
  ASSERT_TRUE(wait_output("debugger window: pc=0x208")) << out();
  // Round the loop once more: the next hit, one further on.
  keys(debugger, "F5");
  ASSERT_TRUE(wait_output("debugger window: pc=0x208 i=0x300 v0=0x07")) << out();
  // F9 again clears it; the program then runs on.
  keys(debugger, "F9 F5");
  ASSERT_TRUE(wait_output("debugger window: running")) << out();
  request_close(dpy_, named(kDebugger));
  ASSERT_TRUE(wait_output("debugger window: closed")) << out();
  request_close(dpy_, named("Tellarix - CHIP-8, SuperChip and tellarix emulator"));
  EXPECT_EQ(finish_run(), 0) << out();
}

// Where the window last drew a disassembly line (window pixels), as it reports it.
bool row_position(const std::string &output, uint32_t address, int *x, int *y) {
  const size_t at = output.rfind("debugger window: rows");
  if (at == std::string::npos) return false;
  const std::string rows = output.substr(at, output.find('\n', at) - at);
  char key[16];
  std::snprintf(key, sizeof key, " 0x%03x:", address);
  const size_t k = rows.find(key);
  return k != std::string::npos && std::sscanf(rows.c_str() + k + std::strlen(key), "%d,%d", x, y) == 2;
}

TEST_F(DebugWindowTest, ABreakpointSetByAClickStopsTheProgram) {
  ASSERT_NE(run("--no-settings --debug loop.ch8"), 0u) << out();
  const Window debugger = named(kDebugger);
  ASSERT_NE(debugger, 0u) << out();
  ASSERT_TRUE(wait_output("debugger window: stopped at 0x200 (start)")) << out();
  ASSERT_TRUE(wait_output(" 0x206:")) << out();
  int x = 0, y = 0;
  ASSERT_TRUE(row_position(out(), 0x206, &x, &y)) << out();
  const std::string id = std::to_string(debugger);
  xdotool("windowfocus --sync " + id);
  xdotool("mousemove --window " + id + " " + std::to_string(x + 40) + " " + std::to_string(y));
  xdotool("click --window " + id + " 1");
  ASSERT_TRUE(wait_output("debugger window: breakpoints: breakpoint 1 at 0x206 hits 0")) << out();
  keys(debugger, "F5");
  ASSERT_TRUE(wait_output("debugger window: stopped at 0x206 (breakpoint 1)")) << out();
  request_close(dpy_, named("Tellarix - CHIP-8, SuperChip and tellarix emulator"));
  EXPECT_EQ(finish_run(), 0) << out();
}

TEST_F(DebugWindowTest, TheGraveKeyOpensAndClosesItOnARunningProgram) {
  const Window game = run("--no-settings loop.ch8");
  ASSERT_NE(game, 0u) << out();
  ASSERT_TRUE(wait_output("rom loaded")) << out();
  keys(game, "grave");
  const Window debugger = named(kDebugger);
  ASSERT_NE(debugger, 0u) << out();
  // Opened on a running program: the debugger runs it (no stop), and pauses it by key.
  ASSERT_TRUE(wait_output("debugger window: running")) << out();
  keys(debugger, "F6");
  ASSERT_TRUE(wait_output("(paused)")) << out();
  keys(debugger, "grave");
  ASSERT_TRUE(wait_output("debugger window: closed")) << out();
  // Open again: the debugger comes back on the running program.
  keys(game, "grave");
  ASSERT_NE(named(kDebugger), 0u) << out();
  ASSERT_TRUE(wait_count("debugger window: open", 2)) << out();
  keys(game, "Escape");
  EXPECT_EQ(finish_run(), 0) << out();
}

}  // namespace
