// The stream calls on a handle (read, seek, tell, gets, eof, rewind, close), run against every
// kind of mounted source holding the same files: a stand-alone image, an image appended to a
// host file, an image in memory and a directory of loose files.
#include <cstring>

#include "corefile_fixtures.h"

namespace {

using cftest::CorefileTest;
using cftest::ImageFile;

// 22 bytes: "line one\n" spans 0-8, "line two\n" 9-17 and "last" 18-21. The positions in the tests
// below count on this layout.
const std::string kNotes = "line one\nline two\nlast";
const std::string kAfter = "AFTERBYTES";

// The order must match the names table in source_name, which indexes that table by the enum's
// integer value.
enum class Source { ImageFile, Appended, Memory, Directory };

class HandleCalls : public CorefileTest, public ::testing::WithParamInterface<Source> {
 protected:
  // The last argument of corefile_mountimage picks the source kind: 0 for a stand-alone image, 1
  // for an image appended to a host file, 2 for a directory of loose files.
  void SetUp() override {
    CorefileTest::SetUp();
    // notes.txt comes first, so in image mode zafter.bin's bytes follow it. The gets test depends
    // on this.
    const std::vector<ImageFile> files = {{"notes.txt", kNotes}, {"zafter.bin", kAfter}};
    switch (GetParam()) {
      case Source::ImageFile:
        write_bytes("tellarix.dat", cftest::build_image(files));
        ASSERT_EQ(corefile_mountimage(path("tellarix.dat").c_str(), 0), 1);
        break;
      case Source::Appended: {
        // The image is built with its positions shifted by 1000, so they count from the host
        // file's start rather than from the image's.
        write_bytes("host.exe",
                    cftest::host_with_image(1000, cftest::build_image(files, 1000), 1000));
        ASSERT_EQ(corefile_mountimage(path("host.exe").c_str(), 1), 1);
        break;
      }
      case Source::Memory: {
        std::vector<uint8_t> image = cftest::build_image(files);
        ASSERT_EQ(corefile_mountmemory(image.data(), image.size()), 1);
        break;
      }
      case Source::Directory:
        write_file("res/notes.txt", kNotes);
        write_file("res/zafter.bin", kAfter);
        ASSERT_EQ(corefile_mountimage(path("res").c_str(), 2), 1);
        break;
    }
  }
  // With a directory source, gets stops at the real end of the file, which the gets test checks
  // exactly.
  bool image_mode() const { return GetParam() != Source::Directory; }
};

// Lookup ignores case but needs the whole name, so "notes" alone does not open notes.txt.
TEST_P(HandleCalls, OpenReadsTheWholeFileAndReportsItsSize) {
  auto [found, data] = slurp("NOTES.TXT");
  EXPECT_TRUE(found);
  EXPECT_EQ(data, kNotes);
  auto [found2, data2] = slurp("zafter.bin");
  EXPECT_TRUE(found2);
  EXPECT_EQ(data2, kAfter);
  COREFILE f;
  EXPECT_EQ(corefile_open("notes", &f, 0), 0);
}

// Whence uses fseek's 0/1/2 numbering, but 2 is ignored. Trace: seek to 10, then 10-3=7; reading
// two items of two bytes moves 4 to 11 and returns "e\nli".
TEST_P(HandleCalls, SeekTellAndReadMoveTogether) {
  COREFILE f;
  ASSERT_EQ(corefile_open("notes.txt", &f, 0), 1);
  corefile_seek(&f, 10, 0);
  EXPECT_EQ(corefile_tell(&f), 10);
  corefile_seek(&f, 5, 2);  // counting from the end is not supported: nothing moves
  EXPECT_EQ(corefile_tell(&f), 10);
  corefile_seek(&f, -3, 1);
  EXPECT_EQ(corefile_tell(&f), 7);
  char buf[8] = {};
  corefile_read(buf, 2, 2, &f);
  EXPECT_EQ(std::string(buf, 4), kNotes.substr(7, 4));
  EXPECT_EQ(corefile_tell(&f), 11);
  // Two handles interleave: every read positions the stream for its own handle.
  COREFILE g;
  ASSERT_EQ(corefile_open("zafter.bin", &g, 0), 1);
  // g's read must not disturb f, so f's next three bytes are still 11-13, "ne ".
  corefile_read(buf, 1, 5, &g);
  corefile_read(buf + 5, 1, 3, &f);
  EXPECT_EQ(std::string(buf, 5), kAfter.substr(0, 5));
  EXPECT_EQ(std::string(buf + 5, 3), kNotes.substr(11, 3));
  corefile_close(&g);
  corefile_rewind(&f);
  EXPECT_EQ(corefile_tell(&f), 0);
  corefile_read(buf, 1, 4, &f);
  EXPECT_EQ(std::string(buf, 4), kNotes.substr(0, 4));
  corefile_close(&f);
}

// Trace: the first call stops after the newline, at 9. A size of 5 returns four bytes and ends at
// 13. The rest of the line reaches 18.
TEST_P(HandleCalls, GetsReadsLineByLineUntilTheEnd) {
  COREFILE f;
  ASSERT_EQ(corefile_open("notes.txt", &f, 0), 1);
  char line[64];
  corefile_gets(line, sizeof line, &f);
  EXPECT_STREQ(line, "line one\n");
  EXPECT_EQ(corefile_tell(&f), 9);
  EXPECT_EQ(corefile_feof(&f), 0);
  corefile_gets(line, 5, &f);  // at most n - 1 characters
  EXPECT_STREQ(line, "line");
  EXPECT_EQ(corefile_tell(&f), 13);
  corefile_gets(line, sizeof line, &f);
  EXPECT_STREQ(line, " two\n");
  corefile_gets(line, sizeof line, &f);
  // In image mode the last line has no newline to stop it and may run on into zafter.bin's bytes,
  // so only its first four bytes are compared.
  EXPECT_EQ(std::string(line).substr(0, 4), "last");
  if (!image_mode()) {
    EXPECT_STREQ(line, "last");
  }
  EXPECT_NE(corefile_feof(&f), 0);
  corefile_close(&f);
}

// Seeks to 20, and reading 2 gives "st" and reaches 22, the end. A further 4-byte read still moves
// to 26 though nothing was left, and it sets end-of-file, which rewind clears.
TEST_P(HandleCalls, ReadingPastTheEndAdvancesByTheRequestAndSetsEndOfFile) {
  COREFILE f;
  ASSERT_EQ(corefile_open("notes.txt", &f, 0), 1);
  corefile_seek(&f, static_cast<int>(kNotes.size()) - 2, 0);
  char buf[16] = {};
  corefile_read(buf, 1, 2, &f);
  EXPECT_EQ(std::string(buf, 2), "st");
  corefile_read(buf, 1, 4, &f);
  EXPECT_EQ(corefile_tell(&f), static_cast<int>(kNotes.size()) + 4);
  EXPECT_NE(corefile_feof(&f), 0);
  corefile_rewind(&f);
  EXPECT_EQ(corefile_feof(&f), 0);
  corefile_close(&f);
}

std::string source_name(const ::testing::TestParamInfo<Source> &info) {
  // Indexed by the enum value, so the names must follow Source's order.
  static const char *const names[] = {"ImageFile", "Appended", "Memory", "Directory"};
  return names[static_cast<int>(info.param)];
}

// Every HandleCalls test runs once per source, named by source_name.
INSTANTIATE_TEST_SUITE_P(AllSources, HandleCalls,
                         ::testing::Values(Source::ImageFile, Source::Appended, Source::Memory,
                                           Source::Directory),
                         source_name);

}  // namespace
