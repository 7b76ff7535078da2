// The disassembler's text: every statement form, and how small images are laid out (code found
// through the control flow, data, labels, targets that cannot carry a label). The expected texts
// are worked out by hand from the Octo manual.
#include "disassembler/disasm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One opcode with the word that follows it in memory; next is zero in every row except 0xF000,
// whose text shows it as the address of i := long.
struct StatementCase {
  uint16_t op;
  uint16_t next;
  const char *text;  // "" when Octo has no statement for the opcode
};

// Each opcode family appears with valid and invalid forms, where "" marks an invalid one. For
// example, 5XY0, 5XY2 and 5XY3 give statements but 5XY1 and 5XY4 give "". 0x5312 shows that a save
// range may run downward, from v3 to v1.
const StatementCase kStatements[] = {
    {0x00E0, 0, "clear"},
    {0x00EE, 0, "return"},
    {0x00C5, 0, "scroll-down 5"},
    {0x00D0, 0, "scroll-up 0"},
    {0x00DF, 0, "scroll-up 15"},
    {0x00FB, 0, "scroll-right"},
    {0x00FC, 0, "scroll-left"},
    {0x00FD, 0, "exit"},
    {0x00FE, 0, "lores"},
    {0x00FF, 0, "hires"},
    {0x0000, 0, ""},
    {0x0123, 0, ""},
    {0x00E1, 0, ""},
    {0x00FA, 0, ""},
    {0x1ABC, 0, "jump 0xABC"},
    {0x2204, 0, ":call 0x204"},
    {0x3A07, 0, "if va != 0x07 then"},
    {0x4B00, 0, "if vb == 0x00 then"},
    {0x5120, 0, "if v1 != v2 then"},
    {0x5121, 0, ""},
    {0x5312, 0, "save v3 - v1"},
    {0x5013, 0, "load v0 - v1"},
    {0x5124, 0, ""},
    {0x6FFF, 0, "vf := 0xFF"},
    {0x7E01, 0, "ve += 0x01"},
    {0x8120, 0, "v1 := v2"},
    {0x8121, 0, "v1 |= v2"},
    {0x8122, 0, "v1 &= v2"},
    {0x8123, 0, "v1 ^= v2"},
    {0x8124, 0, "v1 += v2"},
    {0x8125, 0, "v1 -= v2"},
    {0x8126, 0, "v1 >>= v2"},
    {0x8127, 0, "v1 =- v2"},
    {0x812E, 0, "v1 <<= v2"},
    {0x8128, 0, ""},
    {0x812F, 0, ""},
    {0x9AB0, 0, "if va == vb then"},
    {0x9AB1, 0, ""},
    {0xA123, 0, "i := 0x123"},
    {0xB400, 0, "jump0 0x400"},
    {0xC30F, 0, "v3 := random 0x0F"},
    {0xD12F, 0, "sprite v1 v2 15"},
    {0xD120, 0, "sprite v1 v2 0"},
    {0xE49E, 0, "if v4 -key then"},
    {0xE4A1, 0, "if v4 key then"},
    {0xE4A2, 0, ""},
    {0xF000, 0xBEEF, "i := long 0xBEEF"},
    {0xF001, 0, "plane 0"},
    {0xF301, 0, "plane 3"},
    {0xF401, 0, ""},
    {0xF002, 0, "audio"},
    {0xF102, 0, ""},
    {0xF207, 0, "v2 := delay"},
    {0xF20A, 0, "v2 := key"},
    {0xF215, 0, "delay := v2"},
    {0xF218, 0, "buzzer := v2"},
    {0xF21E, 0, "i += v2"},
    {0xF229, 0, "i := hex v2"},
    {0xF230, 0, "i := bighex v2"},
    {0xF233, 0, "bcd v2"},
    {0xF23A, 0, "pitch := v2"},
    {0xF255, 0, "save v2"},
    {0xF265, 0, "load v2"},
    {0xF775, 0, "saveflags v7"},
    {0xFF85, 0, "loadflags vf"},
    {0xF2FF, 0, ""},
};

TEST(OctoStatement, EveryFormAndTheOpcodesOctoCannotWrite) {
  for (const StatementCase &c : kStatements) {
    // The hex trace names the failing opcode, and because the check is an EXPECT the loop still
    // reports every other row.
    SCOPED_TRACE(testing::Message() << std::hex << "opcode " << c.op);
    EXPECT_EQ(octo_statement(c.op, c.next), c.text);
  }
}

// The third argument is the target's name, which replaces the printed number for jump, call, i :=,
// jump0 and i := long; the following word 0x1234 of the long form is then ignored.
TEST(OctoStatement, ATargetNameReplacesTheAddress) {
  EXPECT_EQ(octo_statement(0x1204, 0, "loop"), "jump loop");
  EXPECT_EQ(octo_statement(0x2204, 0, "draw"), "draw");  // a call is the bare name
  EXPECT_EQ(octo_statement(0xA300, 0, "tiles"), "i := tiles");
  EXPECT_EQ(octo_statement(0xB300, 0, "table"), "jump0 table");
  EXPECT_EQ(octo_statement(0xF000, 0x1234, "far"), "i := long far");
}

