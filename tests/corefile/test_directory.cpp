// Directory mode: the mount's scan of the tree, opening loose files under the mounted directory
// (lowered names, names as listed, names that would leave the directory) and writing.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "corefile_fixtures.h"

namespace {

using cftest::CorefileTest;

// Builds a tree under res with mixed-case names and nested directories, plus secret.txt beside res
// so that names escaping the mount have a real file to reach.
class DirectoryMount : public CorefileTest {
 protected:
  void SetUp() override {
    CorefileTest::SetUp();
    write_file("res/games/pong.ch8", "PONGDATA");
    write_file("res/Tetris.CH8", "TET");
    write_file("res/Sub/Deep/Maze.ch8", "mazebytes");
    write_file("res/notes.txt", "line one\nline two\n");
    write_file("secret.txt", "outside");  // beside the mounted directory
  }
  // Mode 2 of corefile_mountimage is the directory mount; only a result of 1 counts as success.
  bool mount() { return corefile_mountimage(path("res").c_str(), 2) == 1; }
  // Copies the index names in stored order, for comparison with expected lists.
  std::vector<std::string> stored_names() const {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < corefile_image.numfiles; ++i) names.push_back(corefile_image.names[i]);
    return names;
  }
};

// "games" sorting before "Sub" and "Tetris" shows the order ignores case: in plain byte order the
// capitals 'S' and 'T' would come first.
TEST_F(DirectoryMount, ScanRecordsEveryFileSortedDepthFirstWithoutMovingTheWorkingDirectory) {
  char before[PATH_MAX];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_TRUE(mount());
  char after[PATH_MAX];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(before, after);
  EXPECT_EQ(corefile_mounttype, 2);
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"games/pong.ch8", "notes.txt",
                                                      "Sub/Deep/Maze.ch8", "Tetris.CH8"}));
}

TEST_F(DirectoryMount, RelativeMountPathWorksFromAnyWorkingDirectory) {
  char before[PATH_MAX];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  // The mount path "res" only resolves from root_, so the working directory is moved there for the
  // mount and the first open.
  ASSERT_EQ(chdir(root_.c_str()), 0);
  int ok = corefile_mountimage("res", 2);
  auto [found, data] = slurp("games/pong.ch8");
  // The old directory is restored before any EXPECT so the process does not stay inside the
  // scratch tree that TearDown removes.
  ASSERT_EQ(chdir(before), 0);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(corefile_image.numfiles, 4u);
  EXPECT_TRUE(found);
  EXPECT_EQ(data, "PONGDATA");
}

// The index is a snapshot taken at mount time; only a new mount picks up late.ch8.
TEST_F(DirectoryMount, FilesAddedAfterTheMountAreNotListedUntilTheNextMount) {
  ASSERT_TRUE(mount());
  write_file("res/late.ch8", "x");
  EXPECT_EQ(corefile_image.numfiles, 4u);
  ASSERT_TRUE(mount());
  EXPECT_EQ(corefile_image.numfiles, 5u);
}

TEST_F(DirectoryMount, NamesLongerThanTheNameBuffersAreSkippedWithALine) {
  const std::string longdir(200, 'd');
  const std::string longfile(60, 'f');
  // The 261-byte relative name is dropped with one printed line, while ok.ch8 in the same long
  // directory still fits, giving 4 + 1 = 5 files.
  write_file("res/" + longdir + "/" + longfile, "x");  // 200 + 1 + 60 > 255
  write_file("res/" + longdir + "/ok.ch8", "y");
  std::vector<std::string> lines;
  lines = cftest::printed_lines([&] { EXPECT_TRUE(mount()); });
  EXPECT_EQ(corefile_image.numfiles, 5u);
  int skipped = 0;
  for (const auto &l : lines) skipped += l.find(longfile) != std::string::npos;
  EXPECT_EQ(skipped, 1);
  for (const auto &n : stored_names()) EXPECT_EQ(n.find(longfile), std::string::npos);
}

