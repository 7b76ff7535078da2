// Machine state and reset, colour schemes, program loading through the file layer, the checksum
// and the key layout it selects.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "chip8_testutil.h"
#include "corefile/corefile.h"

using namespace chip8test;

namespace {

// ----- Reset -----------------------------------------------------------------------------------

TEST_F(Chip8Test, ResetGivesTheStartingState) {
  // Disturb everything reset is responsible for.
  load({0x00FF, 0x0011, 0x0304, 0x0405, 0x0580, 0x0803, 0x0907, 0x2300});
  // Set after the program is loaded, so the later check shows that reset keeps the program size
  // rather than clearing it.
  chip8.chip_romsize = 500;
  // Runs all eight words: 00FF enters the extended mode, 0011 turns tellarix on, 0304 and 0405 set
  // the sprite width and height, 0580 sets the alpha, 0803 the blend mode and 0907 the collision
  // colour, and 2300 calls, leaving a stack entry for reset to clear.
  step(8);
  chip8.chip_iregister = 77;
  chip8.chip_delaytimer = chip8.chip_soundtimer = 9;
  for (uint8_t &v : chip8.chip_vreg) v = 0xEE;
  chip8.chip_keys[3] = 1;
  chip8.chip_keypressed = 4;
  chip8.chip_charset = 1;
  chip8.chip_exit = 1;
  chip8.chip_randomcount = 12;
  chip8.chip_currenttick = 33;
  // The tellarix picture and palette are set here because reset clears them, while leaving
  // tellarix mode with 0010 keeps both.
  chip8.tellarixbuffer[999] = 5;
  chip8.tellarixpal[200] = 0x123456;
  std::memset(chip8.chip_screen, 0xFF, sizeof chip8.chip_screen);
  chip8.chiptime = 1234;
  chip8.chip_rom[0] = 0x42;
  chip8_memwrite(0x500, 0x99);
  // 0x1979 selects row 0 of the key table, and reset must leave that row selected.
  chip8_setkeymapping(0x1979);
  chip8settings.chip_emulationmode = 1;
  chip8settings.chip_colorscheme = 3;
  chip8settings.chip_debugmode = 1;

  chip8_resetcpu();
  EXPECT_EQ(chip8.chip_programcounter, 0);
  EXPECT_EQ(chip8.chip_currentstack, 0);
  EXPECT_EQ(chip8.chip_iregister, 0);
  EXPECT_EQ(chip8.chip_delaytimer, 0);
  EXPECT_EQ(chip8.chip_soundtimer, 0);
  for (uint8_t b : chip8.chip_stack) EXPECT_EQ(b, 0);
  for (uint8_t b : chip8.chip_screen) ASSERT_EQ(b, 0);
  for (uint8_t v : chip8.chip_vreg) EXPECT_EQ(v, 0);
  for (uint8_t k : chip8.chip_keys) EXPECT_EQ(k, 0);
  EXPECT_EQ(chip8.chip_keypressed, 0);
  EXPECT_EQ(chip8.chip_extendedmode, 0);
  EXPECT_EQ(chip8.chip_screenwidth, 64);
  EXPECT_EQ(chip8.chip_screenheight, 32);
  EXPECT_EQ(chip8.chip_charset, 0);
  EXPECT_EQ(chip8.chip_exit, 0);
  EXPECT_EQ(chip8.chip_randomcount, 0);
  EXPECT_EQ(chip8.chip_currenttick, 0);
  // The count is 50 even with a 500-byte program, so reset does not take the tick count from the
  // program size the way leaving tellarix mode does.
  EXPECT_EQ(chip8.chip_ticksperframe, 50);
  for (uint8_t p : chip8.tellarixbuffer) ASSERT_EQ(p, 0);
  for (uint32_t c : chip8.tellarixpal) ASSERT_EQ(c, 0u);
  EXPECT_EQ(chip8.tellarix_sprw, 0);
  EXPECT_EQ(chip8.tellarix_sprh, 0);
  EXPECT_EQ(chip8.tellarix_alpha, 255);
  EXPECT_EQ(chip8.tellarix_blendmode, 0);
  EXPECT_EQ(chip8.tellarix_collisioncolor, 255);
  EXPECT_EQ(chip8.tellarix_enabled, 0);
  // The bitmap returns to 64 by 32 even though 00FF had switched the machine to 128 by 64 pixels.
  EXPECT_EQ(chip8.chip8bitmap.width, 64);
  EXPECT_EQ(chip8.chip8bitmap.height, 32);

  // Left alone: program memory, the program copy and size, the key layout, the timer clock and
  // the settings.
  EXPECT_EQ(chip8.chip_memory[0x500], 0x99);
  EXPECT_EQ(chip8.chip_rom[0], 0x42);
  EXPECT_EQ(chip8.chip_romsize, 500);
  EXPECT_EQ(chip8keys.keymap, chip_keyremap[0]);
  EXPECT_EQ(chip8.chiptime, 1234u);
  EXPECT_EQ(chip8settings.chip_emulationmode, 1);
  EXPECT_EQ(chip8settings.chip_colorscheme, 3);
  EXPECT_EQ(chip8settings.chip_debugmode, 1);
}

TEST_F(Chip8Test, FirstResetCreatesBitmapsAndStreamOnce) {
  ASSERT_NE(chip8.chip8bitmap.data, nullptr);
  // Room for the extended 128 by 64 resolution at four bytes a pixel, which is 32,768 bytes.
  EXPECT_GE(chip8.chip8bitmap.size, 128 * 64 * 4);
  // The tellarix picture's bitmap waits for the first tellarix composition.
  EXPECT_EQ(chip8.tellarixbitmap.data, nullptr);
  const Sound &s = chip8.tellarixsound;
  ASSERT_NE(s.data, nullptr);
  EXPECT_EQ(s.length, 0u);
  EXPECT_EQ(s.size, 0u);
  EXPECT_EQ(s.playing, 0);
  // A step of 256 advances one sample per output frame; the 22050 Hz sample in the tellarix tests
  // gets 128, half of that.
  EXPECT_EQ(s.step, 256u);
  EXPECT_EQ(s.loop, 0u);
  EXPECT_EQ(s.bits, 8);
  EXPECT_EQ(s.channels, 1);

  // Later resets keep them and clear the monochrome bitmap.
  void *bitmap = chip8.chip8bitmap.data, *stream = chip8.tellarixsound.data;
  // Marks one bitmap pixel so the check after reset can see that the monochrome bitmap was cleared
  // in place.
  static_cast<uint32_t *>(bitmap)[10] = 0xFFFFFF;
  ::testing::internal::CaptureStdout();
  chip8_resetcpu();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "");  // nothing new created, nothing logged
  EXPECT_EQ(chip8.chip8bitmap.data, bitmap);
  EXPECT_EQ(chip8.tellarixsound.data, stream);
  EXPECT_EQ(static_cast<uint32_t *>(bitmap)[10], 0u);
}

