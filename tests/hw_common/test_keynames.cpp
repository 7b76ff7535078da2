// The key vocabulary: every code reads back from the name it is written as, the exact and the
// any-case readings, controller buttons, and the names that are no key.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "hw_common/keynames.h"

namespace {

// Codes 1 through 0xFF each need a non-empty name and label, and the name must read back to the
// same code both exactly and in any case. Controller buttons are numbered KEYNAMES_PAD plus 16 per
// pad plus the button index, so pad 1, button 3 is KEYNAMES_PAD + 19.
TEST(KeyNames, EveryCodeReadsBackFromItsName) {
  for (uint32_t code = 1; code <= 0xFF; ++code) {
    const std::string name = keynames_name(code);
    ASSERT_FALSE(name.empty()) << code;
    EXPECT_EQ(keynames_code(name), code) << name;
    EXPECT_EQ(keynames_code(name, true), code) << name;
    EXPECT_FALSE(keynames_label(code).empty()) << code;
  }
  for (uint32_t pad = 0; pad < 2; ++pad)
    for (uint32_t b = 0; b < KEYNAMES_PADBUTTONS; ++b) {
      const uint32_t code = KEYNAMES_PAD + pad * 16 + b;
      const std::string name = keynames_name(code);
      EXPECT_EQ(keynames_code(name, false, true), code) << name;
      EXPECT_EQ(keynames_code(name, false, false), 0u) << name;  // buttons only where asked for
    }
  // Zero, codes beyond the buttons a pad has, and codes past both pads have no name, so they are
  // written as the empty string.
  for (uint32_t code : {0u, 0x100u + 15u, 0x100u + 32u, 0x1FFu, 0xF001u}) EXPECT_EQ(keynames_name(code), "") << code;
}

// std::set::insert returns false in .second when the value is already there, so a repeated code or
// label in the table fails here.
TEST(KeyNames, TheTableNamesEachCodeOnceAndEveryLabelOnce) {
  size_t count = 0;
  const KeyName *table = keynames_table(&count);
  std::set<uint32_t> codes;
  std::set<std::string> labels;
  for (size_t i = 0; i < count; ++i) {
    EXPECT_TRUE(codes.insert(table[i].code).second) << table[i].label;
    EXPECT_TRUE(labels.insert(table[i].label).second) << table[i].label;
  }
}

// A hex name takes one to four digits after 0x, so "0x00026" fails while "0X0026" is read. The
// value must fall in 1 through 0xFF. F-keys run F1 to F12, and a leading zero is allowed. Names
// like "Return" and lower-case forms are read only in any case.
TEST(KeyNames, ReadsNamesExactlyOrInAnyCase) {
  struct Case {
    const char *name;
    uint32_t exact, anycase;  // the code read without and with anycase
  } cases[] = {
      {"A", 'A', 'A'},           {"a", 0, 'A'},             {"7", '7', '7'},
      {"UP", 0x26, 0x26},        {"up", 0, 0x26},           {"Return", 0, 0x0D},
      {"BACKSPACE", 0x08, 0x08}, {"F1", 0x70, 0x70},        {"f12", 0, 0x7B},
      {"F01", 0x70, 0x70},       {"0x26", 0x26, 0x26},      {"0X0026", 0x26, 0x26},
      {"0xff", 0xFF, 0xFF},      {"0x00", 0, 0},            {"0x100", 0, 0},
      {"0x", 0, 0},              {"0xZZ", 0, 0},            {"0x 5", 0, 0},
      {"0x00026", 0, 0},         {"F0", 0, 0},              {"F13", 0, 0},
      {"F+1", 0, 0},             {"HOME", 0, 0},            {"!", 0, 0},
      {"", 0, 0},                {"UPX", 0, 0},             {"U", 'U', 'U'},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(keynames_code(c.name), c.exact) << c.name;
    EXPECT_EQ(keynames_code(c.name, true), c.anycase) << c.name;
  }
  // RIGHT is button 14 and the second pad adds 16. "PAD3" names a pad beyond the two, and "PAD1."
  // names no button.
  EXPECT_EQ(keynames_code("PAD2.RIGHT", false, true), KEYNAMES_PAD + 16 + 14);
  EXPECT_EQ(keynames_code("pad1.a", true, true), KEYNAMES_PAD);
  EXPECT_EQ(keynames_code("pad1.a", false, true), 0u);
  EXPECT_EQ(keynames_code("PAD3.A", false, true), 0u);
  EXPECT_EQ(keynames_code("PAD1.", false, true), 0u);
}

// A label is for display only: 0x21 is labelled "Page Up" but has no written name, so its name is
// its hex code.
TEST(KeyNames, HelpLabelsAreWhatPeopleRead) {
  EXPECT_EQ(keynames_label(0x21), "Page Up");
  EXPECT_EQ(keynames_label(0x08), "Backspace");
  EXPECT_EQ(keynames_label(0xDC), "\\");
  EXPECT_EQ(keynames_label(0x7B), "F12");
  EXPECT_EQ(keynames_label('S'), "S");
  EXPECT_EQ(keynames_name(0x21), "0x21");  // written by its code
}

}  // namespace
