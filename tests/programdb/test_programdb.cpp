// The program database: SHA-1 against published vectors, lookups of real programs by the hash
// of their files, and the vocabulary every table row must keep to.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "programdb/programdb.h"

namespace {

const std::filesystem::path kRoms = TELLARIX_ROMS_DIR;

std::string sha1hex_of(const std::string &bytes) {
  uint8_t sha[20];
  programdb_sha1(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), sha);
  char hex[41];
  programdb_sha1hex(sha, hex);
  return hex;
}

std::vector<std::string> split(const std::string &text, char sep) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, sep)) parts.push_back(part);
  return parts;
}

TEST(ProgramDbSha1, KnownVectors) {
  const struct {
    std::string input;
    const char *sha1;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      // Longer than one 64-byte block and not a multiple of it.
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto &c : cases) EXPECT_EQ(sha1hex_of(c.input), c.sha1) << c.input.size() << " bytes";
}

TEST(ProgramDbSha1, NullDataWithZeroSizeIsTheEmptyHash) {
  uint8_t sha[20];
  programdb_sha1(nullptr, 0, sha);
  char hex[41];
  programdb_sha1hex(sha, hex);
  EXPECT_STREQ(hex, "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

// Programs of the shared archive, checked by hand against the archive's programs.json (speed,
// title) and the database's platform list (the first one we support).
TEST(ProgramDbLookup, ArchiveProgramsByFileHash) {
  const struct {
    const char *file;
    const char *title;
    const char *platform;
    uint16_t tickrate;
    uint16_t rotation;
    uint8_t numcolors;
  } cases[] = {
      {"archive/1dcell.ch8", "1D Cellular Automata", "modern", 1000, 0, 2},
      {"archive/tank.ch8", "Tank!", "modern", 200, 0, 0},
      {"archive/octopeg.ch8", "Octopeg", "schipmodern", 200, 0, 2},
      {"archive/snake.ch8", "Snake", "schipmodern", 15, 0, 2},
      {"archive/sub8.ch8", "Sub-Terr8nia", "xochip", 60, 270, 4},
      {"archive/eaty.ch8", "Eaty The Alien", "xochip", 200, 0, 4},
      {"archive-xo/redOctober.ch8", "Red October V", "xochip", 10000, 0, 4},
      {"archive-xo/superneatboy.ch8", "Super NeatBoy", "xochip", 1000, 0, 4},
  };
  int found = 0;
  for (const auto &c : cases) {
    std::ifstream in(kRoms / c.file, std::ios::binary);
    if (!in) continue;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uint8_t sha[20];
    programdb_sha1(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), sha);
    const ProgramDbEntry *e = programdb_find(sha);
    ASSERT_NE(e, nullptr) << c.file;
    EXPECT_EQ(std::memcmp(e->sha1, sha, 20), 0) << c.file;
    EXPECT_STREQ(e->title, c.title) << c.file;
    EXPECT_STREQ(e->platform, c.platform) << c.file;
    EXPECT_EQ(e->tickrate, c.tickrate) << c.file;
    EXPECT_EQ(e->rotation, c.rotation) << c.file;
    EXPECT_EQ(e->numcolors, c.numcolors) << c.file;
    char hex[41];
    programdb_sha1hex(sha, hex);
    EXPECT_EQ(programdb_findhex(hex), e) << c.file;
    found++;
  }
  if (found == 0) GTEST_SKIP() << "no archive programs under " << kRoms;
}

// The archive's own options speak over the database's: Super NeatBoy's author clips sprites
// (the database agrees for XO-CHIP), snake was written with every quirk off, which differs
// from SuperChip in shift, load/store, jump and wrap.
TEST(ProgramDbLookup, QuirksColoursAndKeysOfKnownPrograms) {
  const ProgramDbEntry *neatboy = programdb_findhex("440c5fbe9f5f840e76c308738fb0d37772d66674");
  ASSERT_NE(neatboy, nullptr);
  EXPECT_STREQ(neatboy->quirks, "wrap=off");
  const uint32_t colors[4] = {0x100010, 0xE6E6FA, 0xFF1493, 0xFF1493};  // lavender, deeppink
  for (int i = 0; i < 4; i++) EXPECT_EQ(neatboy->colors[i], colors[i]) << i;
  EXPECT_EQ(neatboy->buzzcolor, 0x000000u);

  const ProgramDbEntry *snake = programdb_findhex("06A6692C92EB8077329B6D4E59D55479D60574A8");
  ASSERT_NE(snake, nullptr);
  EXPECT_STREQ(snake->quirks, "shift=off,loadstore=off,jump=off,wrap=on");
  EXPECT_STREQ(snake->keys, "up=5,down=8,left=7,right=9");
  EXPECT_STREQ(snake->authors, "TimoTriisa");

  // The test suite's quirks program: every platform listed, the original VIP first.
  const ProgramDbEntry *quirks = programdb_findhex("e2149cb836131a142ca7e2dc2f2283381ae5faaa");
  ASSERT_NE(quirks, nullptr);
  EXPECT_STREQ(quirks->platform, "chip8");
  EXPECT_STREQ(quirks->quirks, "");
  EXPECT_EQ(quirks->tickrate, 0);
  EXPECT_EQ(quirks->numcolors, 0);
  EXPECT_EQ(quirks->buzzcolor, PROGRAMDB_NOCOLOR);
}

TEST(ProgramDbLookup, UnknownAndMalformedHashesFindNothing) {
  const char *cases[] = {
      "0000000000000000000000000000000000000000",
      "ffffffffffffffffffffffffffffffffffffffff",
      "da39a3ee5e6b4b0d3255bfef95601890afd80709",   // the empty file
      "440c5fbe9f5f840e76c308738fb0d37772d6667",    // one digit short
      "440c5fbe9f5f840e76c308738fb0d37772d666744",  // one digit long
      "440c5fbe9f5f840e76c308738fb0d37772d6667g",   // not hex
      " 440c5fbe9f5f840e76c308738fb0d37772d6667",
      "",
  };
  for (const char *hex : cases) EXPECT_EQ(programdb_findhex(hex), nullptr) << '"' << hex << '"';
  EXPECT_EQ(programdb_findhex(nullptr), nullptr);
  const uint8_t zero[20] = {};
  EXPECT_EQ(programdb_find(zero), nullptr);
}

// Every row can be found by its own hash (the table is sorted and has no duplicates), and its
// names come from the fixed vocabularies.
TEST(ProgramDbTable, EveryRowIsFoundAndKeepsToTheVocabulary) {
  const std::set<std::string> platforms = {"chip8",   "hybridvip",   "modern", "chip48",
                                           "schip10", "schipmodern", "xochip"};
  const std::set<std::string> quirks = {"shift", "incrementx", "loadstore", "jump",
                                        "vblank", "logic",     "wrap"};
  const std::set<std::string> keynames = {"up", "down", "left", "right",
                                          "a",  "b",    "player2up", "player2down"};
  ASSERT_GT(programdb_count(), 500u);
  EXPECT_EQ(programdb_entry(programdb_count()), nullptr);
  for (size_t i = 0; i < programdb_count(); i++) {
    const ProgramDbEntry *e = programdb_entry(i);
    char hex[41];
    programdb_sha1hex(e->sha1, hex);
    SCOPED_TRACE(hex);
    if (i > 0) {
      EXPECT_LT(std::memcmp(programdb_entry(i - 1)->sha1, e->sha1, 20), 0);
    }
    EXPECT_EQ(programdb_find(e->sha1), e);
    EXPECT_EQ(platforms.count(e->platform), 1u) << e->platform;
    std::set<std::string> seen;
    for (const std::string &item : split(e->quirks, ',')) {
      const size_t eq = item.find('=');
      ASSERT_NE(eq, std::string::npos) << item;
      EXPECT_EQ(quirks.count(item.substr(0, eq)), 1u) << item;
      EXPECT_TRUE(seen.insert(item.substr(0, eq)).second) << "twice: " << item;
      const std::string value = item.substr(eq + 1);
      EXPECT_TRUE(value == "on" || value == "off") << item;
    }
    for (const std::string &item : split(e->keys, ',')) {
      const size_t eq = item.find('=');
      ASSERT_NE(eq, std::string::npos) << item;
      EXPECT_EQ(keynames.count(item.substr(0, eq)), 1u) << item;
      EXPECT_EQ(item.size(), eq + 2) << item;
      EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(item[eq + 1]))) << item;
    }
    EXPECT_TRUE(e->numcolors == 0 || e->numcolors == 2 || e->numcolors == 4);
    for (int c = 0; c < 4; c++) {
      EXPECT_LE(e->colors[c], 0xFFFFFFu);
      if (c >= e->numcolors) {
        EXPECT_EQ(e->colors[c], 0u);
      }
    }
    for (uint32_t sound : {e->buzzcolor, e->silencecolor})
      EXPECT_TRUE(sound <= 0xFFFFFFu || sound == PROGRAMDB_NOCOLOR);
    EXPECT_TRUE(e->rotation == 0 || e->rotation == 90 || e->rotation == 180 || e->rotation == 270);
    EXPECT_NE(e->title[0], '\0');
  }
}

}  // namespace
