// The XO-CHIP programs of the shared archive run by the headless executable with
// `--platform xochip` and a key script: each ends with status 0, reaches no unsupported
// instruction, names its platform in the state dump and leaves a picture in its planes.
// Skipped when the program folder is absent.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/run_util.h"

namespace {

namespace fs = std::filesystem;
using testrun::read_file;

// Set pixels in a display plane written as hex digits under "key" in the state dump; -1 when the
// key is missing.
int lit_pixels(const std::string &json, const std::string &key) {
  const std::string marker = "\"" + key + "\":\"";
  const size_t at = json.find(marker);
  if (at == std::string::npos) return -1;
  int n = 0;
  for (size_t k = at + marker.size(); k < json.size() && json[k] != '"'; k++) {
    const char c = json[k];
    const int digit = c >= 'a' ? c - 'a' + 10 : c - '0';
    n += __builtin_popcount(static_cast<unsigned>(digit));
  }
  return n;
}

TEST(XoRun, ArchiveProgramsRunWithThePlatformOption) {
  const fs::path folder = fs::path(TELLARIX_ROMS_DIR) / "archive-xo";
  if (!fs::exists(folder)) GTEST_SKIP() << "program folder not present: " << folder;
  std::vector<fs::path> programs;
  for (const auto &entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".ch8") programs.push_back(entry.path());
  std::sort(programs.begin(), programs.end());
  ASSERT_FALSE(programs.empty());

  const fs::path dir = fs::temp_directory_path() / ("tellarix_xo_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string keys = "30:+6,33:-6,60:+5,63:-5,90:+E,93:-E,120:+SPACE,123:-SPACE,150:+7,153:-7,180:+9,183:-9";
  for (const fs::path &program : programs) {
    SCOPED_TRACE(program.filename().string());
    const fs::path state = dir / "state.json";
    fs::remove(state);
    const testrun::RunResult r = testrun::run_tellarix(
        dir,
        "--headless --platform xochip --frames 300 --keys " + keys + " --dump-state '" + state.string() + "' '" +
            program.string() + "'",
        testrun::with("", true, 300));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("not supported"), std::string::npos);
    const std::string json = read_file(state);
    EXPECT_NE(json.find("\"platform\":\"xochip\""), std::string::npos);
    const int first = lit_pixels(json, "chip_screen"), second = lit_pixels(json, "chip_screen2");
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_GT(first + second, 0) << "nothing on the screen";
  }
  fs::remove_all(dir);
}

}  // namespace
