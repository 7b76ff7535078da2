// The selection screen's information line for a listed file: the title and authors the program
// database gives for the file's bytes, and nothing for every file it does not know or will not
// read. Uses the shared test suite's IBM logo program, which the database knows; skipped when
// the program folder is absent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "app/octotool.h"
#include "corefile/corefile.h"
#include "corefile/resbrowser.h"
#include "disassembler/disasm.h"
#include "emulator/chip8keys.h"
#include "emulator/main.h"
#include "player/playcontrols.h"
#include "settings/settings.h"

namespace {

namespace fs = std::filesystem;

const fs::path kIbmLogo = fs::path(TELLARIX_ROMS_DIR) / "test-suite" / "2-ibm-logo.ch8";

class ProgramInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kIbmLogo)) GTEST_SKIP() << "test programs not available";
    dir_ = fs::temp_directory_path() / ("tellarix_resbrowser_" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "games");
    std::ifstream in(kIbmLogo, std::ios::binary);
    logo_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_FALSE(logo_.empty());
  }
  void TearDown() override {
    corefile_reset();
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  void write(const std::string &name, const std::string &bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  static std::string info(const char *name) {
    char text[256] = "unchanged";
    const size_t n = resbrowser_programinfo(name, text, sizeof text);
    EXPECT_EQ(n, std::strlen(text)) << (name ? name : "(null)");
    return text;
  }
  fs::path dir_;
  std::string logo_;
};

TEST_F(ProgramInfoTest, NamesKnownBytesOnly) {
  write("logo.ch8", logo_);
  write("renamed.CH8", logo_);                // the name plays no part
  write("games/deep.ch8", logo_);             // in a subfolder, by its stored name
  write("longer.ch8", logo_ + '\0');          // one byte more: other bytes
  write("shorter.ch8", logo_.substr(0, logo_.size() - 1));
  std::string changed = logo_;
  changed[changed.size() / 2] ^= 1;
  write("changed.ch8", changed);
  write("empty.ch8", "");
  // Larger than the screen hashes: the known bytes followed by zeroes up to one past the bound.
  std::string huge = logo_;
  huge.resize(static_cast<size_t>(RESBROWSER_MAXHASHBYTES) + 1, '\0');
  write("huge.ch8", huge);
  const std::string known = "CHIP-8 test suite: IBM logo by Timendus";
  struct Case {
    const char *name;
    std::string want;
  };
  const Case cases[] = {{"logo.ch8", known},  {"renamed.CH8", known}, {"games/deep.ch8", known},
                        {"longer.ch8", ""},   {"shorter.ch8", ""},    {"changed.ch8", ""},
                        {"empty.ch8", ""},    {"huge.ch8", ""},       {"missing.ch8", ""},
                        {"games", ""},        {"", ""}};
  for (int mount = 0; mount < 2; ++mount) {
    corefile_reset();
    ASSERT_EQ(mount == 0 ? corefile_mountimage(dir_.c_str(), 2) : corefile_mountfolder(dir_.c_str()), 1);
    ::testing::internal::CaptureStdout();
    for (const Case &c : cases) EXPECT_EQ(info(c.name), c.want) << c.name << " mount " << mount;
    ::testing::internal::GetCapturedStdout();
  }
  EXPECT_EQ(info(nullptr), "");
  // A short buffer gets the start of the text, and the length written.
  char small[10] = "xxxxxxxxx";
  corefile_reset();
  ASSERT_EQ(corefile_mountfolder(dir_.c_str()), 1);
  EXPECT_EQ(resbrowser_programinfo("logo.ch8", small, sizeof small), 9u);
  EXPECT_EQ(std::string(small), known.substr(0, 9));
  EXPECT_EQ(resbrowser_programinfo("logo.ch8", nullptr, 0), 0u);
}

// A listed source is known by the bytes it assembles to (here the logo's own disassembly), once
// the app's hook is set; a source with errors stands for no program.
TEST_F(ProgramInfoTest, ASourceIsKnownByTheBytesItAssemblesTo) {
  const std::string source = octo_disassemble(std::span<const uint8_t>(
      reinterpret_cast<const uint8_t *>(logo_.data()), logo_.size()));
  write("logo.8o", source);
  write("LOUD.8O", source);
  write("broken.8o", ": main\n  jump nowhere\n");
  write("logo.ch8", logo_);
  const std::string known = "CHIP-8 test suite: IBM logo by Timendus";
  ASSERT_EQ(corefile_mountfolder(dir_.c_str()), 1);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(info("logo.8o"), "");  // without the hook: the text's own bytes, unknown
  resbrowser_sourceimage = app_sourceimage;
  const std::string with_hook[] = {info("logo.8o"), info("LOUD.8O"), info("broken.8o"), info("logo.ch8")};
  resbrowser_sourceimage = nullptr;
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(with_hook[0], known);
  EXPECT_EQ(with_hook[1], known);
  EXPECT_EQ(with_hook[2], "");
  EXPECT_EQ(with_hook[3], known);
}

}  // namespace

