// Several instances and one settings folder: saves that happen at once lose nothing of each
// other's changes, and a writer killed in the middle of a save leaves the old file whole and a
// temporary file that the next start removes once it is old enough. Each instance is a child
// process with its own copy of the settings module.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fileout/fileout.h"
#include "settings/settings.h"

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string sha(int n) {
  std::string s(40, '0');
  const std::string tail = std::to_string(n);
  return s.replace(40 - tail.size(), tail.size(), tail);
}

class SharedSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_reset();
    dir_ = fs::temp_directory_path() / ("tellarix-shared-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    settings_reset();
    fs::remove_all(dir_);
  }
  fs::path file() const { return dir_ / "settings.ini"; }

  // Starts an instance: it loads the file, says so on ready, waits until go is closed, then makes
  // its change and saves. Returns its process id.
  pid_t instance(const int ready[2], const int go[2], void (*change)(int, int), int who, int round) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::close(go[1]);  // the parent's end alone: closing it is the signal to go on
    ::close(ready[0]);
    ::testing::internal::CaptureStdout();  // the child's messages stay out of the test's output
    settings_load(file().c_str());
    const char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
    char ignored;
    while (::read(go[0], &ignored, 1) > 0) {
    }
    change(who, round);
    ::_exit(settings_save() ? 0 : 1);
  }

  fs::path dir_;
};

// Each instance changes its own program's speed and one global choice of its own.
void change_own(int who, int round) {
  settings_setprogramspeed(sha(who + 1), 100 * (who + 1) + round);
  if (who == 0) settings_setvolume(round % 101);
  else settings_setcolorscheme(round % (SETTINGS_COLORSCHEME_MAX + 1));
}

TEST_F(SharedSettings, TwoInstancesSavingAtOnceKeepEveryChange) {
  const int rounds = 60;
  for (int round = 0; round < rounds; ++round) {
    // Every other round starts without a file, the others from a file with a section and a line
    // of a person's own that must stay.
    fs::remove(file());
    if (round % 2 == 1) {
      std::ofstream(file()) << "[global]\nmute = yes\n# my note\n\n[program " << sha(9) << "]\nspeed = 9\n";
    }
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t a = instance(ready, go, change_own, 0, round);
    const pid_t b = instance(ready, go, change_own, 1, round);
    ::close(go[0]);
    // Both have read the file before either saves: the case where the last writer used to win.
    char byte;
    for (int i = 0; i < 2; ++i) ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(go[1]);
    int status_a = 0, status_b = 0;
    ::waitpid(a, &status_a, 0);
    ::waitpid(b, &status_b, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_TRUE(WIFEXITED(status_a) && WEXITSTATUS(status_a) == 0) << "round " << round;
    ASSERT_TRUE(WIFEXITED(status_b) && WEXITSTATUS(status_b) == 0) << "round " << round;

    testing::internal::CaptureStdout();
    ASSERT_EQ(settings_load(file().c_str()), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(settings_programspeed(sha(1)), 100 + round) << "round " << round << "\n" << read_text(file());
    EXPECT_EQ(settings_programspeed(sha(2)), 200 + round) << "round " << round << "\n" << read_text(file());
    EXPECT_EQ(settings_volume(), round % 101) << "round " << round;
    EXPECT_EQ(settings_colorscheme(), round % (SETTINGS_COLORSCHEME_MAX + 1)) << "round " << round;
    if (round % 2 == 1) {
      EXPECT_EQ(settings_mute(), 1) << "round " << round;
      EXPECT_EQ(settings_programspeed(sha(9)), 9) << "round " << round;
      EXPECT_NE(read_text(file()).find("# my note\n"), std::string::npos) << "round " << round;
    }
    if (HasFailure()) break;
  }
}

TEST_F(SharedSettings, ASaveAppliesOnlyThisRunsChangesToWhatTheFileHoldsNow) {
  std::ofstream(file()) << "[global]\nvolume = 40\nscale = 2\n";
  settings_load(file().c_str());
  settings_setscale(3);                 // this run's change
  settings_setprogramspeed(sha(1), 0);  // a section with nothing chosen is not added
  // Meanwhile another instance changed the volume and added a program.
  std::ofstream(file()) << "[global]\nvolume = 70\nscale = 2\n\n[program " << sha(5) << "]\nspeed = 5\n";
  ASSERT_EQ(settings_save(), 1);
  settings_reset();
  settings_load(file().c_str());
  EXPECT_EQ(settings_scale(), 3);
  EXPECT_EQ(settings_volume(), 70);
  EXPECT_EQ(settings_programspeed(sha(5)), 5);
  EXPECT_EQ(read_text(file()).find(sha(1)), std::string::npos) << read_text(file());
}

struct StopCase {
  const char *point;  // where the writer is stopped
};

class SettingsKilled : public SharedSettings, public ::testing::WithParamInterface<StopCase> {};

std::vector<fs::path> temporaries(const fs::path &dir) {
  std::vector<fs::path> out;
  for (const auto &e : fs::directory_iterator(dir))
    if (fileout_istemp(e.path().filename().string())) out.push_back(e.path());
  return out;
}

TEST_P(SettingsKilled, TheOldFileStaysWholeAndTheNextStartRemovesTheLeftover) {
  const std::string old = "[global]\nvolume = 40\n\n[program " + sha(1) + "]\nspeed = 7\n";
  std::ofstream(file()) << old;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::testing::internal::CaptureStdout();
    ::setenv("TELLARIX_FILEOUT_STOP", GetParam().point, 1);
    settings_load(file().c_str());
    settings_setvolume(90);
    settings_setprogramspeed(sha(1), 8);
    settings_save();
    ::_exit(0);  // not reached when the writer stops where it was told
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer did not stop";
  EXPECT_EQ(read_text(file()), old);
  const std::vector<fs::path> left = temporaries(dir_);
  ASSERT_EQ(left.size(), 1u);

  // A start right away leaves it: it may be another writer's at work.
  testing::internal::CaptureStdout();
  ASSERT_EQ(settings_load(file().c_str()), 1);
  EXPECT_EQ(settings_volume(), 40);
  EXPECT_TRUE(fs::exists(left[0]));
  // Once it is older than a minute, the next start removes it and the settings read as before.
  const timeval past[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
  ASSERT_EQ(::utimes(left[0].c_str(), past), 0);
  ASSERT_EQ(settings_load(file().c_str()), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(temporaries(dir_).empty());
  EXPECT_EQ(settings_volume(), 40);
  EXPECT_EQ(settings_programspeed(sha(1)), 7);
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsKilled,
                         ::testing::Values(StopCase{"temp"}, StopCase{"rename"}),
                         [](const ::testing::TestParamInfo<StopCase> &i) {
                           return std::string(i.param.point[0] == 't' ? "AfterTheTemporaryFileIsMade"
                                                                      : "BeforeTheRename");
                         });

}  // namespace
