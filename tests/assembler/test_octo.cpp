// The assembler over small sources: each statement and directive against bytes worked out by hand
// from the language's manual, each kind of mistake against its error line, hostile sources, and
// the symbol listing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "assembler/octo.h"

namespace {

// One expected image for a source, checked by checkcases; with size left at -1 the bytes must
// match the whole image exactly.
struct Case {
  const char *source;
  std::vector<uint8_t> bytes;  // the image from 0x200
  // The image runs from 0x200 through the highest byte written, so ":org 0x582" with one byte
  // there gives 0x582 - 0x200 + 1 = 0x383 bytes, and ":org 0x1234" gives 0x1035; listing every
  // byte would be impractical.
  int size = -1;               // when >= 0, the whole image's size (bytes is then its start)
};

// Renders bytes as "0A FF " (two hex digits and a space each, trailing space included) so a failed
// comparison prints both images readably instead of as raw vectors; buf holds the two digits, the
// space and the terminator.
std::string hexbytes(const std::vector<uint8_t> &b) {
  std::string s;
  char buf[4];
  for (uint8_t x : b) {
    std::snprintf(buf, sizeof buf, "%02X ", x);
    s += buf;
  }
  return s;
}

// Assembles each case under the name "case.8o" and requires success with an empty error, then
// compares the image or its start, and finally that the line table has one entry per image byte.
void checkcases(const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    OctoProgram p;
    ASSERT_EQ(octo_assemble(c.source, "case.8o", &p), 1) << p.error;
    EXPECT_TRUE(p.error.empty());
    if (c.size >= 0) {
      ASSERT_EQ(p.bytes.size(), static_cast<size_t>(c.size));
      // The prefix is cut to the shorter of the two lengths; the size assertion above already
      // failed if the image were too short, so this only trims the image to the expected start.
      std::vector<uint8_t> start(p.bytes.begin(), p.bytes.begin() + static_cast<long>(std::min(c.bytes.size(), p.bytes.size())));
      EXPECT_EQ(hexbytes(start), hexbytes(c.bytes));
    } else {
      EXPECT_EQ(hexbytes(p.bytes), hexbytes(c.bytes));
    }
    // Every emitted byte must carry a source line, the invariant the symbol listing relies on.
    EXPECT_EQ(p.lines.size(), p.bytes.size());
  }
}

// Plain CHIP-8 statements: register and immediate forms, signed and binary literals wrapped to a
// byte, bare numbers as data bytes, and the keypad constants.
TEST(OctoAssemble, ChipEightStatements) {
  checkcases({
      {": main return ;", {0x00, 0xEE, 0x00, 0xEE}},
      {": main clear", {0x00, 0xE0}},
      {": main bcd v3", {0xF3, 0x33}},
      {": main save v5 load vA load vf", {0xF5, 0x55, 0xFA, 0x65, 0xFF, 0x65}},
      {": main sprite v1 v2 5 sprite vE vF 15", {0xD1, 0x25, 0xDE, 0xFF}},
      {": main jump 0x345 jump0 0x345", {0x13, 0x45, 0xB3, 0x45}},
      {": main delay := v4 buzzer := v4", {0xF4, 0x15, 0xF4, 0x18}},
      {": main i := 0x123 i := hex v7 i += v2", {0xA1, 0x23, 0xF7, 0x29, 0xF2, 0x1E}},
      {": main v1 := v2 v1 := 0x42 v1 := random 0x0F v1 := delay v1 := key",
       {0x81, 0x20, 0x61, 0x42, 0xC1, 0x0F, 0xF1, 0x07, 0xF1, 0x0A}},
      {": main v1 += 5 v1 -= 5 v1 += v2 v1 -= v2 v1 =- v2",
       {0x71, 0x05, 0x71, 0xFB, 0x81, 0x24, 0x81, 0x25, 0x81, 0x27}},
      {": main v1 |= v2 v1 &= v2 v1 ^= v2 v1 >>= v2 v1 <<= v2",
       {0x81, 0x21, 0x81, 0x22, 0x81, 0x23, 0x81, 0x26, 0x81, 0x2E}},
      {": main v1 := -1 v1 := -128 v1 := 255 v1 := 0b101", {0x61, 0xFF, 0x61, 0x80, 0x61, 0xFF, 0x61, 0x05}},
      {": main 0xFF -1 0b101 7", {0xFF, 0xFF, 0x05, 0x07}},
      {": main v0 := OCTO_KEY_W v0 := OCTO_KEY_4 v0 := OCTO_KEY_X", {0x60, 0x05, 0x60, 0x0C, 0x60, 0x00}},
  });
}