// The key help for the highlighted program: the database's hints ("a=B" for the beep test) in the
// active layout's host keys, the same text the F9 help line gives while the program runs, and
// nothing for unknown bytes or while no player's side has set the hook.
TEST(KeyInfoTest, TheDatabaseHintsInTheActiveLayout) {
  const fs::path beep = fs::path(TELLARIX_ROMS_DIR) / "test-suite" / "7-beep.ch8";
  if (!fs::exists(beep)) GTEST_SKIP() << "test programs not available";
  const fs::path dir = fs::temp_directory_path() / ("tellarix_keyinfo_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::copy_file(beep, dir / "beep.ch8", fs::copy_options::overwrite_existing);
  std::ofstream(dir / "other.ch8", std::ios::binary) << std::string("\x12\x00", 2);
  corefile_reset();
  ASSERT_EQ(corefile_mountfolder(dir.c_str()), 1);
  char text[256] = "unchanged";
  resbrowser_keyhelp = nullptr;
  EXPECT_EQ(resbrowser_keyinfo("beep.ch8", text, sizeof text), 0u);
  EXPECT_STREQ(text, "");

  playcontrols_install();
  ASSERT_NE(resbrowser_keyhelp, nullptr);
  chip8keys.layout = CHIP8_LAYOUT_KEYPAD;  // keypad B is played with the C key of the 4x4 block
  EXPECT_GT(resbrowser_keyinfo("beep.ch8", text, sizeof text), 0u);
  EXPECT_STREQ(text, "keys a:C");
  EXPECT_EQ(resbrowser_keyinfo("other.ch8", text, sizeof text), 0u);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(resbrowser_keyinfo("missing.ch8", text, sizeof text), 0u);
  char small[6] = "xxxxx";
  EXPECT_EQ(resbrowser_keyinfo("beep.ch8", small, sizeof small), 5u);
  EXPECT_STREQ(small, "keys ");
  // The list names the keys of the layout the program will start in: a known program starts in
  // the keypad layout unless one was chosen, whatever layout the last program left behind.
  chip8keys.layout = CHIP8_LAYOUT_DESIGNED;
  resbrowser_keyinfo("beep.ch8", text, sizeof text);
  EXPECT_STREQ(text, "keys a:C");
  settings_setkeylayout("designed");
  chip8keys.layout = CHIP8_LAYOUT_KEYPAD;
  resbrowser_keyinfo("beep.ch8", text, sizeof text);
  EXPECT_STRNE(text, "keys a:C");
  EXPECT_EQ(std::string(text).rfind("keys a:", 0), 0u) << text;
  settings_reset();

  chip8keys_reset();
  resbrowser_keyhelp = nullptr;
  coremain_state.hooks = CoreHooks{};
  corefile_reset();
  fs::remove_all(dir);
}
