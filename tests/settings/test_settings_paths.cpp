// The settings file under every kind of path: read without waiting on anything (a FIFO or a
// device under the name is refused, not waited on), written only where a file can be replaced,
// and nothing but the file (or a link's target) and the folder's lock file changes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "settings/settings.h"
#include "tests/fileout/path_kinds.h"

namespace {

namespace fs = std::filesystem;
using pathkinds::Kind;
using pathkinds::KindInfo;

class SettingsPaths : public ::testing::TestWithParam<KindInfo> {
 protected:
  void SetUp() override {
    settings_reset();
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char &c : name)
      if (c == '/') c = '_';
    dir_ = fs::temp_directory_path() / ("tellarix-settings-paths-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    settings_reset();
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

// Only a file that can be replaced (or a new one) takes the settings; a name that is not a file
// cannot be read as settings and is then never written over.
bool takes_settings(Kind kind) {
  return kind == Kind::New || kind == Kind::Regular || kind == Kind::LinkToFile || kind == Kind::DanglingLink;
}

TEST_P(SettingsPaths, LoadAndSaveOverEveryKindOfPath) {
  const KindInfo &k = GetParam();
  pathkinds::PathKind kind(k.kind, dir_, "[global]\nvolume = 40\n");
  std::string skip;
  const std::string path = kind.make(&skip);
  if (path.empty()) GTEST_SKIP() << skip;
  const auto before = pathkinds::snapshot(dir_);
  ::testing::internal::CaptureStdout();
  settings_load(path.c_str());
  settings_setscale(3);
  const int saved = settings_save();
  const std::string printed = ::testing::internal::GetCapturedStdout();
  auto after = pathkinds::snapshot(dir_);
  kind.finish();
  EXPECT_EQ(saved, takes_settings(k.kind) ? 1 : 0) << printed;
  if (!saved) {
    EXPECT_NE(printed.find(path), std::string::npos) << printed;
  }
  after.erase("settings.lock");
  after.erase("small/settings.lock");
  auto b = before;
  if (saved) {
    const fs::path target = dir_ / k.target;
    settings_reset();
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(settings_load(target.c_str()), 1);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(settings_scale(), 3);
    EXPECT_EQ(settings_volume(), k.kind == Kind::New || k.kind == Kind::DanglingLink ? 100 : 40);
    after.erase(k.target);
    b.erase(k.target);
  }
  EXPECT_EQ(pathkinds::differences(b, after), "");
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsPaths, ::testing::ValuesIn(pathkinds::kKinds),
                         [](const ::testing::TestParamInfo<KindInfo> &i) { return std::string(i.param.name); });

}  // namespace