// Statements beyond plain CHIP-8, then the two flags the assembler sets on its program for
// statements outside plain CHIP-8.
TEST(OctoAssemble, ExtendedStatements) {
  checkcases({
      {": main hires lores exit", {0x00, 0xFF, 0x00, 0xFE, 0x00, 0xFD}},
      {": main scroll-down 3 scroll-left scroll-right", {0x00, 0xC3, 0x00, 0xFC, 0x00, 0xFB}},
      {": main i := bighex v1 saveflags v7 loadflags v7 sprite v0 v1 0",
       {0xF1, 0x30, 0xF7, 0x75, 0xF7, 0x85, 0xD0, 0x10}},
      {": main save v1 - v3 load v3 - v1", {0x51, 0x32, 0x53, 0x13}},
      {": main i := long 0x1234 plane 3 audio pitch := v5 scroll-up 2",
       {0xF0, 0x00, 0x12, 0x34, 0xF3, 0x01, 0xF0, 0x02, 0xF5, 0x3A, 0x00, 0xD2}},
  });
  // One program object is reused; each call's flags are read right after it, so a flag left over
  // from an earlier source would show up here.
  OctoProgram p;
  ASSERT_EQ(octo_assemble(": main clear", "a.8o", &p), 1);
  EXPECT_FALSE(p.usesschip);
  EXPECT_FALSE(p.usesxochip);
  ASSERT_EQ(octo_assemble(": main scroll-left", "a.8o", &p), 1);
  EXPECT_TRUE(p.usesschip);
  EXPECT_FALSE(p.usesxochip);
  ASSERT_EQ(octo_assemble(": main plane 1", "a.8o", &p), 1);
  EXPECT_TRUE(p.usesxochip);
}

// Comparisons with no single skip instruction are built in vf, so they overwrite vf; the expected
// bytes show the forward jump targets of begin, else and while resolved after the block is read.
TEST(OctoAssemble, Conditionals) {
  checkcases({
      // then: the skip jumps over the statement when the condition is false
      {": main if v1 == 5 then v2 := 1", {0x41, 0x05, 0x62, 0x01}},
      {": main if v1 != 5 then if v1 == v2 then if v1 != v2 then",
       {0x31, 0x05, 0x91, 0x20, 0x51, 0x20}},
      {": main if v1 key then if v1 -key then", {0xE1, 0xA1, 0xE1, 0x9E}},
      // v1 > v2: vf := v2, vf -= v1 borrows (vf 0) exactly when true; skip when vf != 0
      {": main if v1 > v2 then v3 := 5", {0x8F, 0x20, 0x8F, 0x15, 0x4F, 0x00, 0x63, 0x05}},
      // v1 <= 10: vf := 10, vf -= v1 does not borrow (vf 1) when true; skip when vf == 0
      {": main if v1 <= 0xA then v3 := 7", {0x6F, 0x0A, 0x8F, 0x15, 0x3F, 0x00, 0x63, 0x07}},
      // v1 < v2: vf := v2, vf =- v1 (v1 - v2) borrows when true
      {": main if v1 < v2 then", {0x8F, 0x20, 0x8F, 0x17, 0x4F, 0x00}},
      {": main if v1 >= 3 then", {0x6F, 0x03, 0x8F, 0x17, 0x3F, 0x00}},
      // begin: the skip jumps over the jump to the end when the condition is true
      {": main if v1 == 5 begin v2 := 1 end", {0x31, 0x05, 0x12, 0x06, 0x62, 0x01}},
      {": main if v1 == 5 begin v2 := 1 else v2 := 2 end",
       {0x31, 0x05, 0x12, 0x08, 0x62, 0x01, 0x12, 0x0A, 0x62, 0x02}},
      {": main if v1 key begin end", {0xE1, 0x9E, 0x12, 0x04}},
      {": main if v1 > v2 begin end", {0x8F, 0x20, 0x8F, 0x15, 0x3F, 0x00, 0x12, 0x08}},
      {": main loop v0 += 1 if v0 != 5 then again", {0x70, 0x01, 0x30, 0x05, 0x12, 0x00}},
      {": main loop v0 += 1 while v0 != 5 v1 += 1 again",
       {0x70, 0x01, 0x40, 0x05, 0x12, 0x0A, 0x71, 0x01, 0x12, 0x00}},
      // nested loops: each while leaves its own loop
      {": main loop loop while v0 == 1 again while v1 == 2 again",
       {0x30, 0x01, 0x12, 0x06, 0x12, 0x00, 0x31, 0x02, 0x12, 0x0C, 0x12, 0x00}},
  });
}