// One image and the exact source expected for it; what is only used as the trace message.
struct LayoutCase {
  const char *what;
  std::vector<uint8_t> bytes;
  // The first line is left out because the test checks only that it starts with "#".
  const char *text;  // the source after its first (comment) line
};

// Labels take their address from 0x200 on. A jump target becomes label-XXX, a call target sub-XXX,
// and an i := target data-XXX. For example, {0x12,0x04,...} jumps over the two data bytes at 0x202
// to label-204 at 0x204. A skip whose guarded statement cannot share its line is written as bytes,
// followed by the statement as a # comment.
const LayoutCase kLayouts[] = {
    {"nothing", {}, ": main\n"},
    {"jump over data to a label", {0x12, 0x04, 0xAB, 0xCD, 0x00, 0xE0},
     ": main\n\tjump label-204\n\t0xAB 0xCD\n: label-204\n\tclear\n"},
    {"call, return and the data i points at", {0x22, 0x06, 0xA2, 0x08, 0x00, 0xFD, 0x00, 0xEE, 0x81},
     ": main\n\tsub-206\n\ti := data-208\n\texit\n: sub-206\n\treturn\n: data-208\n\t0x81\n"},
    {"a skip shares the line of what it guards",
     {0x30, 0x01, 0x12, 0x00, 0x00, 0xEE},
     ": main\n\tif v0 != 0x01 then jump main\n\treturn\n"},
    {"a skip passes a whole i := long", {0x30, 0x01, 0xF0, 0x00, 0x02, 0x08, 0x00, 0xEE, 0x42},
     ": main\n\tif v0 != 0x01 then i := long data-208\n\treturn\n: data-208\n\t0x42\n"},
    {"the address of an i := long after a skip is not code",
     {0x30, 0x01, 0xF0, 0x00, 0x22, 0x0A, 0x00, 0xEE, 0xAA, 0xBB, 0x00, 0xE0},
     ": main\n\tif v0 != 0x01 then i := long 0x220A\n\treturn\n\t0xAA 0xBB 0x00 0xE0\n"},
    {"a skip with data after it is data", {0x9A, 0xB0, 0x01, 0x23},
     ": main\n\t0x9A 0xB0  # if va == vb then\n\t0x01 0x23\n"},
    {"a skip at the end is data", {0x6A, 0x01, 0xE1, 0x9E},
     ": main\n\tva := 0x01\n\t0xE1 0x9E  # if v1 -key then\n"},
    {"odd length: the last byte is data", {0x00, 0xE0, 0x7F}, ": main\n\tclear\n\t0x7F\n"},
    {"code running past the end", {0x60, 0x12, 0x60}, ": main\n\tv0 := 0x12\n\t0x60\n"},
    {"a half instruction i := long at the end", {0x60, 0x12, 0xF0, 0x00, 0x12},
     ": main\n\tv0 := 0x12\n\t0xF0 0x00 0x12\n"},
    {"an odd-address target gets a label", {0x12, 0x03, 0x00, 0x12, 0x00},
     ": main\n\tjump label-203\n\t0x00\n: label-203\n\tjump main\n"},
    {"a target inside an instruction is a number", {0x60, 0x12, 0x12, 0x01},
     ": main\n\tv0 := 0x12\n\tjump 0x201\n"},
    {"a target outside the image is a number", {0x2E, 0x00, 0x1F, 0xFE},
     ": main\n\t:call 0xE00\n\tjump 0xFFE\n"},
    {"jump0 ends the path; its target at the end of the image", {0xB2, 0x04, 0x60, 0x01},
     ": main\n\tjump0 label-204\n\t0x60 0x01\n: label-204\n"},
    {"data is written eight bytes a line", {0x00, 0xFD, 1, 2, 3, 4, 5, 6, 7, 8, 9},
     ": main\n\texit\n\t0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08\n\t0x09\n"},
    {"a label between a skip and its statement makes the skip data",
     {0x40, 0x00, 0x00, 0xE0, 0x12, 0x02},
     ": main\n\t0x40 0x00  # if v0 == 0x00 then\n: label-202\n\tclear\n\tjump label-202\n"},
};

// Each image is disassembled whole. The text must start with a comment line, and everything after
// it must match the case exactly.
TEST(OctoDisassemble, SmallImagesLaidOut) {
  for (const LayoutCase &c : kLayouts) {
    SCOPED_TRACE(c.what);
    const std::string src = octo_disassemble(c.bytes);
    // Even the empty image gives a first line, since its expected rest is ": main\n"; the ASSERT
    // stops this case before substr runs on a missing newline.
    const size_t first_line = src.find('\n');
    ASSERT_NE(first_line, std::string::npos);
    EXPECT_EQ(src.substr(0, 1), "#");
    EXPECT_EQ(src.substr(first_line + 1), c.text);
  }
}

}  // namespace
