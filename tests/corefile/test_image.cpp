// Image mode: the name hash and lowering, lookups in a mounted resource image, entry sizes, the
// appended form, and the refusal of images whose directory does not fit their file.
#include <cctype>
#include <cstring>

#include "corefile_fixtures.h"

namespace {

using cftest::CorefileTest;
using cftest::ImageFile;

// The hash adds each byte as a signed char. "abc" is 97+98+99=294, 0xE9 counts as 233-256=-23, two
// 0x80 bytes give -128 twice, -256, and the empty name sums to 0.
TEST(CorefileNames, HashSumsSignedBytes) {
  struct Case {
    const char *name;
    int32_t hash;
  } cases[] = {
      {"", 0}, {"abc", 294}, {"\xE9", -23}, {"a\xE9", 97 - 23}, {"\x80\x80", -256},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(corefile_gethash(c.name), c.hash);
  }
}

// The sizeof count includes the terminating zero, so that is copied too. '@', '[', '`' and '{' sit
// just outside A-Z and a-z, and the bytes 0xC9 and 0xE9 stay as they are.
TEST(CorefileNames, DowncaseLowersOnlyAsciiCapitalsAndCopiesExactlyN) {
  const char src[] = "AZaz@[`{\xC9\xE9/Games.CH8";
  char dst[sizeof src + 1];
  // dst has one spare byte filled with '#', so a write past n bytes shows up.
  std::memset(dst, '#', sizeof dst);
  file_downcase(dst, src, static_cast<int>(sizeof src));
  EXPECT_EQ(std::string(dst, sizeof src), std::string("azaz@[`{\xC9\xE9/games.ch8", sizeof src));
  EXPECT_EQ(dst[sizeof src], '#');
}

class ImageMount : public CorefileTest {
 protected:
  // Data sizes 13, 0 (an empty entry in the middle), 5 and 7 (the last one).
  const std::vector<ImageFile> files_ = {
      {"font_heat.tga", "HEATFONTBYTES"},
      {"empty.bin", ""},
      {"games/pong.ch8", "PONG!"},
      {"sine.wav", "RIFFWAV"},
  };
  // Always writes the stand-alone form (type 0) under the same file name, so a second call
  // replaces the mount with new content.
  bool mount(const std::vector<ImageFile> &files) {
    write_bytes("tellarix.dat", cftest::build_image(files));
    return corefile_mountimage(path("tellarix.dat").c_str(), 0) == 1;
  }
  // Lowers each byte through unsigned char, because open stores the hash of the lowered name in
  // f.hash.
  static int32_t lowered_hash(const char *name) {
    std::string low(name);
    for (char &ch : low) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return corefile_gethash(low.c_str());
  }
};

// Only a whole-name match opens. Prefixes, a longer name, a bare base name without its directory,
// a leading slash and the empty name all fail.
TEST_F(ImageMount, LookupMatchesWholeNamesRegardlessOfCase) {
  ASSERT_TRUE(mount(files_));
  EXPECT_EQ(corefile_mounttype, 0);
  struct Case {
    const char *name;
    int index;  // -1: not found
  } cases[] = {
      {"font_heat.tga", 0},
      {"FONT_HEAT.TGA", 0},
      {"Games/Pong.CH8", 2},
      {"sine.wav", 3},
      {"empty.bin", 1},
      {"font", -1},
      {"font_heat.tg", -1},
      {"font_heat.tgaa", -1},
      {"pong.ch8", -1},
      {"/sine.wav", -1},
      {"", -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    COREFILE f;
    int ok = corefile_open(c.name, &f, 0);
    EXPECT_EQ(ok, c.index >= 0 ? 1 : 0);
    // The hash is checked for failed lookups too, so open computes it before searching.
    EXPECT_EQ(f.hash, lowered_hash(c.name));
    if (ok) {
      EXPECT_EQ(f.index, c.index);
      EXPECT_EQ(f.fp, nullptr);
      // pos starts at the entry's offset within the image, while tell counts from the entry's
      // start; the write test sees 0 right after open.
      EXPECT_EQ(f.pos, static_cast<int32_t>(corefile_image.offsets[c.index]));
      EXPECT_EQ(corefile_fsize(&f), static_cast<int>(files_[c.index].data.size()));
    }
  }
}

// Each size is the next entry's offset minus this one, so empty.bin comes out 0, and the last
// entry runs to romsize.
TEST_F(ImageMount, SizesComeFromTheNextOffsetOrTheImageEnd) {
  ASSERT_TRUE(mount(files_));
  ASSERT_EQ(corefile_image.numfiles, 4u);
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(files_[i].name);
    auto [found, data] = slurp(files_[i].name.c_str());
    EXPECT_TRUE(found);
    EXPECT_EQ(data, files_[i].data);
  }
  // sine.wav is last, so romsize minus its offset is its 7 bytes.
  EXPECT_EQ(static_cast<int64_t>(corefile_image.romsize) - corefile_image.offsets[3], 7);
}

// With two equal names the lookup returns the earlier entry.
TEST_F(ImageMount, FirstOfTwoEqualNamesWins) {
  ASSERT_TRUE(mount({{"a.bin", "first"}, {"a.bin", "second!"}}));
  auto [found, data] = slurp("A.BIN");
  EXPECT_TRUE(found);
  EXPECT_EQ(data, "first");
}

// pong.ch8 holds 5 bytes, so end-of-file reads 0 at positions 0-4 and 1 at positions 5 and 6.
TEST_F(ImageMount, EndOfFileTurnsOnExactlyAtTheEntrySize) {
  ASSERT_TRUE(mount(files_));
  COREFILE f;
  ASSERT_EQ(corefile_open("games/pong.ch8", &f, 0), 1);
  for (int at = 0; at <= 6; ++at) {
    corefile_seek(&f, at, 0);
    EXPECT_EQ(corefile_feof(&f), at >= 5 ? 1 : 0) << "at " << at;
  }
  corefile_seek(&f, -1, 0);  // before the entry, compared unsigned: past the end
  EXPECT_EQ(corefile_feof(&f), 1);
  ASSERT_EQ(corefile_open("empty.bin", &f, 0), 1);
  EXPECT_EQ(corefile_feof(&f), 1);
}

// The entries lie in files_ order, so a read past pong.ch8's 5 bytes continues into sine.wav: 8
// bytes give "PONG!" plus "RIF".
TEST_F(ImageMount, ImagesAreReadOnlyAndReadsRunOnIntoTheFollowingData) {
  ASSERT_TRUE(mount(files_));
  COREFILE f;
  ASSERT_EQ(corefile_open("games/pong.ch8", &f, 1), 1);  // mode 1 still opens for reading
  // The write is ignored, and the position stays at 0.
  corefile_write("xxxxx", 1, 5, &f);
  EXPECT_EQ(corefile_tell(&f), 0);
  char buf[9] = {};
  corefile_read(buf, 1, 8, &f);
  EXPECT_EQ(std::string(buf, 8), "PONG!RIF");
  corefile_close(&f);
  EXPECT_EQ(f.pos, 0);
  EXPECT_EQ(f.size, 5);  // close keeps size and hash
  auto [found, data] = slurp("games/pong.ch8");
  EXPECT_EQ(data, "PONG!");
  corefile_savebuffer("new.bin", "abc", 3);  // nothing can be written into an image
  EXPECT_EQ(read_file("new.bin"), "");
}

// loadbuffer resolves names against the browsing directory. After entering games, "pong.ch8" finds
// games/pong.ch8 and the root's sine.wav is no longer found. The buffers are released with
// wrap_free.
TEST_F(ImageMount, LoadBufferReadsFromTheBrowsingDirectory) {
  ASSERT_TRUE(mount(files_));
  char *root = static_cast<char *>(corefile_loadbuffer("sine.wav"));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(std::string(root, 7), "RIFFWAV");
  wrap_free(root);
  corefile_chdir("games");
  char *pong = static_cast<char *>(corefile_loadbuffer("pong.ch8"));
  ASSERT_NE(pong, nullptr);
  EXPECT_EQ(std::string(pong, 5), "PONG!");
  wrap_free(pong);
  EXPECT_EQ(corefile_loadbuffer("sine.wav"), nullptr);
}

TEST_F(ImageMount, AppendedImageIsFoundThroughTheHostFilesLastWord) {
  write_bytes("host.exe", cftest::host_with_image(1000, cftest::build_image(files_, 1000), 1000));
  ASSERT_EQ(corefile_mountimage(path("host.exe").c_str(), 1), 1);
  // The header takes 12 bytes, and each entry takes 12 fixed bytes plus its name (13, 9, 14 and
  // 8). The first data therefore starts at 1000+12+48+44=1104 in the host file.
  EXPECT_EQ(corefile_image.offsets[0], 1000u + 12 + 4 * 12 + 13 + 9 + 14 + 8);
  auto [found, data] = slurp("sine.wav");
  EXPECT_TRUE(found);
  EXPECT_EQ(data, "RIFFWAV");
  // The same image mounted stand-alone is not where the host file's positions say.
  write_bytes("plain.dat", cftest::build_image(files_, 1000));
  EXPECT_EQ(corefile_mountimage(path("plain.dat").c_str(), 0), 0);
}

// Listing first creates a file list, so the remount must free that too. After reset, memory use
// returns to baseline_.
TEST_F(ImageMount, NewMountReplacesTheOldOneAndReleasesIt) {
  ASSERT_TRUE(mount(files_));
  corefile_readdir("*.*");
  ASSERT_TRUE(mount({{"other.bin", "O"}}));
  COREFILE f;
  EXPECT_EQ(corefile_open("sine.wav", &f, 0), 0);
  EXPECT_EQ(corefile_open("other.bin", &f, 0), 1);
  corefile_reset();
  EXPECT_EQ(g_mem_in_use.load(), baseline_);
}

// A missing path prints two lines, the second naming the path. Mount type 3 is refused, and so is
// a directory mounted as a stand-alone image. None of these leave a mount or memory behind.
TEST_F(ImageMount, MissingFileOrTypeFailsWithoutTouchingAnything) {
  const std::string missing = path("absent.dat");
  std::vector<std::string> lines =
      cftest::printed_lines([&] { EXPECT_EQ(corefile_mountimage(missing.c_str(), 0), 0); });
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "could not open image: " + missing);
  EXPECT_EQ(corefile_mountimage(path("res").c_str(), 3), 0);
  std::filesystem::create_directories(root_ / "dir.dat");
  EXPECT_EQ(corefile_mountimage(path("dir.dat").c_str(), 0), 0);
  COREFILE f;
  EXPECT_EQ(corefile_open("anything", &f, 0), 0);
  EXPECT_EQ(g_mem_in_use.load(), baseline_);
}