// Names may be used before they are defined; every case here needs a forward or backward reference
// resolved to an address or value.
TEST(OctoAssemble, LabelsAndForwardReferences) {
  checkcases({
      // main not first: the image starts with a jump to it
      {"v0 := 1 : main v1 := 2", {0x12, 0x04, 0x60, 0x01, 0x61, 0x02}},
      {": start : main v0 := 1", {0x12, 0x02, 0x60, 0x01}},
      // a string is a name that may hold spaces
      {": \"two words\" 1 : main i := \"two words\" i := two : two", {0x12, 0x03, 0x01, 0xA2, 0x02, 0xA2, 0x07}},
      {": main sub ; : sub v0 := 1 ;", {0x22, 0x04, 0x00, 0xEE, 0x60, 0x01, 0x00, 0xEE}},
      {": sub ; : main sub :call sub :call 0x300", {0x12, 0x04, 0x00, 0xEE, 0x22, 0x02, 0x22, 0x02, 0x23, 0x00}},
      {": main i := data jump data jump0 data : data 9", {0xA2, 0x06, 0x12, 0x06, 0xB2, 0x06, 0x09}},
      {": main i := long data : data 9", {0xF0, 0x00, 0x02, 0x04, 0x09}},
      {": main :pointer data :pointer 0x1234 : data 5", {0x02, 0x04, 0x12, 0x34, 0x05}},
      {":const X 7 : main v0 := X :const Y X v1 := Y", {0x60, 0x07, 0x61, 0x07}},
      {": main :const at main i := at", {0xA2, 0x00}},
      {":alias px v3 :alias n { 2 + 3 } : main px := 1 n := px", {0x63, 0x01, 0x85, 0x30}},
      // unpack: v0 := nybble << 4 | high 4 bits, v1 := low 8 bits
      {": main :unpack 0xA cucumber :org 0x582 : cucumber 0xEE", {0x60, 0xA5, 0x61, 0x82}, 0x383},
      {": main :unpack long data :org 0x1234 : data 1", {0x60, 0x12, 0x61, 0x34}, 0x1035},
      {":alias unpack-hi v4 :alias unpack-lo v5 : data 9 : main :unpack 1 data", {0x12, 0x03, 0x09, 0x64, 0x12, 0x65, 0x02}},
      {": main :next target va := 2 i := target", {0x6A, 0x02, 0xA2, 0x01}},
      {": main :org 0x204 1", {0x00, 0x00, 0x00, 0x00, 0x01}},
      {": main 1 2 :org 0x201 3", {0x01, 0x03}},
      {": main :org { HERE + 2 } 1", {0x00, 0x00, 0x01}},
  });
}

