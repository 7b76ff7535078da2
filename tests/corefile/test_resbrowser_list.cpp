// The selection screen's keys and bottom line: a tap moves one row and a held key repeats only
// after a desktop's repeat delay; the bottom line's turns show all of a long key help, each turn
// fitting the line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corefile/resbrowser.h"
#include "graphics/font.h"

namespace {

TEST(ResBrowserKeys, ATapMovesOnceAndHoldingRepeatsOnlyAfterTheDelay) {
  // Frames held: the list sees a tap of 80-150 ms as 4 to 8 frames.
  int moves_in_tap = 0;
  for (int frame = 0; frame <= 8; ++frame) moves_in_tap += resbrowser_repeatmove(frame);
  EXPECT_EQ(moves_in_tap, 1);
  EXPECT_TRUE(resbrowser_repeatmove(0));
  struct Case {
    int frames;
    bool moves;
  } cases[] = {{1, false},
               {RESBROWSER_REPEATDELAY - 1, false},
               {RESBROWSER_REPEATDELAY, true},
               {RESBROWSER_REPEATDELAY + 1, false},
               {RESBROWSER_REPEATDELAY + RESBROWSER_REPEATEVERY, true},
               {RESBROWSER_REPEATDELAY + 10 * RESBROWSER_REPEATEVERY, true}};
  for (const Case &c : cases) EXPECT_EQ(resbrowser_repeatmove(c.frames), c.moves) << c.frames;
  // About a desktop's repeat delay (400-700 ms), and a steady repeat after it.
  EXPECT_GE(RESBROWSER_REPEATDELAY * 20, 400);
  EXPECT_LE(RESBROWSER_REPEATDELAY * 20, 700);
}

class ResBrowserPagesTest : public ::testing::Test {
 protected:
  void SetUp() override { ZVL_InitDefaultFont(0xFFFFFF, &font_); }
  void TearDown() override { ZVL_DeleteFont(&font_); }
  int width(const std::string &text) const {
    int w = 0;
    for (unsigned char c : text) w += font_.glyphwidth[c - 31] + font_.spacing;
    return w;
  }
  ZVL_Font font_{};
};

TEST_F(ResBrowserPagesTest, EveryTurnFitsAndTogetherTheyShowAllOfIt) {
  const std::string title = "Knight by Ben Coates";
  const std::string keys = "keys up:SPACE  down:DOWN  left:7  right:9  a:RIGHT  b:LEFT";
  struct Case {
    int width;
    size_t minpages;
  } cases[] = {{2000, 2}, {320, 3}, {200, 4}, {160, 5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.width);
    const std::vector<std::string> pages = resbrowser_infopages(font_, title, keys, c.width);
    ASSERT_GE(pages.size(), c.minpages);
    std::string titles, items;
    for (const std::string &page : pages) {
      EXPECT_LE(width(page), c.width) << page;
      EXPECT_EQ(page.find("..."), std::string::npos) << page;  // nothing had to be cut
      if (page.rfind("keys ", 0) == 0) {
        items += (items.empty() ? "" : "  ") + page.substr(5);
      } else {
        EXPECT_TRUE(items.empty()) << "the title comes first: " << page;
        titles += (titles.empty() ? "" : " ") + page;
      }
    }
    EXPECT_EQ(titles, title);
    EXPECT_EQ("keys " + items, keys);
  }
  // Nothing to show: no turns; one piece wider than the line: cut to fit.
  EXPECT_TRUE(resbrowser_infopages(font_, "", "", 320).empty());
  const std::vector<std::string> cut = resbrowser_infopages(font_, std::string(80, 'W'), "", 100);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_LE(width(cut[0]), 100);
  EXPECT_NE(cut[0].find("..."), std::string::npos);
}

}  // namespace