// ---- refusals ----

struct Hostile {
  const char *what;
  std::vector<uint8_t> bytes;
  bool message;  // a line naming the path after "Loading resource image"
};

// Each case copies a valid two-entry image and breaks one field. The magic sits at 0, the entry
// count at 4 and romsize at 8; a's data is 46-49 and b's is 50-51, 52 bytes in all.
std::vector<Hostile> hostile_images() {
  using cftest::set32;
  const std::vector<ImageFile> two = {{"a.bin", "AAAA"}, {"b.bin", "BB"}};
  const std::vector<uint8_t> good = cftest::build_image(two);
  // Directory layout of `good`: header 12, entry a at 12 (namelen, hash, name, offset at 25),
  // entry b at 29 (offset at 42), data at 46.
  std::vector<Hostile> cases;
  // Copies good and overwrites the 32-bit value at byte position at. By default the refusal is
  // expected to print a message.
  auto with = [&](const char *what, size_t at, uint32_t value, bool message = true) {
    std::vector<uint8_t> b = good;
    set32(b, at, value);
    cases.push_back({what, b, message});
  };
  // A wrong magic or an empty file is refused with no line beyond the two opening ones.
  cases.push_back({"bad magic", {'C', 'O', 'R', 'F', 0, 0, 0, 0, 12, 0, 0, 0}, false});
  cases.push_back({"empty file", {}, false});
  cases.push_back({"magic only", {'C', 'O', 'R', 'E'}, true});
  cases.push_back({"header cut short", {'C', 'O', 'R', 'E', 1, 0, 0, 0, 12}, true});
  with("entry count beyond the file", 4, 0xFFFFFFFFu);
  with("one entry too many", 4, 3);
  with("name length beyond the file", 12, 0x7FFFFFF0u);
  // A name length of 19 instead of 5 makes a.bin's name, starting at 20, cover its own offset
  // field at 25.
  with("name length eats the offset", 12, 5 + 14);
  // 20 lies inside the 46-byte directory.
  with("offset inside the directory", 25, 20);
  // 45 is below a's offset of 46.
  with("offsets descending", 42, 45);
  with("offset beyond the file", 42, 1000);
  with("romsize beyond the file", 8, 1000);
  // 47 is below b's offset of 50.
  with("romsize before the last entry", 8, 47);
  // 40 bytes stop inside entry b, before its offset at 42.
  std::vector<uint8_t> cut(good.begin(), good.begin() + 40);
  cases.push_back({"directory cut off", cut, true});
  return cases;
}