// Macro expansion, compile-time arithmetic and string modes; the calc cases check operator
// precedence (right to left), unary operators, memory reads with @ and values written to scratch
// space outside the image.
TEST(OctoAssemble, MacrosCalcAndStrings) {
  checkcases({
      {":macro swap A B { vf := A A := B B := vf } : main swap v0 v1 swap v2 v1",
       {0x8F, 0x00, 0x80, 0x10, 0x81, 0xF0, 0x8F, 0x20, 0x82, 0x10, 0x81, 0xF0}},
      {":macro a1 { 0xFF 0xAA } :macro a0 { a1 a1 a1 } : main a0 a0",
       {0xFF, 0xAA, 0xFF, 0xAA, 0xFF, 0xAA, 0xFF, 0xAA, 0xFF, 0xAA, 0xFF, 0xAA}},
      {":macro c { :byte CALLS } :macro d CALLS { :byte CALLS } : main c c d 9 c", {0x00, 0x01, 0x09, 0x02}},
      {":calc a { 2 * 3 + 5 } :calc b { ( 2 * 3 ) + 5 } : main :byte a :byte b", {16, 11}},
      {":calc a { 3 } : main v0 += a :calc a { a + 2 } v0 += a", {0x70, 0x03, 0x70, 0x05}},
      {":macro nybbles A B { :byte { ( ( 0xF & A ) << 4 ) | 0xF & B } } : main nybbles 15 9 nybbles 3 4 nybbles 11 14",
       {0xF9, 0x34, 0xBE}},
      {":stringmode text8 \"ABCDEFGHIJKLMNOPQRSTUVWXYZ !\" { :byte { 8 * VALUE } } : main text8 \"GAME OVER!\"",
       {0x30, 0x00, 0x60, 0x20, 0xD0, 0x70, 0xA8, 0x20, 0x88, 0xD8}},
      {":stringmode s \"ab\" { :byte { VALUE + INDEX * 16 } } :stringmode s \"\\n\" { :byte CHAR } : main s \"ba\\nb\"",
       {0x01, 0x10, 0x0A, 0x31}},
      {": main 1 2 3 :byte { @ 0x201 } :byte { HERE } :byte { strlen \"hello\" }", {1, 2, 3, 2, 0x04, 5}},
      {": main :byte { - 1 } :byte { ~ 0 } :byte { ! 0 } :byte { ! 7 } :byte { abs - 3 }", {0xFF, 0xFF, 1, 0, 3}},
      {": main :byte { 3 min 5 } :byte { 3 max 5 } :byte { 2 pow 3 } :byte { 7 % 4 } :byte { 1 << 4 }", {3, 5, 8, 3, 16}},
      {": main :byte { -16 >> 2 } :byte { sqrt 16 } :byte { sign - 5 } :byte { 3 < 5 } :byte { 5 <= 3 }", {0xFC, 4, 0xFF, 1, 0}},
      {": main :byte { floor 7 / 2 } :byte { ceil 7 / 2 } :byte { 6 ^ 3 } :byte { 6 & 3 } :byte { 6 | 3 }", {3, 4, 5, 2, 7}},
      // right to left: 2 * ( 3 + 4 ), 20 - ( 4 - 1 )
      {": main :byte { 2 * 3 + 4 } :byte { 20 - 4 - 1 }", {14, 17}},
      {": main :byte { 1 == 1 } :byte { 1 != 1 } :byte { 2 >= 3 } :byte { 2 > 1 } :byte { 100 * sin PI / 2 }", {1, 0, 0, 1, 100}},
      {":calc r { v3 } :alias x v7 :calc s { x } : main :byte r :byte s", {3, 7}},
      // a scratch area below 0x200 that is read back and left out of the image
      {": main :calc there { HERE } :org 0 0x12 0x34 :org there :byte { ( @ 0 ) ^ @ 1 }", {0x26}},
      {": main :assert \"fine\" { 1 } :assert { 2 > 1 } 5", {5}},
      {":macro m A { if A == 1 then A := 2 } : main m v4", {0x44, 0x01, 0x64, 0x02}},
  });
}