TEST_F(DirectoryMount, EachDirectoryIsEnteredOnceWhateverLinksLeadThere) {
  // self leads back to res, up leads from games back to res, and alias leads from Sub to games, so
  // every link reaches a directory that is also reachable by its own name.
  std::filesystem::create_directory_symlink(".", root_ / "res/self");
  std::filesystem::create_directory_symlink("..", root_ / "res/games/up");
  std::filesystem::create_directory_symlink("../games", root_ / "res/Sub/alias");
  std::vector<std::string> lines = cftest::printed_lines([&] { EXPECT_TRUE(mount()); });
  // games is entered under its own name (first in name order), not again through the alias.
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"games/pong.ch8", "notes.txt",
                                                      "Sub/Deep/Maze.ch8", "Tetris.CH8"}));
  std::vector<std::string> skipped;
  for (const auto &l : lines)
    if (l.find("seen already") != std::string::npos) skipped.push_back(l.substr(l.rfind(' ') + 1));
  EXPECT_EQ(skipped, (std::vector<std::string>{"games/up", "self", "Sub/alias"}));
}

TEST_F(DirectoryMount, ChainsOfLinksCostOneVisitPerDirectory) {
  // c0 .. c20, each holding two links to the next: every path through the chain reaches c20,
  // 2^20 paths in all, but each directory is read once and the file is recorded once.
  constexpr int kLevels = 20;
  // Each c<i> gets links a and b to c<i+1>; c20 only receives end.ch8.
  for (int i = 0; i < kLevels; ++i) {
    const std::string next = "../c" + std::to_string(i + 1);
    std::filesystem::create_directories(root_ / ("res/c" + std::to_string(i)));
    for (const char *link : {"a", "b"})
      std::filesystem::create_directory_symlink(next, root_ / ("res/c" + std::to_string(i)) / link);
  }
  write_file("res/c" + std::to_string(kLevels) + "/end.ch8", "E");
  ASSERT_TRUE(mount());
  // The recorded path follows link a at every level, the first in name order: "c0/" then twenty
  // "a/" then "end.ch8".
  std::string chain = "c0/";
  for (int i = 0; i < kLevels; ++i) chain += "a/";
  const std::vector<std::string> names = stored_names();
  EXPECT_EQ(std::count(names.begin(), names.end(), chain + "end.ch8"), 1);
  // c1 to c20 also sit directly in res, but they are first reached through c0's links, so their
  // own entries add nothing.
  EXPECT_EQ(names.size(), 5u);  // the four of the fixture and the end of the chain
}

// Links to "/" and to root_ leave res and are refused, one printed line each; the inside alias
// sorts before games, so pong.ch8 is recorded as alias/pong.ch8 and games is not listed again; a
// link to a file outside res is kept as secret.txt.
TEST_F(DirectoryMount, LinksToDirectoriesOutsideTheFolderAreNotFollowed) {
  std::filesystem::create_directory_symlink("/", root_ / "res/everything");
  std::filesystem::create_directory_symlink(root_, root_ / "res/parent");
  std::filesystem::create_directory_symlink("games", root_ / "res/alias");  // inside: followed
  std::filesystem::create_symlink("../secret.txt", root_ / "res/secret.txt");  // a file: kept
  std::vector<std::string> lines = cftest::printed_lines([&] { EXPECT_TRUE(mount()); });
  EXPECT_EQ(stored_names(),
            (std::vector<std::string>{"alias/pong.ch8", "notes.txt", "secret.txt",
                                      "Sub/Deep/Maze.ch8", "Tetris.CH8"}));
  int outside = 0;
  for (const auto &l : lines) outside += l.find("link out of the folder") != std::string::npos;
  EXPECT_EQ(outside, 2);
}

