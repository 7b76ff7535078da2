// Game-controller pads and dropped files in the host layer: the keypad layouts (default and from
// key hints), the keypad word of held buttons, press latching, and the dropped-file hand-over.
#include <gtest/gtest.h>

#include <string>

#include "hw_common/pad.h"
#include "hw_common/zvl_ll.h"

namespace {

class PadTest : public ::testing::Test {
 protected:
  void SetUp() override { ZVL_ll_resetinput(); }
  void TearDown() override { ZVL_ll_resetinput(); }

  // Keypad word of one button word on pad 0 (pad 1 idle), or on pad 1.
  static uint16_t keypad(const ZVL_PadKeys &keys, uint32_t buttons, int pad = 0) {
    uint32_t words[ZVL_PAD_COUNT] = {};
    words[pad] = buttons;
    return ZVL_padkeys_keypad(keys, words);
  }
};

TEST_F(PadTest, DefaultLayoutPlaysTheKeypadCrossAndFireKeysOnEveryPad) {
  ZVL_PadKeys keys;
  ZVL_padkeys_default(&keys);
  struct Case {
    uint32_t button;
    uint16_t keypad;
  } cases[] = {{ZVL_PAD_UP, 1 << 0x2},    {ZVL_PAD_DOWN, 1 << 0x8},   {ZVL_PAD_LEFT, 1 << 0x4},
               {ZVL_PAD_RIGHT, 1 << 0x6}, {ZVL_PAD_A, 1 << 0x5},      {ZVL_PAD_B, 1 << 0x6},
               {ZVL_PAD_X, 1 << 0x7},     {ZVL_PAD_Y, 1 << 0x9},      {ZVL_PAD_START, 1 << 0xF},
               {ZVL_PAD_BACK, 1 << 0x0},  {ZVL_PAD_LEFTSHOULDER, 1 << 0xA},
               {ZVL_PAD_RIGHTSHOULDER, 1 << 0xB},
               {ZVL_PAD_GUIDE, 0},        {ZVL_PAD_LEFTSTICK, 0},     {ZVL_PAD_RIGHTSTICK, 0}};
  for (int pad = 0; pad < ZVL_PAD_COUNT; ++pad)
    for (const auto &c : cases) EXPECT_EQ(keypad(keys, c.button, pad), c.keypad) << "pad " << pad << " button " << c.button;
  // Several buttons at once give every key they play.
  EXPECT_EQ(keypad(keys, ZVL_PAD_UP | ZVL_PAD_LEFT | ZVL_PAD_A), (1 << 0x2) | (1 << 0x4) | (1 << 0x5));
}

TEST_F(PadTest, KeyHintsChooseTheKeysOfTheButtonsTheyName) {
  struct Case {
    const char *hints;
    int taken;
    uint32_t pad0, pad1;    // buttons held
    uint16_t expected;      // keypad word
  } cases[] = {
      // Only the named buttons play; the rest of the default layout is gone.
      {"up=5,down=8,a=6", 3, ZVL_PAD_UP, 0, 1 << 0x5},
      {"up=5,down=8,a=6", 3, ZVL_PAD_A | ZVL_PAD_DOWN, 0, (1 << 0x6) | (1 << 0x8)},
      {"up=5,down=8,a=6", 3, ZVL_PAD_LEFT | ZVL_PAD_B | ZVL_PAD_START, 0, 0},
      {"left=7,right=9,b=F", 3, ZVL_PAD_RIGHT | ZVL_PAD_B, 0, (1 << 0x9) | (1 << 0xF)},
      {"a=c,b=E", 2, ZVL_PAD_A | ZVL_PAD_B, 0, (1 << 0xC) | (1 << 0xE)},
      // The second player's hints are the second pad's; the first pad leaves them alone.
      {"up=1,down=4,player2up=C,player2down=D", 4, ZVL_PAD_UP, ZVL_PAD_DOWN, (1 << 0x1) | (1 << 0xD)},
      {"up=1,down=4,player2up=C,player2down=D", 4, 0, ZVL_PAD_UP | ZVL_PAD_LEFT, 1 << 0xC},
      // Unknown names and bad keys are skipped, the rest taken.
      {"jump=5,up=2,down=88,left=G,right=,=3,a=5", 2, ZVL_PAD_UP | ZVL_PAD_DOWN | ZVL_PAD_A, 0, (1 << 0x2) | (1 << 0x5)},
      {"up=2,,a=5,", 2, ZVL_PAD_A, 0, 1 << 0x5},
      // Nothing usable: the default layout.
      {"", 0, ZVL_PAD_UP | ZVL_PAD_A, 0, (1 << 0x2) | (1 << 0x5)},
      {"fire=5,up", 0, ZVL_PAD_DOWN, ZVL_PAD_RIGHT, (1 << 0x8) | (1 << 0x6)},
      {nullptr, 0, ZVL_PAD_X, 0, 1 << 0x7},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.hints ? c.hints : "(null)");
    ZVL_PadKeys keys;
    EXPECT_EQ(ZVL_padkeys_fromhints(c.hints, &keys), c.taken);
    const uint32_t words[ZVL_PAD_COUNT] = {c.pad0, c.pad1};
    EXPECT_EQ(ZVL_padkeys_keypad(keys, words), c.expected);
  }
}

