// The directory listing: browsing-directory changes and the listing of one directory (".." and
// subdirectories first, then the files with the pattern's extension, each group in name order),
// for a resource image and for a mounted directory alike.
#include "corefile_fixtures.h"

namespace {

using cftest::CorefileTest;
using cftest::ImageFile;

// One listing entry as display text, name and directory flag, compared as a whole.
struct Shown {
  std::string display;
  std::string name;
  bool isdir;
  bool operator==(const Shown &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Shown &s) {
  return os << "{" << s.display << ", " << s.name << ", " << s.isdir << "}";
}

// Runs readdir and copies corefile_numfiles entries out of corefile_filelist.
std::vector<Shown> listing(const char *pattern) {
  corefile_readdir(pattern);
  std::vector<Shown> out;
  for (int32_t i = 0; i < corefile_numfiles; ++i)
    out.push_back(
        {corefile_filelist[i].display, corefile_filelist[i].name, corefile_filelist[i].isdir != 0});
  return out;
}

// The path always starts and ends with '/'. ".." at the root stays at the root, and "." changes
// nothing. A leading '/' starts from the root, a trailing '/' is not doubled, and a two-level
// relative path is entered in one step.
TEST(CorefileChdir, PathChangesFollowTheBrowsingRules) {
  struct Case {
    std::vector<const char *> steps;
    const char *path;
  } cases[] = {
      {{}, "/"},
      {{"games"}, "/games/"},
      {{"games", "levels"}, "/games/levels/"},
      {{"games", "levels", ".."}, "/games/"},
      {{"games", ".."}, "/"},
      {{".."}, "/"},
      {{"..", ".."}, "/"},
      {{"games", "."}, "/games/"},
      {{"games", "/other"}, "/other/"},
      {{"games", "/other/"}, "/other/"},
      {{"games/levels"}, "/games/levels/"},
  };
  for (const auto &c : cases) {
    // Reset returns the browsing path to "/", so the cases do not build on each other.
    corefile_reset();
    std::string trace;
    for (const char *s : c.steps) {
      trace += std::string(s) + " ";
      corefile_chdir(s);
    }
    SCOPED_TRACE(trace);
    EXPECT_STREQ(corefile_getpath(), c.path);
  }
  corefile_reset();
}

// One 200-character name fits. A second would double the path, so that step is refused and the
// path stays as it was.
TEST(CorefileChdir, TooLongAPathIsNotEntered) {
  corefile_reset();
  const std::string longname(200, 'x');
  corefile_chdir(longname.c_str());
  EXPECT_EQ(std::string(corefile_getpath()), "/" + longname + "/");
  corefile_chdir(longname.c_str());
  EXPECT_EQ(std::string(corefile_getpath()), "/" + longname + "/");
  corefile_reset();
}

// A resource image, a directory mounted whole, and a directory mounted level by level.
enum class Source { Image, Directory, Folder };

class Listing : public CorefileTest, public ::testing::WithParamInterface<Source> {
 protected:
  // Mounts the files as an image (in this order) or as loose files under a directory.
  void mount(const std::vector<ImageFile> &files) {
    // Directory mounts res through mountimage type 2, and Folder through corefile_mountfolder.
    // Both read the same loose files.
    if (GetParam() == Source::Image) {
      write_bytes("tellarix.dat", cftest::build_image(files));
      ASSERT_EQ(corefile_mountimage(path("tellarix.dat").c_str(), 0), 1);
    } else {
      for (const auto &f : files) write_file("res/" + f.name, f.data);
      const int mounted = GetParam() == Source::Directory
                              ? corefile_mountimage(path("res").c_str(), 2)
                              : corefile_mountfolder(path("res").c_str());
      ASSERT_EQ(mounted, 1);
    }
  }
};

// Only the current level is listed: at the root, games appears once as a directory, while sub and
// e.ch8 stay hidden. Directories show in brackets under their bare name. Files show their base
// name but keep their full path from the mount root as name. Below the root, "[..]" comes first.
TEST_P(Listing, RootAndSubdirectoryListTheirOwnLevel) {
  mount({{"b.txt", "b"},
         {"games/d.ch8", "dd"},
         {"a.ch8", "a"},
         {"games/sub/e.ch8", "e"},
         {"games/c.ch8", "ccc"}});
  EXPECT_EQ(listing("*.ch8"),
            (std::vector<Shown>{{"[games]", "games", true}, {"a.ch8", "a.ch8", false}}));
  corefile_chdir("games");
  EXPECT_EQ(listing("*.ch8"), (std::vector<Shown>{{"[..]", "..", true},
                                                  {"[sub]", "sub", true},
                                                  {"c.ch8", "games/c.ch8", false},
                                                  {"d.ch8", "games/d.ch8", false}}));
  // Sizes come from the image directory. c.ch8 has 3 bytes and d.ch8 has 2, and sorting put c
  // first though d was stored first.
  if (GetParam() == Source::Image) {
    EXPECT_EQ(corefile_filelist[2].size, 3);
    EXPECT_EQ(corefile_filelist[3].size, 2);
  }
  corefile_chdir("sub");
  EXPECT_EQ(listing("*.ch8"),
            (std::vector<Shown>{{"[..]", "..", true}, {"e.ch8", "games/sub/e.ch8", false}}));
  corefile_chdir("..");
  corefile_chdir("..");
  EXPECT_EQ(listing("*.txt"),
            (std::vector<Shown>{{"[games]", "games", true}, {"b.txt", "b.txt", false}}));
}

// Extensions match without regard to case and only after a dot, so "ch8" and "notch8" miss *.ch8.
// "*.*" and "*" list every file, ';' joins patterns, and a dot in a directory part of the pattern
// does not become the extension. Entries sort without regard to case.
TEST_P(Listing, ExtensionMatchesInAnyCaseAndDotStarListsEverything) {
  mount({{"PONG.CH8", "P"}, {"tetris.ch8", "T"}, {"Maze.Ch8", "M"}, {"readme.txt", "R"},
         {"ch8", "X"}, {"notch8", "N"}, {"game.8o", "G"}, {"DEMO.8O", "D"}});
  struct Case {
    const char *pattern;
    std::vector<std::string> displays;
  } cases[] = {
      {"*.ch8", {"Maze.Ch8", "PONG.CH8", "tetris.ch8"}},
      {"*.CH8", {"Maze.Ch8", "PONG.CH8", "tetris.ch8"}},
      {"*.TXT", {"readme.txt"}},
      {"*.*", {"ch8", "DEMO.8O", "game.8o", "Maze.Ch8", "notch8", "PONG.CH8", "readme.txt", "tetris.ch8"}},
      {"*", {"ch8", "DEMO.8O", "game.8o", "Maze.Ch8", "notch8", "PONG.CH8", "readme.txt", "tetris.ch8"}},
      {"*.ch8;*.8o", {"DEMO.8O", "game.8o", "Maze.Ch8", "PONG.CH8", "tetris.ch8"}},
      {"*.8o", {"DEMO.8O", "game.8o"}},
      {"*.txt;*.*", {"ch8", "DEMO.8O", "game.8o", "Maze.Ch8", "notch8", "PONG.CH8", "readme.txt", "tetris.ch8"}},
      {"dir.sub/*.txt", {"readme.txt"}},
      {"*.wav", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.pattern);
    std::vector<std::string> displays;
    for (const auto &s : listing(c.pattern)) displays.push_back(s.display);
    EXPECT_EQ(displays, c.displays);
  }
}

// Directories come first, and both groups sort without regard to case. y holds two files but
// appears once.
TEST_P(Listing, EntriesAreSortedByNameWhateverTheStoredOrder) {
  mount({{"zeta.ch8", "z"},
         {"y/1.ch8", "1"},
         {"Beta.ch8", "B"},
         {"X/2.ch8", "2"},
         {"alpha.ch8", "a"},
         {"y/0.ch8", "0"}});
  std::vector<std::string> displays;
  for (const auto &s : listing("*.ch8")) displays.push_back(s.display);
  EXPECT_EQ(displays,
            (std::vector<std::string>{"[X]", "[y]", "alpha.ch8", "Beta.ch8", "zeta.ch8"}));
}

// At the root the listing shows just the one directory. Inside only it holds "[..]" and all three
// files, four entries.
TEST_P(Listing, OneSubdirectoryHoldingEverythingFillsTheListingToCapacity) {
  mount({{"only/a.ch8", "a"}, {"only/b.ch8", "b"}, {"only/c.ch8", "c"}});
  EXPECT_EQ(listing("*.ch8").size(), 1u);
  corefile_chdir("only");
  std::vector<Shown> shown = listing("*.ch8");
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].display, "[..]");
  // Every listed file opens under its listed name; listing again and again leaks nothing.
  for (size_t i = 1; i < shown.size(); ++i) {
    SCOPED_TRACE(shown[i].name);
    EXPECT_TRUE(slurp(shown[i].name.c_str()).first);
  }
  // A second listing gives the same entries, and after closeimage memory use is back at baseline_,
  // so repeated listings keep nothing.
  EXPECT_EQ(listing("*.ch8"), shown);
  corefile_chdir("..");
  listing("*.*");
  corefile_closeimage();
  EXPECT_EQ(g_mem_in_use.load(), baseline_);
}