TEST_F(DirectoryMount, AFolderMountedLevelByLevelReadsOnlyTheLevelsListed) {
  std::filesystem::create_directory_symlink("/", root_ / "res/everything");
  std::filesystem::create_directory_symlink(".", root_ / "res/Sub/Deep/self");
  std::filesystem::create_directory_symlink("..", root_ / "res/Sub/Deep/up");
  std::filesystem::create_directory_symlink("../..", root_ / "res/Sub/Deep/top");
  std::filesystem::create_directory_symlink("../../..", root_ / "res/Sub/Deep/outside");
  std::filesystem::create_directory_symlink("../games", root_ / "res/Sub/games");
  write_file("res/Sub/Deep/Deeper/x.ch8", "x");
  // corefile_mountfolder reads one level only; subdirectories are stored with a trailing slash.
  ASSERT_EQ(corefile_mountfolder(path("res").c_str()), 1);
  // The mount reads the folder's own entries; subdirectories are kept by name, unread.
  EXPECT_EQ(stored_names(),
            (std::vector<std::string>{"games/", "notes.txt", "Sub/", "Tetris.CH8"}));
  struct Step {
    const char *enter;
    std::vector<std::string> shown;
  } steps[] = {
      {".", {"[games]", "[Sub]", "Tetris.CH8"}},
      {"Sub", {"[..]", "[Deep]", "[games]"}},
      {"Deep", {"[..]", "[Deeper]", "Maze.ch8"}},  // self, up and top lead back, outside leaves
      {"Deeper", {"[..]", "x.ch8"}},
      {"/Sub/games", {"[..]", "pong.ch8"}},
      {"/missing", {"[..]"}},
  };
  for (const auto &step : steps) {
    SCOPED_TRACE(step.enter);
    corefile_chdir(step.enter);
    corefile_readdir("*.ch8");
    std::vector<std::string> shown;
    for (int32_t i = 0; i < corefile_numfiles; ++i) shown.push_back(corefile_filelist[i].display);
    EXPECT_EQ(shown, step.shown);
    for (int32_t i = 0; i < corefile_numfiles; ++i) {
      if (corefile_filelist[i].isdir) continue;
      // Files must open by their name field, not by the bracketed display text.
      EXPECT_TRUE(slurp(corefile_filelist[i].name).first) << corefile_filelist[i].name;
    }
  }
  corefile_closeimage();
  // After closing, every allocation made while browsing must be released.
  EXPECT_EQ(g_mem_in_use.load(), baseline_);
}

// A failed mount after a good one leaves nothing mounted: the index is empty, the old files no
// longer open, and memory returns to the baseline.
TEST_F(DirectoryMount, MissingDirectoryIsReportedByPathAndLeavesNothingMounted) {
  ASSERT_TRUE(mount());
  const std::string missing = path("nowhere");
  std::vector<std::string> lines =
      cftest::printed_lines([&] { EXPECT_EQ(corefile_mountimage(missing.c_str(), 2), 0); });
  // The second printed line must name the missing path.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find(missing), std::string::npos);
  EXPECT_EQ(corefile_image.numfiles, 0u);
  EXPECT_EQ(corefile_image.data, nullptr);
  COREFILE f;
  EXPECT_EQ(corefile_open("games/pong.ch8", &f, 0), 0);
  EXPECT_EQ(g_mem_in_use.load(), baseline_);
}

