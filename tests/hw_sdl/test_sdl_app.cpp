// What a player sees of a program in the emulator's window, looked at from outside: the shape of
// its pixels on the screen and in the screenshot taken there, and the pixel-shape key.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "emulator_run.h"
#include "window_harness.h"

namespace {

using namespace sdltest;

constexpr int kWidth = 320, kHeight = 240;
constexpr int kNoticeRows = 23;  // the notice strip at the top may carry text

// Where the picture lies (the box of every pixel below the notice strip that is not black) and
// the size of its pixels: the greatest common divisor of the lengths of all runs of one colour
// across, and of all runs down, inside the box.
struct Geometry {
  int left = 0, top = 0, width = 0, height = 0;
  int pixelw = 0, pixelh = 0;
  bool operator==(const Geometry &) const = default;
};

std::string describe(const Geometry &g) {
  return std::to_string(g.width) + "x" + std::to_string(g.height) + " at " + std::to_string(g.left) + "," +
         std::to_string(g.top) + ", pixels " + std::to_string(g.pixelw) + "x" + std::to_string(g.pixelh);
}

Geometry measure(const std::vector<uint32_t> &pixels) {
  Geometry g;
  if (pixels.size() != static_cast<size_t>(kWidth) * kHeight) return g;
  auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * kWidth + x]; };
  int x0 = kWidth, y0 = kHeight, x1 = -1, y1 = -1;
  for (int y = kNoticeRows; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (at(x, y) != 0) {
        x0 = std::min(x0, x), y0 = std::min(y0, y);
        x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
  if (x1 < 0) return g;
  g = {x0, y0, x1 - x0 + 1, y1 - y0 + 1, 0, 0};
  for (int y = y0; y <= y1; ++y)
    for (int x = x0, run = 1; x <= x1; ++x, ++run)
      if (x == x1 || at(x + 1, y) != at(x, y)) g.pixelw = std::gcd(g.pixelw, run), run = 0;
  for (int x = x0; x <= x1; ++x)
    for (int y = y0, run = 1; y <= y1; ++y, ++run)
      if (y == y1 || at(x, y + 1) != at(x, y)) g.pixelh = std::gcd(g.pixelh, run), run = 0;
  return g;
}

std::vector<uint32_t> read_png(const std::string &file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) || image.width != kWidth ||
      image.height != kHeight)
    return {};
  std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint32_t>(rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2]);
  return pixels;
}