// Each case starts from a reset so an earlier mount cannot hide a refusal. After the refusal there
// must be no entries, no data, no file list and no extra memory.
TEST_F(ImageMount, BrokenImagesAreRefusedWholeWithOneLine) {
  for (const Hostile &h : hostile_images()) {
    SCOPED_TRACE(h.what);
    corefile_reset();
    write_bytes("bad.dat", h.bytes);
    const std::string p = path("bad.dat");
    std::vector<std::string> lines =
        cftest::printed_lines([&] { EXPECT_EQ(corefile_mountimage(p.c_str(), 0), 0); });
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "Loading resource image: " + p);
    EXPECT_EQ(lines[1], "loading from file");
    const std::string &last = lines.back();
    if (h.message) {
      EXPECT_NE(last.find(p), std::string::npos) << last;
      EXPECT_NE(last.find("invalid resource image"), std::string::npos) << last;
    } else {
      EXPECT_EQ(lines.size(), 2u);
    }
    EXPECT_EQ(corefile_image.numfiles, 0u);
    EXPECT_EQ(corefile_image.data, nullptr);
    EXPECT_EQ(corefile_filelist, nullptr);
    COREFILE f;
    EXPECT_EQ(corefile_open("a.bin", &f, 0), 0);
    EXPECT_EQ(g_mem_in_use.load(), baseline_);
    // The same bytes from memory are refused alike.
    EXPECT_EQ(corefile_mountmemory(h.bytes.data(), h.bytes.size()), 0);
    EXPECT_EQ(corefile_image.numfiles, 0u);
    EXPECT_EQ(g_mem_in_use.load(), baseline_);
  }
}