// Pairs the language's documents give as the same program written two ways: each pair must
// assemble to the same bytes.
TEST(OctoAssemble, DocumentedEquivalentsAssembleAlike) {
  // Macros that multiply a statement: d1 writes it 4 times, d0 8 d1s (32), do-256 8 d0s (256),
  // used below to build 256-entry tables.
  const std::string d1 = ":macro d1 X { X X X X } :macro d0 X { d1 X d1 X d1 X d1 X d1 X d1 X d1 X d1 X }\n"
                         ":macro do-256 X { d0 X d0 X d0 X d0 X d0 X d0 X d0 X d0 X }\n";
  // Shared by both sources of the bat pair so only the way the animation frames are computed
  // differs between them.
  const std::string bats =
      ": main i := bat-start sprite v0 v0 9 loop i := bat-0 sprite v0 v0 9 i := bat-1 sprite v0 v0 9\n"
      "  i := bat-2 sprite v0 v0 9 i := bat-3 sprite v0 v0 9 again\n";
  // Each pair is (first, second) source; the last pair's first source is also assembled alone
  // below, so its position matters.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {":calc for-stack { 0 }\n"
       ":macro for REG FROM COUNT STEP { REG := FROM loop :calc for-prog { HERE } :org for-stack\n"
       "  REG += STEP :calc to { FROM + COUNT * STEP } if REG != to then :org for-prog\n"
       "  :calc for-stack { for-stack + 4 } }\n"
       ":macro next { :calc for-stack { for-stack - 4 } :byte { @ for-stack + 0 } :byte { @ for-stack + 1 }\n"
       "  :byte { @ for-stack + 2 } :byte { @ for-stack + 3 } again }\n"
       ": main for v0 16 6 5 for v1 3 4 6 sprite v0 v1 5 next next\n",
       ": main v0 := 16 loop v1 := 3 loop sprite v0 v1 5 v1 += 6 if v1 != 27 then again\n"
       "  v0 += 5 if v0 != 46 then again\n"},
      {":macro order A B { if A < B begin vf := A A := B B := vf end } : main order v0 v1 order v2 v3",
       ": main if v0 < v1 begin vf := v0 v0 := v1 v1 := vf end if v2 < v3 begin vf := v2 v2 := v3 v3 := vf end"},
      {bats +
           ":macro xor a0 a1 a2 a3 a4 a5 a6 a7 a8 b0 b1 b2 b3 b4 b5 b6 b7 b8 {\n"
           "  :byte { a0 ^ b0 } :byte { a1 ^ b1 } :byte { a2 ^ b2 } :byte { a3 ^ b3 } :byte { a4 ^ b4 }\n"
           "  :byte { a5 ^ b5 } :byte { a6 ^ b6 } :byte { a7 ^ b7 } :byte { a8 ^ b8 } }\n"
           ": bat-start 0x78 0xCC 0x84 0x84 0x84 0x84 0x84 0x84 0xFC\n"
           ": bat-0 xor 0x78 0xCC 0x84 0x84 0x84 0x84 0x84 0x84 0xFC 0x78 0xCC 0x84 0x84 0x84 0xB4 0xB4 0x84 0xFC\n"
           ": bat-1 xor 0x78 0xCC 0x84 0x84 0x84 0xB4 0xB4 0x84 0xFC 0x78 0xCC 0x84 0x84 0xB4 0xB4 0xB4 0x84 0xFC\n"
           ": bat-2 xor 0x78 0xCC 0x84 0x84 0xB4 0xB4 0xB4 0x84 0xFC 0x78 0xCC 0xB4 0xB4 0xB4 0xB4 0xB4 0x84 0xFC\n"
           ": bat-3 xor 0x78 0xCC 0xB4 0xB4 0xB4 0xB4 0xB4 0x84 0xFC 0x78 0xCC 0x84 0x84 0x84 0x84 0x84 0x84 0xFC\n",
       bats +
           ":macro temp-begin { :calc there { HERE } :org 0 }\n"
           ":macro temp-end { :org there }\n"
           ":macro xor_ { :byte { ( @ a + HERE - to ) ^ @ b + HERE - to } }\n"
           ":macro xor A B { :calc to { HERE } :calc a { A } :calc b { B }\n"
           "  xor_ xor_ xor_ xor_ xor_ xor_ xor_ xor_ xor_ }\n"
           ": bat-start\n"
           ": bat-t0 0x78 0xCC 0x84 0x84 0x84 0x84 0x84 0x84 0xFC\n"
           "temp-begin\n"
           ": bat-t1 0x78 0xCC 0x84 0x84 0x84 0xB4 0xB4 0x84 0xFC\n"
           ": bat-t2 0x78 0xCC 0x84 0x84 0xB4 0xB4 0xB4 0x84 0xFC\n"
           ": bat-t3 0x78 0xCC 0xB4 0xB4 0xB4 0xB4 0xB4 0x84 0xFC\n"
           "temp-end\n"
           ": bat-0 xor bat-t0 bat-t1 : bat-1 xor bat-t1 bat-t2 : bat-2 xor bat-t2 bat-t3 : bat-3 xor bat-t3 bat-t0\n"},
      // a sine table three ways: from HERE, from CALLS, from a counter
      {d1 + ":macro sin-entry { :byte { 26 + 25 * sin ( HERE - table ) * ( 2 * PI ) / 256 } }\n"
            ": main : table do-256 sin-entry",
       d1 + ":macro sin-entry { :byte { 26 + 25 * sin CALLS * ( 2 * PI ) / 256 } }\n"
            ": main : table do-256 sin-entry"},
      {d1 + ":macro sin-entry { :byte { 26 + 25 * sin CALLS * ( 2 * PI ) / 256 } }\n"
            ": main : table do-256 sin-entry",
       d1 + ":macro sin-entry { :byte { 26 + 25 * sin index * ( 2 * PI ) / 256 } :calc index { 1 + index } }\n"
            ": main : table :calc index { 0 } do-256 sin-entry"},
  };
  // Both sources must assemble on their own, and the non-empty check keeps two empty images from
  // passing as equal.
  for (const auto &[a, b] : pairs) {
    SCOPED_TRACE(a);
    OctoProgram pa, pb;
    ASSERT_EQ(octo_assemble(a, "a.8o", &pa), 1) << pa.error;
    ASSERT_EQ(octo_assemble(b, "b.8o", &pb), 1) << pb.error;
    EXPECT_FALSE(pa.bytes.empty());
    EXPECT_EQ(hexbytes(pa.bytes), hexbytes(pb.bytes));
  }
  // and the table holds 26 + 25 sin(2 pi k / 256): 26 at 0, 51 at a quarter, 1 at three quarters
  OctoProgram p;
  // The table source puts main and table at 0x200 with nothing before them, so the image is
  // exactly the 256 table bytes and index k is entry k.
  ASSERT_EQ(octo_assemble(pairs.back().first, "sin.8o", &p), 1) << p.error;
  ASSERT_EQ(p.bytes.size(), 256u);
  EXPECT_EQ(p.bytes[0], 26);
  EXPECT_EQ(p.bytes[64], 51);
  EXPECT_EQ(p.bytes[192], 1);
}

