// The state dump: keys in their fixed order, plain numbers, the display memories as hex, the
// sound record, and the same text for the same state.
#include <string>
#include <vector>

#include "tests/machine/chip8_testutil.h"
#include "emulator/chip8dump.h"

using namespace chip8test;

namespace {

// The text that follows "key": up to the next ',"' at the same nesting level (good enough for
// the flat values and the one nested object of the dump).
std::string value_of(const std::string &json, const std::string &key) {
  // The marker includes the closing quote and the colon, so "chip_screen" does not match the
  // "chip_screen2" key or a key that merely ends in the same letters.
  const std::string marker = "\"" + key + "\":";
  size_t at = json.find(marker);
  if (at == std::string::npos) return "<missing>";
  at += marker.size();
  int depth = 0;
  size_t end = at;
  for (; end < json.size(); end++) {
    char c = json[end];
    if (c == '[' || c == '{') depth++;
    // A closing bracket at depth 0 belongs to the enclosing object, which ends the last value of
    // an object, as with "frames" before the final '}'.
    if (c == ']' || c == '}') {
      if (depth == 0) break;
      depth--;
    }
    if (c == ',' && depth == 0) break;
  }
  // With no comma or bracket after it, the value runs to the end of the text.
  return json.substr(at, end - at);
}

TEST_F(Chip8Test, DumpListsTheStateInOrder) {
  const char *order[] = {"chip_programcounter", "chip_iregister", "chip_vreg", "chip_stack", "chip_currentstack",
                         "chip_delaytimer", "chip_soundtimer", "chip_randomcount", "chip_charset", "chip_exit",
                         "chip_extendedmode", "chip_screenwidth", "chip_screenheight", "chip_ticksperframe",
                         "chip_currenttick", "chip_emulationmode", "platform", "quirks", "chip_debugmode", "chip_colorscheme",
                         "chip_drawcolor", "chip_bgcolor", "chip_romsize", "chip_keys", "chip_keypressed",
                         "chip_keymap", "chip_screen", "tellarix_enabled", "tellarix_sprw", "tellarix_sprh",
                         "tellarix_alpha", "tellarix_blendmode", "tellarix_collisioncolor", "tellarixpal",
                         "tellarixbuffer", "tellarixsound", "chip8beep_playing", "checksum", "frames"};
  // The two arguments come back verbatim: 0x1979 is 6521 in decimal and appears as "checksum", and
  // 12 appears as "frames".
  const std::string json = chip8_dumpstate(0x1979, 12);
  ASSERT_EQ(json.front(), '{');
  ASSERT_EQ(json.back(), '}');
  size_t last = 0;
  for (const char *key : order) {
    size_t at = json.find(std::string("\"") + key + "\":");
    ASSERT_NE(at, std::string::npos) << key;
    // Each key must appear strictly after the one before it, and the first must appear after the
    // opening '{' at position 0.
    EXPECT_GT(at, last == 0 ? 0 : last) << key;
    last = at;
  }
  EXPECT_EQ(value_of(json, "checksum"), "6521");
  EXPECT_EQ(value_of(json, "frames"), "12");
}

TEST_F(Chip8Test, DumpValues) {
  chip8.chip_vreg[0] = 7;
  chip8.chip_vreg[15] = 255;
  // The dump writes the register as a signed number, so -0xB0 reads as -176.
  chip8.chip_iregister = -0xB0;
  chip8.chip_screen[0] = 0xA5;
  chip8.chip_screen[1023] = 0x0F;
  chip8.tellarixbuffer[1] = 0xFE;
  chip8.tellarixpal[255] = 0x00FFFFFF;
  chip8_setkeymapping(0x1979);
  load({0x2206});
  step();
  const std::string json = chip8_dumpstate(0, 0);
  EXPECT_EQ(value_of(json, "chip_vreg"), "[7,0,0,0,0,0,0,0,0,0,0,0,0,0,0,255]");
  EXPECT_EQ(value_of(json, "chip_iregister"), "-176");
  EXPECT_EQ(value_of(json, "chip_programcounter"), "6");
  EXPECT_EQ(value_of(json, "chip_currentstack"), "2");
  EXPECT_EQ(value_of(json, "chip_keymap"), "[0,1,2,2,4,5,8,4,6,9,10,11,12,13,14,5]");
  EXPECT_EQ(value_of(json, "chip_drawcolor"), std::to_string(0xA0C0F0));
  const std::string screen = value_of(json, "chip_screen");
  // Each of the 1024 display bytes becomes two hex digits, and the surrounding quotes add two more
  // characters.
  ASSERT_EQ(screen.size(), 2048u + 2);
  // The hex is lowercase: byte 0 is a5 and byte 1 is still 00.
  EXPECT_EQ(screen.substr(0, 5), "\"a500");
  EXPECT_EQ(screen.substr(screen.size() - 3), "0f\"");
  const std::string buffer = value_of(json, "tellarixbuffer");
  ASSERT_EQ(buffer.size(), 2u * TELLARIX_BUFFERSIZE + 2);
  // Byte 0 of the buffer is untouched (00) and byte 1 was set to fe.
  EXPECT_EQ(buffer.substr(0, 5), "\"00fe");
  const std::string pal = value_of(json, "tellarixpal");
  // Palette entry 255, 0x00FFFFFF, is written in decimal as the array's last element.
  EXPECT_EQ(pal.substr(pal.size() - 10), ",16777215]");
  // value_of tracks nesting depth, so the commas inside this object do not cut the value short.
  EXPECT_EQ(value_of(json, "tellarixsound"),
            "{\"playing\":0,\"loop\":0,\"frequency\":22050,\"length\":0,\"size\":0,\"step\":256,\"position\":0}");
  EXPECT_EQ(value_of(json, "chip8beep_playing"), "0");
}

TEST_F(Chip8Test, DumpIsDeterministic) {
  load({0x6133, 0xC2FF, 0xA300, 0xD125});
  // The four steps include the random instruction C2FF, so the comparison also covers state
  // reached after a random draw.
  step(4);
  EXPECT_EQ(chip8_dumpstate(1, 2), chip8_dumpstate(1, 2));
  const std::string before = chip8_dumpstate(1, 2);
  chip8.chip_vreg[3] = 1;
  EXPECT_NE(chip8_dumpstate(1, 2), before);
}

}  // namespace