// {1,2} is shorter than the trailing 32-bit word, and 0xFFFF lies past an 8-byte file. 4 points at
// the word itself, and an image whose positions count from 0 does not match its place 8 bytes into
// the host.
TEST_F(ImageMount, BrokenAppendedImagesAreRefused) {
  const std::vector<uint8_t> image = cftest::build_image({{"a.bin", "AAAA"}}, 8);
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"shorter than the trailer", {1, 2}},
      {"trailer points past the end", {0, 0, 0, 0, 0xFF, 0xFF, 0, 0}},
      {"trailer points at itself", {0, 0, 0, 0, 4, 0, 0, 0}},
      {"positions count from the image",
       cftest::host_with_image(8, cftest::build_image({{"a.bin", "AAAA"}}, 0), 8)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes("host.exe", c.bytes);
    EXPECT_EQ(corefile_mountimage(path("host.exe").c_str(), 1), 0);
    EXPECT_EQ(corefile_image.numfiles, 0u);
    EXPECT_EQ(g_mem_in_use.load(), baseline_);
  }
  // The same layout with positions counting from 8 mounts.
  write_bytes("host.exe", cftest::host_with_image(8, image, 8));
  EXPECT_EQ(corefile_mountimage(path("host.exe").c_str(), 1), 1);
}

}  // namespace
