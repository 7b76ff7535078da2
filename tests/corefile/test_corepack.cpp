// The packer's core: stored names, packing a directory tree, and images that the file layer
// mounts and reads back, stand-alone and appended to a host file.
#include "corefile_fixtures.h"
#include "tools/corepack_image.h"

namespace {

using cftest::CorefileTest;

std::vector<uint8_t> bytes(const std::string &s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Per the cases, stored names are lowered, backslashes become slashes, leading slashes and a
// leading "./" are dropped while an inner "./" stays, and bytes above 0x7F such as 0xC9 pass
// through unchanged.
TEST(CorepackNames, StoredNamesAreLoweredRelativeWithSlashes) {
  struct Case {
    const char *given;
    const char *stored;
  } cases[] = {
      {"Font_Heat.TGA", "font_heat.tga"},
      {"Games\\Sub\\Pong.CH8", "games/sub/pong.ch8"},
      {"/sine.wav", "sine.wav"},
      {"./a/./b", "a/./b"},
      {"//x", "x"},
      {"\xC9t\xC9.bin", "\xC9t\xC9.bin"},
  };
  for (const auto &c : cases) EXPECT_EQ(corepack_storedname(c.given), c.stored) << c.given;
}

// An empty name is refused with some error text; a repeated name is refused with an error that
// names it.
TEST(CorepackBuild, RefusesEmptyAndRepeatedNames) {
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_FALSE(corepack_build({{"a.bin", bytes("1")}, {"", bytes("2")}}, 0, out, error));
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_FALSE(corepack_build({{"a.bin", bytes("1")}, {"a.bin", bytes("2")}}, 0, out, error));
  EXPECT_NE(error.find("a.bin"), std::string::npos);
}

class CorepackRoundTrip : public CorefileTest {};

// Names are stored relative to the added directory and lowered, and the mounted index comes back
// sorted: "empty.bin" before "extra/named.bin" before "fonts/..." and so on.
TEST_F(CorepackRoundTrip, PackedTreeMountsSortedAndReadsBack) {
  write_file("assets/Juliabg.TGA", std::string(300, 'J'));
  write_file("assets/fonts/font_small07.tga", "SMALL");
  write_file("assets/empty.bin", "");
  write_file("assets/sine.wav", "RIFF....WAVE");
  std::vector<CorepackItem> items;
  std::string error;
  ASSERT_TRUE(corepack_adddirectory(path("assets"), items, error)) << error;
  items.push_back({"extra/Named.BIN", bytes("named")});
  std::vector<uint8_t> image;
  ASSERT_TRUE(corepack_build(items, 0, image, error)) << error;
  ASSERT_EQ(corefile_mountmemory(image.data(), image.size()), 1);
  ASSERT_EQ(corefile_image.numfiles, 5u);
  const char *expected[] = {"empty.bin", "extra/named.bin", "fonts/font_small07.tga", "juliabg.tga",
                            "sine.wav"};
  for (uint32_t i = 0; i < 5; ++i) EXPECT_STREQ(corefile_image.names[i], expected[i]);
  // With base 0 the image starts the file, so romsize is the whole image length.
  EXPECT_EQ(corefile_image.romsize, image.size());
  struct Case {
    const char *name;
    std::string data;
  } cases[] = {
      {"JulIABG.tga", std::string(300, 'J')},
      {"fonts/font_small07.tga", "SMALL"},
      {"empty.bin", ""},
      {"sine.wav", "RIFF....WAVE"},
      {"extra/named.bin", "named"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto [found, data] = slurp(c.name);
    EXPECT_TRUE(found);
    EXPECT_EQ(data, c.data);
  }
}

TEST_F(CorepackRoundTrip, AppendedImageMountsFromTheHostFile) {
  std::vector<uint8_t> image;
  std::string error;
  // The base and the trailer are both 4096, the number of filler bytes placed before the image in
  // the host file.
  ASSERT_TRUE(corepack_build({{"tellarix.dat", bytes("inner")}}, 4096, image, error)) << error;
  write_bytes("tellarix", cftest::host_with_image(4096, image, 4096));
  ASSERT_EQ(corefile_mountimage(path("tellarix").c_str(), 1), 1);
  auto [found, data] = slurp("tellarix.dat");
  EXPECT_TRUE(found);
  EXPECT_EQ(data, "inner");
}

// A missing directory fails with an error naming it and adds no items.
TEST_F(CorepackRoundTrip, MissingDirectoryIsReported) {
  std::vector<CorepackItem> items;
  std::string error;
  EXPECT_FALSE(corepack_adddirectory(path("absent"), items, error));
  EXPECT_NE(error.find("absent"), std::string::npos);
  EXPECT_TRUE(items.empty());
}

}  // namespace