TEST_F(Chip8Test, StartUpValuesAndColourSchemes) {
  // Unlike chip8_resetcpu, this start-up reset also drops the bitmap, leaving its data null, and
  // puts back the default colours and the identity key row.
  chip8_resetstate();
  EXPECT_EQ(chip8settings.chip_drawcolor, 0xA0C0F0u);
  EXPECT_EQ(chip8settings.chip_bgcolor, 0x001020u);
  EXPECT_EQ(chip8keys.keymap, chip_keyremap[CHIP8_IDENTITYROW]);
  EXPECT_EQ(chip8.chip8bitmap.data, nullptr);

  const uint32_t expected[6][2] = {{0xA0C0F0, 0x002030}, {0xC090F0, 0x300020}, {0x30F0C0, 0x002030},
                                   {0xFFA020, 0x201000}, {0x00FF20, 0x002004}, {0xFFFFFF, 0x000000}};
  for (int scheme = 0; scheme < 6; scheme++) {
    chip8_initcolorscheme(scheme);
    EXPECT_EQ(chip8settings.chip_drawcolor, expected[scheme][0]) << scheme;
    EXPECT_EQ(chip8settings.chip_bgcolor, expected[scheme][1]) << scheme;
    EXPECT_EQ(chip8settings.chip_colorscheme, 0);  // the number is the caller's to keep
  }
  // Numbers outside 0..5 fall back to white drawing, the same colour as scheme 5.
  for (int other : {-1, 6, 100}) {
    chip8_initcolorscheme(other);
    EXPECT_EQ(chip8settings.chip_drawcolor, 0xFFFFFFu) << other;
  }
}

// ----- Program files ----------------------------------------------------------------------------