// One source expected to fail, with the 1-based line and column the error must name.
struct ErrorCase {
  std::string source;
  const char *where;    // "LINE:COL"
  const char *message;  // a part of the message
};

// Columns count from 1: in ": main foo" the name starts at column 8, after ": main " (7
// characters).
TEST(OctoAssemble, ErrorsNameThePlaceAndTheProblem) {
  const std::vector<ErrorCase> cases = {
      {"v0 := 1", "1:1", "no 'main' label"},
      {": main foo", "1:8", "undefined name 'foo'"},
      {": main\n  v0 := 256", "2:9", "does not fit in a byte"},
      {": main v0 := -129", "1:14", "does not fit in a byte"},
      {": main sprite v0 v1 16", "1:21", "does not fit in 4 bits"},
      {": main v0 +== 1", "1:11", "expected an assignment operator"},
      {": main v0 := v1 +", "1:17", "undefined name '+'"},
      {": main i := hex 5", "1:17", "expected a register"},
      {": main\n: main", "2:3", "already defined"},
      {":const X 1 :const X 2 : main", "1:19", "already defined"},
      {": main \"abc", "1:8", "no closing"},
      {": main \"a\\qb\"", "1:10", "unknown escape"},
      {": main \"a\nb\"", "1:8", "undefined name 'a\\nb'"},
      {": main \"\"", "1:8", "unexpected empty string"},
      {": main if v0 == 1 v1 := 2", "1:19", "expected 'then' or 'begin'"},
      {": main if v0 == then v1 := 1", "1:14", "has no right-hand side"},
      {": main end", "1:8", "'end' without"},
      {": main else", "1:8", "'else' without"},
      {": main again", "1:8", "'again' without 'loop'"},
      {": main while v0 == 1", "1:8", "'while' outside a loop"},
      {": main loop v0 := 1", "1:8", "has no 'again'"},
      {": main if v0 == 1 begin", "1:8", "has no 'end'"},
      {":calc x { 1 + } : main", "1:9", "ends too early"},
      {":calc x { 1 2 } : main", "1:13", "unexpected '2'"},
      {":calc x { nothing } : main", "1:11", "undefined name 'nothing'"},
      {":calc x { ( 1 } : main", "1:9", "ends too early"},
      {":calc x { 1 : main", "1:9", "never closed"},
      {": main :assert \"too big\" { 3 < 2 }", "1:8", "too big"},
      {":stringmode s \"ab\" { :byte VALUE } : main s \"abc\"", "1:45", "no character 99"},
      {": main jump later :org 0x1000 : later", "1:13", "beyond the 12-bit"},
      {": main i := 0x1000", "1:13", "does not fit in 12 bits"},
      {": main :org 0xFFFF 1 2", "1:22", "64 KiB"},
      {": main :org 0x10000", "1:8", "outside 64 KiB"},
      {": main :org 0x1000 loop again", "1:25", "beyond 0xFFF"},
      {":macro m A B { } : main m 1", "1:25", "expects 2 arguments"},
      {":macro m A { A := 300 }\n: main\n  m v1", "3:3", "does not fit in a byte (in 'm')"},
      {":macro r { r } : main r", "1:23", "too deeply"},
      {":macro r { 1 r r } : main r", "1:27", "too deeply"},
      {": main plane", "1:13", "unexpected end"},
      {": main :monitor v0 \"x\" :monitor nowhere 4", "1:33", "undefined name 'nowhere' to watch"},
      {": main :monitor } 4", "1:17", "expected a label, address or register"},
  };
  // Every error case must fail as a whole: the call returns 0, the message is one line starting
  // "bad.8o:LINE:COL: ", and neither bytes nor labels keep partial results.
  for (const ErrorCase &c : cases) {
    SCOPED_TRACE(c.source);
    OctoProgram p;
    ASSERT_EQ(octo_assemble(c.source, "bad.8o", &p), 0);
    // rfind with position 0 can only match at the start, so this is a starts-with test on the file
    // name and place.
    EXPECT_EQ(p.error.rfind(std::string("bad.8o:") + c.where + ": ", 0), 0u) << p.error;
    EXPECT_NE(p.error.find(c.message), std::string::npos) << p.error;
    EXPECT_EQ(p.error.find('\n'), std::string::npos) << p.error;
    EXPECT_TRUE(p.bytes.empty());
    EXPECT_TRUE(p.labels.empty());
  }
}