class SdlAppTest : public EmulatorRunTest {
 protected:
  // Polls the window until its picture has the geometry; the last one seen goes to *seen.
  bool wait_geometry(Window w, const Geometry &want, Geometry *seen, int timeout_ms = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + deadline_of(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
      *seen = measure(grab(dpy_, w, kWidth, kHeight));
      if (*seen == want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

// An archive program (CHIP-8 at 64x32, drawn for square pixels): shown as 5x5 squares over the
// whole width, letterboxed; the screenshot taken in the window shows the same; the pixel-shape
// key brings back the designed 256x192 picture.
TEST_F(SdlAppTest, AnArchiveProgramHasSquarePixelsOnTheScreenAndInTheScreenshot) {
  const std::string rom = std::string(TELLARIX_ROMS_DIR) + "/archive/octojam1title.ch8";
  if (!std::filesystem::exists(rom)) GTEST_SKIP() << "test programs not available";
  if (!xdotool_available()) GTEST_SKIP() << "xdotool is not installed";
  const Window w = run("--no-settings --scale 1 '" + rom + "'");
  ASSERT_NE(w, 0u) << out();
  ASSERT_TRUE(wait_output("rom loaded")) << out();
  const Geometry square{0, 40, 320, 160, 5, 5};
  Geometry seen;
  EXPECT_TRUE(wait_geometry(w, square, &seen)) << describe(seen);

  press(w, "F8");
  ASSERT_TRUE(wait_output("notice: screenshot ")) << out();
  // "notice: screenshot NAME in FOLDER"
  const std::string text = out();
  const size_t from = text.find("notice: screenshot ") + 19, end = text.find('\n', from);
  const std::string line = text.substr(from, end - from);
  const size_t in = line.find(" in ");
  ASSERT_NE(in, std::string::npos) << line;
  std::string folder = line.substr(in + 4);
  if (folder.rfind("~", 0) == 0 && std::getenv("HOME")) folder = std::getenv("HOME") + folder.substr(1);
  const std::string file = folder + "/" + line.substr(0, in);
  const Geometry shot = measure(read_png(file));
  EXPECT_EQ(shot, square) << file << ": " << describe(shot);

  press(w, "backslash");
  ASSERT_TRUE(wait_output("notice: pixels: designed")) << out();
  const Geometry designed{32, 24, 256, 192, 4, 1};  // 4 wide; rows 7, 6 and 5 tall
  EXPECT_TRUE(wait_geometry(w, designed, &seen)) << describe(seen);
  press(w, "backslash");
  ASSERT_TRUE(wait_output("notice: pixels: square")) << out();
  EXPECT_TRUE(wait_geometry(w, square, &seen)) << describe(seen);
  press(w, "Escape");
  EXPECT_EQ(finish_run(), 0) << out();
}

constexpr const char *kBanner = "Tellarix - CHIP-8, SuperChip and tellarix emulator";

// The selection screen: an ordinary 100 ms tap of a cursor key moves one row; the window title
// is the emulator's own again on the list after a known program; the key help of a known program
// is shown whole over the bottom line's turns, none cut off at the window's edges.
TEST_F(SdlAppTest, TheListMovesOneRowATapAndShowsAllOfTheKeyHelp) {
  if (!xdotool_available()) GTEST_SKIP() << "xdotool is not installed";
  const std::string knight = std::string(TELLARIX_ROMS_DIR) + "/archive/knight.ch8";
  const bool known = std::filesystem::exists(knight);
  std::filesystem::create_directories(dir_ / "list");
  // Told apart by their sizes: 2, 4, 6 and 8 bytes of jumps to themselves.
  for (int i = 0; i < 4; ++i) {
    std::vector<char> bytes;
    for (int k = 0; k <= i; ++k) bytes.push_back(0x12), bytes.push_back(static_cast<char>(2 * k));
    std::ofstream(dir_ / "list" / (std::string(1, static_cast<char>('a' + i)) + ".ch8"), std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  if (known) std::filesystem::copy_file(knight, dir_ / "list" / "e-knight.ch8");
  const Window w = run("--no-settings --scale 1 --res list");
  ASSERT_NE(w, 0u) << out();
  // The list reports its highlight from its first frame on, where its keys are read.
  ASSERT_TRUE(wait_output("list at row 0 (a.ch8)")) << out();
  // One move from the first program (a) to the second (b, 4 bytes), not beyond.
  ASSERT_TRUE(tap_until(w, "Down", "list at row 1 (b.ch8)")) << out();
  press(w, "Return");
  ASSERT_TRUE(wait_output("rom loaded, size: ")) << out();
  EXPECT_TRUE(wait_output("rom loaded, size: 4\n")) << out();
  EXPECT_EQ(count_output("rom loaded, size: "), 1u) << out();
  if (known) {
    // Back on the list at b; three moves on to the known program. A key sent before the list's
    // first frame (which reports the highlight) would reach the program that is ending instead.
    press(w, "Escape");
    ASSERT_TRUE(wait_count("list at row 1 (b.ch8)", 2)) << out();
    for (const char *next : {"list at row 2 (c.ch8)", "list at row 3 (d.ch8)", "list at row 4 (e-knight.ch8)"})
      ASSERT_TRUE(tap_until(w, "Down", next)) << out();
    press(w, "Return");
    ASSERT_TRUE(wait_output("known program: Knight")) << out();
    EXPECT_TRUE(wait_name(dpy_, w, "Knight by Simon Pacis - Tellarix")) << window_name(dpy_, w);
    press(w, "Escape");
    EXPECT_TRUE(wait_name(dpy_, w, kBanner)) << window_name(dpy_, w);
    // The bottom line's turns (two seconds each): the title and the key help's pages, each inside
    // the window. Collected until the turns come round again. A turn counts once two grabs in a
    // row show it and it is not all black: on a loaded machine a grab can still catch the frame
    // between the program's picture and the list.
    std::vector<std::vector<uint32_t>> turns;
    std::vector<uint32_t> previous;
    const int rows = 20;  // the bottom rows, where the line is drawn
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      const std::vector<uint32_t> all = grab(dpy_, w, kWidth, kHeight);
      if (all.size() != static_cast<size_t>(kWidth) * kHeight) continue;
      std::vector<uint32_t> line(all.end() - kWidth * rows, all.end());
      const bool black = std::all_of(line.begin(), line.end(), [](uint32_t p) { return p == 0; });
      const bool steady = line == previous;
      previous = std::move(line);
      if (black || !steady) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      if (std::find(turns.begin(), turns.end(), previous) == turns.end())
        turns.push_back(previous);
      else if (turns.size() > 1 && previous == turns[0])
        break;  // the first turn again: all have been shown
      if (turns.size() >= 4) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The title and at least two pages of keys, and never text running into the edges (a cut
    // line would reach them with its "...").
    EXPECT_GE(turns.size(), 3u);
    // The edges of every turn are the background, as in the first (the short title).
    for (const auto &line : turns)
      for (int y = 0; y < rows; ++y)
        for (int x : {0, 1, 2, 3, kWidth - 4, kWidth - 3, kWidth - 2, kWidth - 1}) {
          const size_t i = static_cast<size_t>(y) * kWidth + x;
          EXPECT_EQ(line[i], turns[0][i]) << x << "," << y;
        }
  }
  press(w, "Escape");
  if (known) press(w, "Escape");
  EXPECT_EQ(finish_run(), 1) << out();
}

}  // namespace