class Chip8LoadTest : public Chip8Test {
 protected:
  void SetUp() override {
    Chip8Test::SetUp();
    // The folder name joins the process id and the test name, so separate test processes and
    // separate tests each get their own folder.
    dir_ = std::filesystem::temp_directory_path() /
           ("tellarix-emu-load-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    // Mounts the folder as the file layer's image, so chip8_loadrom finds the files by their bare
    // names.
    corefile_mountimage(dir_.c_str(), 2);
  }
  void TearDown() override {
    // The file layer is reset before the folder is deleted, so no mount is left pointing at a
    // removed directory.
    corefile_reset();
    std::filesystem::remove_all(dir_);
    Chip8Test::TearDown();
  }
  void write(const std::string &name, const std::vector<uint8_t> &bytes) {
    std::ofstream out(dir_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Loading logs to stdout. This helper swallows that text, hands it back through out when asked,
  // and returns chip8_loadrom's result: 1 for a load and 0 for none.
  static int load_quiet(const char *name, std::string *out = nullptr) {
    ::testing::internal::CaptureStdout();
    int ok = chip8_loadrom(name);
    std::string text = ::testing::internal::GetCapturedStdout();
    if (out) *out = text;
    return ok;
  }
  std::filesystem::path dir_;
};

TEST_F(Chip8LoadTest, LoadsBytesAtOffsetZero) {
  write("prog.ch8", {0x60, 0x05, 0x70, 0x01, 0x12, 0x02});
  // A non-zero program counter makes it visible that a successful load sets the counter back to 0.
  chip8.chip_programcounter = 40;
  std::string out;
  ASSERT_EQ(load_quiet("prog.ch8", &out), 1);
  EXPECT_NE(out.find("rom loaded, size: 6\n"), std::string::npos) << out;
  EXPECT_EQ(chip8.chip_romsize, 6);
  EXPECT_EQ(chip8.chip_programcounter, 0);
  EXPECT_EQ(chip8.chip_memory[0], 0x60);
  EXPECT_EQ(chip8.chip_memory[5], 0x02);
  EXPECT_EQ(chip8.chip_rom[4], 0x12);
  // 6005 sets V0 to 5, 7001 adds 1 to make 6, and the third step is the jump 1202.
  step(3);
  EXPECT_EQ(chip8.chip_vreg[0], 6);
}

TEST_F(Chip8LoadTest, ShortProgramAfterALongOneKeepsTheTail) {
  write("long.ch8", std::vector<uint8_t>(100, 0xAB));
  write("short.ch8", std::vector<uint8_t>(10, 0x01));
  load_quiet("long.ch8");
  load_quiet("short.ch8");
  EXPECT_EQ(chip8.chip_romsize, 10);
  EXPECT_EQ(chip8.chip_memory[9], 0x01);
  // A load writes only the file's own bytes, so bytes 10..99 of the longer program stay in memory.
  EXPECT_EQ(chip8.chip_memory[10], 0xAB);
  EXPECT_EQ(chip8.chip_memory[99], 0xAB);
  // The checksum covers only the current program size: ten bytes of 0x01 sum to 10.
  EXPECT_EQ(chip8_calcchecksum(), 10);
}

TEST_F(Chip8LoadTest, CopyForTheDumpOnlyUpTo4095Bytes) {
  write("a.ch8", std::vector<uint8_t>(4095, 0x11));
  // 4095 bytes fit the dump copy. 4096 is one too many, and then the copy is skipped altogether
  // rather than cut short.
  write("b.ch8", std::vector<uint8_t>(4096, 0x22));
  load_quiet("a.ch8");
  EXPECT_EQ(chip8.chip_rom[4094], 0x11);
  load_quiet("b.ch8");
  EXPECT_EQ(chip8.chip_romsize, 4096);
  EXPECT_EQ(chip8.chip_memory[4095], 0x22);
  EXPECT_EQ(chip8.chip_rom[0], 0x11);  // not copied
}

TEST_F(Chip8LoadTest, MissingFileLoadsNothing) {
  write("old.ch8", {1, 2, 3});
  load_quiet("old.ch8");
  chip8.chip_programcounter = 8;
  std::string out;
  EXPECT_EQ(load_quiet("missing.ch8", &out), 0);
  // A failed load zeroes the program size but leaves memory and the program counter as they were,
  // and its log names the file.
  EXPECT_EQ(chip8.chip_romsize, 0);
  EXPECT_EQ(chip8.chip_memory[0], 1);  // memory untouched
  EXPECT_EQ(chip8.chip_programcounter, 8);
  EXPECT_NE(out.find("missing.ch8"), std::string::npos) << out;
  EXPECT_EQ(out.find("rom loaded"), std::string::npos) << out;
  EXPECT_EQ(load_quiet(nullptr), 0);

  // A directory that carries a program's name is not a loadable file either.
  std::filesystem::create_directories(dir_ / "folder.ch8");
  EXPECT_EQ(load_quiet("folder.ch8"), 0);
  EXPECT_EQ(chip8.chip_romsize, 0);
}

TEST_F(Chip8LoadTest, OversizedFileLoadsItsFirstMebibyte) {
  // Ten bytes run past the memory size, marked 0x55, so a wrap onto address 0 would overwrite the
  // 0x01 bytes there.
  std::vector<uint8_t> bytes(CHIP8_MEMORYSIZE + 10, 0x01);
  bytes[CHIP8_MEMORYSIZE - 1] = 0x7E;
  for (int i = 0; i < 10; i++) bytes[CHIP8_MEMORYSIZE + i] = 0x55;
  write("big.ch8", bytes);
  std::string out;
  EXPECT_EQ(load_quiet("big.ch8", &out), 1);
  EXPECT_EQ(chip8.chip_romsize, CHIP8_MEMORYSIZE);
  EXPECT_EQ(chip8.chip_memory[CHIP8_MEMORYSIZE - 1], 0x7E);
  for (int i = 0; i < 10; i++) EXPECT_EQ(chip8.chip_memory[i], 0x01) << i;  // the excess is not wrapped onto the start
  EXPECT_NE(out.find("loading the first 1048576"), std::string::npos) << out;
}

TEST_F(Chip8LoadTest, EmptyFileHasChecksumZeroAndTheIdentityRow) {
  write("empty.ch8", {});
  chip8_memwrite(0, 0x12);
  // An empty file counts as a successful load of size 0, and it leaves memory alone.
  EXPECT_EQ(load_quiet("empty.ch8"), 1);
  EXPECT_EQ(chip8.chip_romsize, 0);
  EXPECT_EQ(chip8.chip_memory[0], 0x12);
  EXPECT_EQ(chip8_calcchecksum(), 0);
  ::testing::internal::CaptureStdout();
  // Key mapping prints its choice, so the output is captured and thrown away.
  chip8_setkeymapping(static_cast<unsigned>(chip8_calcchecksum()));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(chip8keys.keymap, chip_keyremap[CHIP8_IDENTITYROW]);
}

TEST_F(Chip8LoadTest, ChecksumWrapsAtSixteenBits) {
  write("ff.ch8", std::vector<uint8_t>(300, 0xFF));
  load_quiet("ff.ch8");
  // 300 × 255 = 76,500; taking away 65,536 leaves 10,964, which is 0x2AD4.
  EXPECT_EQ(chip8_calcchecksum(), 0x2AD4);  // 76,500 in 16 bits
}

// Each case holds one checksum, the key table row it should select and the exact text it should
// print.
struct MappingCase {
  unsigned checksum;
  int row;
  const char *log;
};

class KeyMappingTest : public Chip8Test, public ::testing::WithParamInterface<MappingCase> {};

TEST_P(KeyMappingTest, SelectsTheRowOfAKnownChecksum) {
  const MappingCase &c = GetParam();
  ::testing::internal::CaptureStdout();
  chip8_setkeymapping(c.checksum);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(chip8keys.keymap, chip_keyremap[c.row]);
  EXPECT_EQ(out, c.log);
}

// 0x11979 gives the same row and log as 0x1979, so only the low 16 bits are matched, and the log
// writes them as four lowercase hex digits. The unlisted 0x1234 prints no found line, only the
// sixteen keys of row 38 in order.
INSTANTIATE_TEST_SUITE_P(
    Chip8, KeyMappingTest,
    ::testing::Values(MappingCase{0x1979, 0, "game crc found! 1979\n0 1 2 2 4 5 8 4 6 9 10 11 12 13 14 5 \n"},
                      MappingCase{0x11979, 0, "game crc found! 1979\n0 1 2 2 4 5 8 4 6 9 10 11 12 13 14 5 \n"},
                      MappingCase{0xEFDC, 37, "game crc found! efdc\n0 1 2 3 11 5 6 7 9 9 10 11 12 13 1 0 \n"},
                      MappingCase{0x02E7, 9, "game crc found! 02e7\n0 1 2 3 4 5 6 7 8 9 10 11 12 13 6 5 \n"},
                      MappingCase{0x1234, 38, "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 \n"}));

}  // namespace