// Sources made to exhaust the assembler end with an error, not a crash or a hang.
TEST(OctoAssemble, HostileSourcesAreRefused) {
  // message is a substring of the expected error; an empty one matches any error, so those cases
  // only require a refusal that names the file.
  struct Hostile {
    std::string source;
    const char *message;
  };
  // Ten thousand spaces after the 10-character ":calc x { ", then every other one turned into '(',
  // giving 5000 nested open parentheses.
  std::string deepparens = ":calc x { " + std::string(5000 * 2, ' ');
  for (int k = 0; k < 5000; ++k) deepparens[10 + 2 * k] = '(';
  deepparens += " 1 } : main";
  // 5000 unary minus signs in a row, each nesting one level deeper than the last.
  std::string deepunary = ":calc x {";
  for (int k = 0; k < 5000; ++k) deepunary += " -";
  deepunary += " 1 } : main";
  // 3000 open begin blocks never closed, nesting control flow rather than expressions.
  std::string deepif = ": main";
  for (int k = 0; k < 3000; ++k) deepif += " if v0 == 0 begin";
  // 1 plus 900 more ones is 901, and 901 - 700 = 201, the byte checked at the end; 901 points of
  // the chain would not fit in a byte.
  std::string longchain = ":calc x { 1";
  for (int k = 0; k < 900; ++k) longchain += " + 1";
  longchain += " } : main :byte { x - 700 }";
  // 70000 data bytes from 0x200 run past the 64 KiB address space.
  std::string toomuchdata = ": main";
  for (int k = 0; k < 70000; ++k) toomuchdata += " 0";
  // The breadth-growing macro cases expand exponentially rather than deeply, so the test needs
  // only some error and not a specific limit.
  const std::vector<Hostile> cases = {
      {":macro r { r } : main r", "too deeply"},
      {":macro a { 1 a a a } : main a", ""},  // grows in breadth as well as depth
      {":macro w { w w w w w w w w } :macro v { w w w w } : main v", ""},
      {":stringmode s \"A\" { s \"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\" } : main s \"A\"", ""},
      {deepparens, "nested too deeply"},
      {deepunary, "nested too deeply"},
      {deepif, "nested too deeply"},
      {toomuchdata, "64 KiB"},
      {std::string(17u << 20, ' '), "larger than 16 MiB"},
  };
  // The trace is cut to 80 characters because some sources are megabytes of spaces.
  for (const Hostile &c : cases) {
    SCOPED_TRACE(c.source.substr(0, 80));
    OctoProgram p;
    ASSERT_EQ(octo_assemble(c.source, "hostile.8o", &p), 0);
    EXPECT_EQ(p.error.rfind("hostile.8o:", 0), 0u) << p.error;
    EXPECT_NE(p.error.find(c.message), std::string::npos) << p.error;
  }
  // a long but flat expression is not "deep"
  OctoProgram p;
  ASSERT_EQ(octo_assemble(longchain, "chain.8o", &p), 1) << p.error;
  ASSERT_EQ(p.bytes.size(), 1u);
  EXPECT_EQ(p.bytes[0], 201);
}