// Names are matched regardless of case against the files on disk, and "./" and doubled slashes are
// tolerated.
TEST_F(DirectoryMount, OpenFindsFilesByLoweredNameAndByListedName) {
  ASSERT_TRUE(mount());
  struct Case {
    const char *name;
    const char *data;
  } cases[] = {
      {"games/pong.ch8", "PONGDATA"},
      {"Games/Pong.CH8", "PONGDATA"},  // lowered onto the file on disk
      {"Tetris.CH8", "TET"},           // the listed name, capitals kept on disk
      {"TETRIS.ch8", "TET"},           // matched regardless of case
      {"Sub/Deep/Maze.ch8", "mazebytes"},
      {"sub/deep/maze.CH8", "mazebytes"},
      {"./games//pong.ch8", "PONGDATA"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto [found, data] = slurp(c.name);
    EXPECT_TRUE(found);
    EXPECT_EQ(data, c.data);
  }
}

// Cases marked outside are also tried for writing, since a write open that escaped could create or
// overwrite files beyond res; the final read checks secret.txt was left untouched.
TEST_F(DirectoryMount, OpenRefusesNamesOutsideTheMountAndNonFiles) {
  ASSERT_TRUE(mount());
  const std::string absolute = path("secret.txt");
  struct Case {
    const char *name;
    bool outside;  // would leave the mounted directory: refused for writing too
  } cases[] = {
      {"../secret.txt", true},
      {"games/../../secret.txt", true},
      {"..", true},
      {absolute.c_str(), true},
      {"/secret.txt", true},
      {"missing.ch8", false},
      {"games", false},
      {"", false},
      {"games/pong.ch8/x", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    COREFILE f;
    EXPECT_EQ(corefile_open(c.name, &f, 0), 0);
    EXPECT_EQ(f.fp, nullptr);
    if (c.outside) {
      EXPECT_EQ(corefile_open(c.name, &f, 1), 0);
      EXPECT_EQ(f.fp, nullptr);
    }
  }
  EXPECT_EQ(read_file("secret.txt"), "outside");
}

// The test would hang if an open blocked on the FIFO, so returning at all is part of what it
// checks.
TEST_F(DirectoryMount, FifosAndDevicesAreRefusedWithoutBlocking) {
  // A FIFO with no other end blocks an ordinary open for reading and for writing alike.
  ASSERT_EQ(::mkfifo(path("res/pipe.ch8").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", root_ / "res/zero.ch8");
  ASSERT_TRUE(mount());
  for (const char *name : {"pipe.ch8", "zero.ch8"})
    for (int mode : {0, 1}) {
      SCOPED_TRACE(std::string(name) + " mode " + std::to_string(mode));
      COREFILE f;
      EXPECT_EQ(corefile_open(name, &f, mode), 0);
      EXPECT_EQ(f.fp, nullptr);
    }
  // Image mounts in mode 0 refuse the FIFO, the device link and a directory alike, printing the
  // same "could not open image" line with the path.
  for (const char *name : {"res/pipe.ch8", "res/zero.ch8", "res"}) {
    SCOPED_TRACE(name);
    const std::string image = path(name);
    std::vector<std::string> lines =
        cftest::printed_lines([&] { EXPECT_EQ(corefile_mountimage(image.c_str(), 0), 0); });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "could not open image: " + image);
  }
  EXPECT_EQ(g_mem_in_use.load(), baseline_);
}

TEST_F(DirectoryMount, WritingCreatesTheLoweredFileAndSaveLoadFollowTheBrowsingDirectory) {
  ASSERT_TRUE(mount());
  COREFILE f;
  // Opening for writing creates "out.bin" under res, lowered from "Out.BIN", empty at first.
  ASSERT_EQ(corefile_open("Out.BIN", &f, 1), 1);
  EXPECT_EQ(corefile_fsize(&f), 0);
  corefile_write("abcdef", 1, 6, &f);
  corefile_seek(&f, 2, 0);
  // Two bytes written as one 2-byte item after seeking to offset 2 overwrite "cd", leaving the
  // position at 2 + 2 = 4.
  corefile_write("XY", 2, 1, &f);
  EXPECT_EQ(corefile_tell(&f), 4);
  corefile_close(&f);
  corefile_close(&f);  // a second close has nothing left to close
  EXPECT_EQ(read_file("res/out.bin"), "abXYef");

  // Save and load resolve names against the browsing directory, so "save.dat" lands in res/games.
  corefile_chdir("games");
  corefile_savebuffer("save.dat", "12345", 5);
  EXPECT_EQ(read_file("res/games/save.dat"), "12345");
  char *loaded = static_cast<char *>(corefile_loadbuffer("pong.ch8"));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(std::string(loaded, 8), "PONGDATA");
  // The loaded buffer belongs to the caller and is released with wrap_free; a missing file gives
  // null.
  wrap_free(loaded);
  EXPECT_EQ(corefile_loadbuffer("absent.ch8"), nullptr);
}

// Closing the image empties both the index and the directory listing, releases their memory, and
// later opens fail.
TEST_F(DirectoryMount, CloseImageReleasesEverythingAndLaterOpensFail) {
  ASSERT_TRUE(mount());
  corefile_readdir("*.ch8");
  corefile_closeimage();
  EXPECT_EQ(corefile_image.numfiles, 0u);
  EXPECT_EQ(corefile_numfiles, 0);
  EXPECT_EQ(g_mem_in_use.load(), baseline_);
  COREFILE f;
  EXPECT_EQ(corefile_open("games/pong.ch8", &f, 0), 0);
}

}  // namespace
