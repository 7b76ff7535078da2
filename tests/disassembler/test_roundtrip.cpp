// Disassembly assembles back to the very same bytes: every shared test program, the reference
// images of the Octo sample sources, random images of many sizes (a fixed seed each) and the
// awkward shapes (0 bytes, one byte, the most XO-CHIP memory holds).
#include "assembler/octo.h"
#include "disassembler/disasm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> read_file(const fs::path &path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Disassembles `bytes`, assembles the text and says where the two differ, "" when they agree.
std::string roundtrip_fault(const std::vector<uint8_t> &bytes) {
  const std::string src = octo_disassemble(bytes);
  OctoProgram prog;
  if (!octo_assemble(src, "disassembly.8o", &prog)) return "does not assemble: " + prog.error;
  if (prog.bytes.size() != bytes.size())
    return "assembles to " + std::to_string(prog.bytes.size()) + " bytes, not " +
           std::to_string(bytes.size());
  for (size_t k = 0; k < bytes.size(); k++) {
    if (prog.bytes[k] != bytes[k]) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "differs first at 0x%zx: 0x%02x, not 0x%02x", k + 0x200,
                    prog.bytes[k], bytes[k]);
      return buf;
    }
  }
  return {};
}

// Every file with one of `exts` in `dir` and its folders, sorted.
std::vector<fs::path> files_in(const fs::path &dir, std::initializer_list<const char *> exts) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::string ext = it->path().extension().string();
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char *e : exts)
      if (ext == e) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

void check_folder(const fs::path &dir, std::initializer_list<const char *> exts) {
  if (!fs::is_directory(dir)) GTEST_SKIP() << dir << " is absent";
  const std::vector<fs::path> files = files_in(dir, exts);
  ASSERT_FALSE(files.empty()) << "no programs in " << dir;
  for (const fs::path &f : files) {
    const std::vector<uint8_t> bytes = read_file(f);
    EXPECT_EQ(roundtrip_fault(bytes), "") << f;
  }
}

TEST(OctoRoundTrip, ProgramArchive) {
  check_folder(fs::path(TELLARIX_ROMS_DIR) / "archive", {".ch8", ".sc8", ".xo8", ".c8x"});
}

TEST(OctoRoundTrip, XoChipArchive) {
  check_folder(fs::path(TELLARIX_ROMS_DIR) / "archive-xo", {".ch8", ".sc8", ".xo8", ".c8x"});
}

TEST(OctoRoundTrip, TestSuite) {
  check_folder(fs::path(TELLARIX_ROMS_DIR) / "test-suite", {".ch8", ".sc8", ".xo8", ".c8x"});
}

TEST(OctoRoundTrip, OctoSampleImages) {
  check_folder(fs::path(TELLARIX_OCTO_DIR) / "sources", {".ch8"});
}

struct RandomCase {
  uint32_t seed;
  size_t size;
  int density;  // 0: any bytes; 1: mostly instruction-like (first bytes of valid opcodes)
};

const RandomCase kRandom[] = {
    {1, 1, 0},     {2, 2, 0},     {3, 3, 0},     {4, 17, 0},    {5, 64, 0},
    {6, 255, 1},   {7, 256, 0},   {8, 1024, 1},  {9, 1025, 0},  {10, 3583, 1},
    {11, 3584, 0}, {12, 3585, 1}, {13, 4096, 0}, {14, 8192, 1}, {15, 20000, 0},
    {16, 40000, 1}, {17, 65024, 0}, {18, 65024, 1},
};