// Checks the side tables of one assembly: per-byte source lines, labels, a breakpoint, address and
// register monitors, and their text listing.
TEST(OctoSymbols, LabelsLinesBreakpointsAndMonitors) {
  const char *source =
      ": main\n"                  // 1
      "  v0 := 1\n"               // 2  0x200
      "  :breakpoint here\n"      // 3
      "  loop\n"                  // 4
      "    draw\n"                // 5  0x202
      "  again\n"                 // 6  0x204
      ":macro twice { 7 7 }\n"    // 7
      ": draw\n"                  // 8
      "  twice ;\n"               // 9  0x206 0x207, 0x208
      ":monitor draw 4\n"         // 10
      ":monitor v3 \"%2i\\n\"\n"  // 11
      ": data\n";                 // 12
  OctoProgram p;
  ASSERT_EQ(octo_assemble(source, "sym.8o", &p), 1) << p.error;
  const std::vector<uint8_t> want = {0x60, 0x01, 0x22, 0x06, 0x12, 0x02, 0x07, 0x07, 0x00, 0xEE};
  EXPECT_EQ(hexbytes(p.bytes), hexbytes(want));
  const std::vector<int32_t> lines = {2, 2, 5, 5, 6, 6, 9, 9, 9, 9};
  EXPECT_EQ(p.lines, lines);
  // Three labels, data included although it sits at 0x20A just past the last byte; labels[1] is
  // draw because labels are held in address order.
  ASSERT_EQ(p.labels.size(), 3u);
  EXPECT_EQ(p.labels[1], (std::pair<std::string, uint32_t>("draw", 0x206)));
  // octo_labelat names only an exact label address; a byte inside draw gets nullptr.
  EXPECT_STREQ(octo_labelat(p, 0x206), "draw");
  EXPECT_EQ(octo_labelat(p, 0x207), nullptr);
  ASSERT_EQ(p.breakpoints.size(), 1u);
  // A breakpoint takes the address of the next byte emitted after it; "loop" emits nothing, so it
  // lands on the call at 0x202.
  EXPECT_EQ(p.breakpoints[0].address, 0x202u);
  EXPECT_EQ(p.breakpoints[0].name, "here");
  ASSERT_EQ(p.monitors.size(), 2u);
  EXPECT_EQ(p.monitors[0].address, 0x206u);
  EXPECT_EQ(p.monitors[0].length, 4);
  EXPECT_FALSE(p.monitors[0].isregister);
  // For a register monitor the address field holds the register number, here 3 for v3, and the
  // format string keeps its escape decoded to a real newline.
  EXPECT_EQ(p.monitors[1].address, 3u);
  EXPECT_TRUE(p.monitors[1].isregister);
  EXPECT_EQ(p.monitors[1].format, "%2i\n");
  // The listing gives labels by address, line entries only where the line changes (10 bytes, 4
  // entries), then breakpoints and monitors; a register monitor is written with length -1 and its
  // format escaped again.
  EXPECT_EQ(octo_symbols(p),
            "label 0x200 main\n"
            "label 0x206 draw\n"
            "label 0x20a data\n"
            "line 0x200 2\n"
            "line 0x202 5\n"
            "line 0x204 6\n"
            "line 0x206 9\n"
            "breakpoint 0x202 here\n"
            "monitor 0x206 4 draw\n"
            "monitor v3 -1 v3 %2i\\n\n");
}

}  // namespace
