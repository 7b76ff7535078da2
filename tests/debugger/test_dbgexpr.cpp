// The debugger's expressions against a machine set up by hand: C's precedence and operators, the
// registers as the program sees them (pc and i as addresses), memory bytes, labels, and the
// errors a mistyped expression gives.
#include <gtest/gtest.h>

#include <cstring>

#include "debugger/dbgexpr.h"
#include "machine/chip8.h"
#include "machine/chip8tables.h"

namespace {

int lookup(std::string_view name, uint32_t *address) {
  if (name == "score") return *address = 0x3f0, 1;
  if (name == "game-over") return *address = 0x2a4, 1;
  if (name == "v1") return 0;  // not a label: the register
  return 0;
}

class DbgExprTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chip8_resetstate();
    for (int r = 0; r < 16; r++) chip8.chip_vreg[r] = static_cast<uint8_t>(r * 3);
    chip8.chip_programcounter = 0x24;  // address 0x224
    chip8.chip_iregister = 0x1f0;      // address 0x3f0
    chip8.chip_delaytimer = 12;
    chip8.chip_soundtimer = 4;
    chip8_memwrite(0x1f0, 7);
    chip8_memwrite(0x1f1, 200);
    chip8_memwrite(0x1f2, 9);
  }
  void TearDown() override { chip8_resetstate(); }

  int64_t eval(const char *text) {
    DbgExpr e;
    std::string why;
    EXPECT_TRUE(dbgexpr_compile(text, lookup, &e, &why)) << text << ": " << why;
    int64_t v = -999;
    EXPECT_TRUE(dbgexpr_eval(e, &v, &why)) << text << ": " << why;
    return v;
  }
};

TEST_F(DbgExprTest, ValuesAndOperators) {
  struct Case {
    const char *text;
    int64_t value;
  };
  const Case cases[] = {
      {"42", 42}, {"0x2A", 42}, {"0b101", 5}, {"v0", 0}, {"v5", 15}, {"VF", 45}, {"va", 30},
      {"pc", 0x224}, {"i", 0x3f0}, {"dt", 12}, {"st", 4}, {"[i]", 7}, {"[i+1]", 200}, {"[ i + 2 ]", 9},
      {"[score+1]", 200}, {"score", 0x3f0}, {"game-over", 0x2a4}, {"game-over-2", 0x2a2},
      {"1 + 2 * 3", 7}, {"(1 + 2) * 3", 9}, {"10 - 4 - 3", 3}, {"100 / 7 % 5", 4}, {"-7 / 2", -3},
      {"1 << 4 + 1", 32}, {"0x80 >> 3", 16}, {"5 & 3 | 8", 9}, {"6 ^ 3", 5}, {"~0", -1}, {"!v0", 1},
      {"!!v5", 1}, {"v1 == 3", 1}, {"v1 != 3", 0}, {"v2 < v3", 1}, {"v3 <= 9", 1}, {"v3 > 9", 0},
      {"v3 >= 9", 1}, {"v1 == 3 && v2 == 6", 1}, {"v1 == 4 || v2 == 6", 1}, {"v1 == 4 || v2 == 7", 0},
      {"v1 > 2 ? 100 : 200", 100}, {"v1 > 5 ? 100 : v2 ? 1 : 2", 1}, {"1 < 2 == 1", 1},
      {"-(-5)", 5}, {"+3", 3}, {"[[i+2]+0x3e7]", 7}, {"pc == 0x224 && [i] * 2 == 14", 1},
      {"1 << 64", 0}, {"v1 + v2 * v3", 57},
  };
  for (const Case &c : cases) EXPECT_EQ(eval(c.text), c.value) << c.text;
}

TEST_F(DbgExprTest, FontAddressesAndFontIndex) {
  // While I points into the font table it shows as the table offset the program loaded.
  chip8.chip_charset = 1;
  chip8.chip_iregister = 0x0a;
  EXPECT_EQ(eval("i"), 0x0a);
  EXPECT_EQ(eval("[i]"), chip_characters[0x0a]);
  EXPECT_EQ(eval("[0]"), 0xF0);  // the font's first row of 0
}

TEST_F(DbgExprTest, ErrorsSayWhatIsWrong) {
  struct Case {
    const char *text;
    const char *error;
  };
  const Case cases[] = {
      {"", "expected a value"},        {"1 +", "expected a value"},   {"(1", "expected ')'"},
      {"[i", "expected ']'"},          {"1 2", "unexpected text"},    {"nosuch", "unknown name 'nosuch'"},
      {"v1 $ 2", "unexpected text"},   {"0x", "expected digits"},     {"12ab", "bad number"},
      {"1 ? 2", "expected ':'"},       {"99999999999999999999", "number too large"},
  };
  for (const Case &c : cases) {
    DbgExpr e;
    std::string why;
    EXPECT_FALSE(dbgexpr_compile(c.text, lookup, &e, &why)) << c.text;
    EXPECT_NE(why.find(c.error), std::string::npos) << c.text << ": " << why;
  }
  for (const char *text : {"1 / 0", "v0 % v0", "[i] / (v1 - 3)"}) {
    DbgExpr e;
    std::string why;
    ASSERT_TRUE(dbgexpr_compile(text, lookup, &e, &why)) << text;
    int64_t v = 0;
    EXPECT_FALSE(dbgexpr_eval(e, &v, &why)) << text;
    EXPECT_EQ(why, "division by zero");
  }
  // Deep nesting is refused, not followed down the stack.
  std::string deep(5000, '(');
  DbgExpr e;
  std::string why;
  EXPECT_FALSE(dbgexpr_compile(deep + "1" + std::string(5000, ')'), lookup, &e, &why));
  EXPECT_NE(why.find("nested too deeply"), std::string::npos) << why;
}

}  // namespace