TEST_F(PadTest, APressLastsUntilTheNextReadEvenWhenReleasedBefore) {
  ZVL_ll_padset(0, ZVL_PAD_A | ZVL_PAD_UP);
  EXPECT_EQ(ZVL_ll_padread(0), ZVL_PAD_A | ZVL_PAD_UP);
  EXPECT_EQ(ZVL_ll_padread(0), ZVL_PAD_A | ZVL_PAD_UP);  // held: read again
  ZVL_ll_padset(0, ZVL_PAD_UP);
  EXPECT_EQ(ZVL_ll_padread(0), ZVL_PAD_UP);
  // A tap between two reads: pressed and released, seen by one read.
  ZVL_ll_padset(0, ZVL_PAD_UP | ZVL_PAD_B);
  ZVL_ll_padset(0, ZVL_PAD_UP);
  EXPECT_EQ(ZVL_ll_padread(0), ZVL_PAD_UP | ZVL_PAD_B);
  EXPECT_EQ(ZVL_ll_padread(0), ZVL_PAD_UP);
  // The pads are apart; pads out of range read nothing and take nothing.
  ZVL_ll_padset(1, ZVL_PAD_X);
  ZVL_ll_padset(-1, ZVL_PAD_Y);
  ZVL_ll_padset(ZVL_PAD_COUNT, ZVL_PAD_Y);
  EXPECT_EQ(ZVL_ll_padread(0), ZVL_PAD_UP);
  EXPECT_EQ(ZVL_ll_padread(1), ZVL_PAD_X);
  EXPECT_EQ(ZVL_ll_padread(-1), 0u);
  EXPECT_EQ(ZVL_ll_padread(ZVL_PAD_COUNT), 0u);
  // Through the layout: a tap reaches the keypad word once.
  ZVL_PadKeys keys;
  ZVL_padkeys_default(&keys);
  ZVL_ll_padset(0, 0);
  ZVL_ll_padset(1, 0);
  ZVL_ll_padset(1, ZVL_PAD_START);
  ZVL_ll_padset(1, 0);
  EXPECT_EQ(ZVL_padkeys_read(keys), 1 << 0xF);
  EXPECT_EQ(ZVL_padkeys_read(keys), 0);
}

TEST_F(PadTest, ADroppedFileWaitsUntilTakenAndALaterDropReplacesIt) {
  char path[ZVL_DROPPATH_MAX];
  EXPECT_EQ(ZVL_ll_droppedfilepending(), 0);
  EXPECT_EQ(ZVL_ll_takedroppedfile(path, sizeof path), 0);

  EXPECT_EQ(ZVL_ll_dropfile("/games/first.ch8"), 1);
  EXPECT_EQ(ZVL_ll_dropfile("/games/second one.ch8"), 1);
  EXPECT_EQ(ZVL_ll_droppedfilepending(), 1);
  ASSERT_EQ(ZVL_ll_takedroppedfile(path, sizeof path), 1);
  EXPECT_STREQ(path, "/games/second one.ch8");
  EXPECT_EQ(ZVL_ll_droppedfilepending(), 0);
  EXPECT_EQ(ZVL_ll_takedroppedfile(path, sizeof path), 0);

  // Nothing to drop.
  EXPECT_EQ(ZVL_ll_dropfile(nullptr), 0);
  EXPECT_EQ(ZVL_ll_dropfile(""), 0);
  EXPECT_EQ(ZVL_ll_droppedfilepending(), 0);
}

TEST_F(PadTest, PathsTooLongAreRefusedNotCut) {
  char path[ZVL_DROPPATH_MAX];
  // The longest path kept, and one byte more.
  const std::string longest(ZVL_DROPPATH_MAX - 1, 'a');
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(ZVL_ll_dropfile(longest.c_str()), 1);
  ASSERT_EQ(ZVL_ll_takedroppedfile(path, sizeof path), 1);
  EXPECT_EQ(std::string(path), longest);
  EXPECT_EQ(ZVL_ll_dropfile((longest + "a").c_str()), 0);
  EXPECT_EQ(ZVL_ll_droppedfilepending(), 0);
  // A buffer too small for the waiting path: the path is discarded, nothing cut is returned.
  EXPECT_EQ(ZVL_ll_dropfile("/games/pong.ch8"), 1);
  char small[8] = "keep";
  EXPECT_EQ(ZVL_ll_takedroppedfile(small, sizeof small), 0);
  EXPECT_STREQ(small, "keep");
  EXPECT_EQ(ZVL_ll_droppedfilepending(), 0);
  const std::string said = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("dropped file ignored"), std::string::npos) << said;
}

}  // namespace