// Stored capitals stay in the listed name, so the entries are "[..]" then Games/Pong.ch8. Opening
// that name is checked only for the directory sources.
TEST_P(Listing, ListedNamesWithCapitalsOpen) {
  mount({{"Games/Pong.ch8", "PONG"}, {"Tetris.ch8", "TET"}});
  corefile_chdir("Games");
  std::vector<Shown> shown = listing("*.ch8");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].name, "Games/Pong.ch8");
  if (GetParam() != Source::Image) {
    auto [found, data] = slurp(shown[1].name.c_str());
    EXPECT_TRUE(found);
    EXPECT_EQ(data, "PONG");
  }
}

// With nothing mounted the listing is empty, both at the root and after entering a directory.
TEST(CorefileListing, NothingMountedListsNothing) {
  corefile_reset();
  EXPECT_TRUE(listing("*.ch8").empty());
  corefile_chdir("games");
  EXPECT_TRUE(listing("*.ch8").empty());
  corefile_reset();
}

// Names each instantiation after its source.
std::string source_name(const ::testing::TestParamInfo<Source> &info) {
  return info.param == Source::Image ? "Image" : info.param == Source::Directory ? "Directory" : "Folder";
}

// Every Listing test runs for the image and for both directory mounts.
INSTANTIATE_TEST_SUITE_P(EverySource, Listing,
                         ::testing::Values(Source::Image, Source::Directory, Source::Folder),
                         source_name);

}  // namespace