// Bytes that start instructions which steer the flow: jumps and calls into the image, skips,
// i := long, returns. Mixing these in makes the flow wander far more than plain noise does.
std::vector<uint8_t> random_image(const RandomCase &c) {
  std::mt19937 rng(c.seed);
  std::vector<uint8_t> bytes(c.size);
  for (size_t k = 0; k < c.size; k++) bytes[k] = static_cast<uint8_t>(rng());
  if (c.density == 1) {
    for (size_t k = 0; k + 1 < c.size; k += 2) {
      const uint32_t pick = rng() % 8;
      const uint32_t target = 0x200 + static_cast<uint32_t>(rng() % std::min<size_t>(c.size, 0xE00));
      switch (pick) {
        case 0: bytes[k] = static_cast<uint8_t>(0x10 | (target >> 8)); bytes[k + 1] = target & 0xFF; break;
        case 1: bytes[k] = static_cast<uint8_t>(0x20 | (target >> 8)); bytes[k + 1] = target & 0xFF; break;
        case 2: bytes[k] = static_cast<uint8_t>(0x30 | (rng() & 15)); break;
        case 3: bytes[k] = 0xF0; bytes[k + 1] = 0x00; break;
        case 4: bytes[k] = 0x00; bytes[k + 1] = 0xEE; break;
        default: break;  // leave the random pair
      }
    }
  }
  return bytes;
}

TEST(OctoRoundTrip, RandomImages) {
  for (const RandomCase &c : kRandom) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed << ", " << c.size << " bytes");
    EXPECT_EQ(roundtrip_fault(random_image(c)), "");
  }
}

TEST(OctoRoundTrip, Empty) { EXPECT_EQ(roundtrip_fault({}), ""); }

// One byte more than 64 KiB of memory holds above 0x200: the source says it cannot be
// assembled, and the assembler agrees.
TEST(OctoRoundTrip, AnImagePast64KiBIsSaidNotToAssemble) {
  const std::vector<uint8_t> bytes(0x10000 - 0x200 + 1, 0x00);
  const std::string src = octo_disassemble(bytes);
  EXPECT_NE(src.find("does not assemble"), std::string::npos);
  OctoProgram prog;
  EXPECT_FALSE(octo_assemble(src, "big.8o", &prog));
  // One byte less fits.
  EXPECT_EQ(roundtrip_fault(std::vector<uint8_t>(bytes.size() - 1, 0x00)), "");
}

// Every opcode Octo has a statement for, written by octo_statement and assembled, gives that
// opcode back; four sources of a quarter of the opcodes each (all of them would not fit the
// memory). A skip is followed by `clear`, `i := long` by its address.
TEST(OctoRoundTrip, EveryStatementAssemblesToItsOpcode) {
  for (uint32_t quarter = 0; quarter < 4; quarter++) {
    std::string src = ": main\n";
    std::vector<uint8_t> expect;
    for (uint32_t op = quarter << 14; op < (quarter + 1) << 14; op++) {
      const std::string text = octo_statement(static_cast<uint16_t>(op), 0x1234);
      if (text.empty()) continue;
      src += text;
      expect.push_back(static_cast<uint8_t>(op >> 8));
      expect.push_back(static_cast<uint8_t>(op));
      if (text.rfind("if ", 0) == 0) {
        src += " clear";
        expect.push_back(0x00);
        expect.push_back(0xE0);
      } else if (op == 0xF000) {
        expect.push_back(0x12);
        expect.push_back(0x34);
      }
      src += '\n';
    }
    SCOPED_TRACE(testing::Message() << "opcodes 0x" << std::hex << (quarter << 14) << "-");
    OctoProgram prog;
    ASSERT_TRUE(octo_assemble(src, "statements.8o", &prog)) << prog.error;
    ASSERT_EQ(prog.bytes.size(), expect.size());
    for (size_t k = 0; k < expect.size(); k += 2) {
      if (prog.bytes[k] != expect[k] || prog.bytes[k + 1] != expect[k + 1]) {
        ADD_FAILURE() << std::hex << "at 0x" << k + 0x200 << ": 0x" << int(prog.bytes[k])
                      << int(prog.bytes[k + 1]) << ", not 0x" << int(expect[k])
                      << int(expect[k + 1]);
        break;
      }
    }
  }
}

}  // namespace
