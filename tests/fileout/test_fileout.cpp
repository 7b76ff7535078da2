// The file writer over every kind of path: what is written where, what is refused, and that
// nothing but the named path (or a link's target) changes; the temporary files' names and their
// clean-up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "fileout/fileout.h"
#include "tests/fileout/path_kinds.h"

namespace {

namespace fs = std::filesystem;
using pathkinds::Kind;
using pathkinds::KindInfo;

class FileOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tellarix-fileout-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

class FileOutKinds : public FileOutTest, public ::testing::WithParamInterface<KindInfo> {};

// Larger than a pipe's buffer, so a FIFO's reader has to make room while it is written.
std::string payload() {
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
  return bytes;
}

TEST_P(FileOutKinds, WritesWhatMayBeWrittenAndTouchesNothingElse) {
  const KindInfo &k = GetParam();
  pathkinds::PathKind kind(k.kind, dir_);
  std::string skip;
  const std::string path = kind.make(&skip);
  if (path.empty()) GTEST_SKIP() << skip;
  // Root replacing a person's file keeps it theirs.
  const bool owned = k.kind == Kind::Regular && ::geteuid() == 0 && ::chown(path.c_str(), 1234, 1234) == 0;
  const auto before = pathkinds::snapshot(dir_);
  const std::string bytes = payload();
  std::string why;
  const int ok = fileout_write(path, bytes.data(), bytes.size(), &why);
  EXPECT_EQ(ok, k.written ? 1 : 0) << why;
  if (!ok) {
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
  }
  if (k.kind == Kind::FullDisk) {
    // The old file is whole and no temporary file is left on the full file system.
    EXPECT_EQ(pathkinds::read_all(path), "old bytes");
    for (const auto &e : fs::directory_iterator(kind.mountpoint()))
      EXPECT_FALSE(fileout_istemp(e.path().filename().string())) << e.path();
  }
  auto after = pathkinds::snapshot(dir_);
  const std::string received = kind.finish();
  if (k.target[0] != '\0') {
    // The bytes are in the target as a regular file, with the old file's permissions if any.
    const fs::path target = dir_ / k.target;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    EXPECT_TRUE(pathkinds::read_all(target) == bytes);
    if (k.kind == Kind::Regular) {
      EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
      struct stat st {};
      ASSERT_EQ(::stat(target.c_str(), &st), 0);
      if (owned) {
        EXPECT_EQ(st.st_uid, 1234u);
      }
    }
    after.erase(k.target);
    auto b = before;
    b.erase(k.target);
    EXPECT_EQ(pathkinds::differences(b, after), "");
  } else {
    EXPECT_EQ(pathkinds::differences(before, after), "");
  }
  if (k.kind == Kind::FifoReader) {
    EXPECT_TRUE(received == bytes) << received.size() << " bytes read";
  }
}

INSTANTIATE_TEST_SUITE_P(FileOut, FileOutKinds, ::testing::ValuesIn(pathkinds::kKinds),
                         [](const ::testing::TestParamInfo<KindInfo> &i) { return std::string(i.param.name); });

TEST_F(FileOutTest, ChecksRefuseOnlyWhatCanNeverBeWritten) {
  fs::create_directories(dir_ / "folder");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  pathkinds::write_all(dir_ / "file", "x");
  fs::create_symlink("folder", dir_ / "link-to-folder");
  struct Case {
    std::string path;
    int ok;
  };
  const Case cases[] = {
      {"", 0},
      {(dir_ / "new").string(), 1},
      {(dir_ / "file").string(), 1},
      {(dir_ / "fifo").string(), 1},  // decided when written: a reader may come
      {(dir_ / "folder").string(), 0},
      {(dir_ / "link-to-folder").string(), 0},
      {(dir_ / "new/").string(), 0},
      {(dir_ / "missing" / "new").string(), 0},
      {(dir_ / "file" / "new").string(), 0},
  };
  for (const Case &c : cases) {
    std::string why;
    EXPECT_EQ(fileout_check(c.path, &why), c.ok) << "'" << c.path << "': " << why;
    if (!c.ok) {
      EXPECT_FALSE(why.empty()) << c.path;
    }
  }
  // Checking makes nothing.
  EXPECT_FALSE(fs::exists(dir_ / "new"));
}

TEST_F(FileOutTest, AChainOfLinksLeadsToTheFileAndTheLinksStay) {
  fs::create_directories(dir_ / "sub");
  pathkinds::write_all(dir_ / "sub" / "real", "old");
  fs::create_symlink("sub/real", dir_ / "one");
  fs::create_symlink(dir_ / "one", dir_ / "two");  // absolute
  std::string why;
  ASSERT_EQ(fileout_write((dir_ / "two").string(), "new", 3, &why), 1) << why;
  EXPECT_EQ(pathkinds::read_all(dir_ / "sub" / "real"), "new");
  EXPECT_TRUE(fs::is_symlink(dir_ / "one"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "two"));
  // A loop is refused with one line.
  fs::create_symlink("loop-b", dir_ / "loop-a");
  fs::create_symlink("loop-a", dir_ / "loop-b");
  EXPECT_EQ(fileout_write((dir_ / "loop-a").string(), "x", 1, &why), 0);
  EXPECT_NE(why.find("links"), std::string::npos) << why;
}

TEST_F(FileOutTest, CleanUpRemovesOnlyOurOldTemporaryFiles) {
  struct Case {
    const char *name;
    bool old;
    bool removed;
  };
  const Case cases[] = {
      {".settings.ini.tellarix-tmp-Ab12Cd", true, true},
      {".0123.0.state.tellarix-tmp-zzzzzz", true, true},
      {".settings.ini.tellarix-tmp-Ab12Cd2", true, false},  // not our name
      {"settings.ini.tellarix-tmp-Ab12Cd", true, false},    // not hidden
      {".tellarix-tmp-Ab12Cd", true, false},                // no file name in it
      {"settings.ini", true, false},
      {".settings.ini.tellarix-tmp-young1", false, false},  // a writer may be at work
  };
  for (const Case &c : cases) {
    pathkinds::write_all(dir_ / c.name, "x");
    if (c.old) {
      const timeval times[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
      ASSERT_EQ(::utimes((dir_ / c.name).c_str(), times), 0);
    }
  }
  int expected = 0;
  for (const Case &c : cases) expected += c.removed;
  EXPECT_EQ(fileout_cleanup(dir_.string(), 60), expected);
  for (const Case &c : cases) EXPECT_EQ(fs::exists(dir_ / c.name), !c.removed) << c.name;
}

TEST_F(FileOutTest, ALongNameStillGetsATemporaryFile) {
  // A long name still gives a temporary name the file system takes, and only the file is left.
  const std::string long_name(250, 'n');
  std::string why;
  ASSERT_EQ(fileout_write((dir_ / long_name).string(), "abc", 3, &why), 1) << why;
  EXPECT_EQ(pathkinds::read_all(dir_ / long_name), "abc");
  const auto entries = pathkinds::snapshot(dir_);
  EXPECT_EQ(entries.size(), 1u);
}

}  // namespace
