// The program dump: the loaded program as the source text of a byte array in "rom.tab".
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/machine/chip8_testutil.h"
#include "emulator/main.h"

namespace {

namespace fs = std::filesystem;

// Each test runs in its own temporary folder, because writerom puts "rom.tab" in the current
// folder; SetUp moves into that folder and TearDown moves back before removing it.
class WriteRomTest : public Chip8Test {
 protected:
  void SetUp() override {
    Chip8Test::SetUp();
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("tellarix_writerom_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
    Chip8Test::TearDown();
  }
  static std::string rom_tab() {
    std::ifstream in("rom.tab");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path old_, dir_;
};

TEST_F(WriteRomTest, WritesSixteenBytesALineWithoutAClosingBrace) {
  chip8.chip_romsize = 18;
  // Eighteen bytes fill one line of sixteen and leave two on the next; the last byte, 0xAB, shows
  // the hex is written in lowercase.
  for (int i = 0; i < 18; ++i) chip8.chip_rom[i] = static_cast<uint8_t>(i == 17 ? 0xAB : i);
  testing::internal::CaptureStdout();
  writerom();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "romsize: 18\n");
  EXPECT_EQ(rom_tab(),
            "const unsigned char romdata[]={\n"
            "0x00,0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08,0x09,0x0a,0x0b,0x0c,0x0d,0x0e,0x0f,\n"
            "0x10,0xab,");
}

TEST_F(WriteRomTest, LargeProgramsComeFromProgramMemory) {
  // Programs of 4096 bytes and more have no copy in chip_rom.
  chip8.chip_romsize = 4096;
  // Only program memory gets this last byte, so a trailing "0x5a," in the dump shows it was read
  // from memory.
  chip8test::poke(4095, {0x5A});
  writerom();
  const std::string text = rom_tab();
  // Each byte takes five characters ("0xNN,") and each of the 4096 / 16 = 256 lines ends in a
  // newline.
  EXPECT_EQ(text.size(), std::string("const unsigned char romdata[]={\n").size() + 4096 * 5 + 256);
  EXPECT_EQ(text.substr(text.size() - 6), "0x5a,\n");
}

TEST_F(WriteRomTest, AnUnwritableFileIsReportedNotCrashedOn) {
  // A folder named rom.tab cannot be opened as a file for writing.
  fs::create_directory("rom.tab");  // a folder where the file should go
  chip8.chip_romsize = 2;
  testing::internal::CaptureStdout();
  writerom();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("could not write rom.tab"), std::string::npos);
}

}  // namespace
