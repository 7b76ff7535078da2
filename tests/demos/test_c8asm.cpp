// The assembler: every instruction form's encoding, data and expressions, labels and constants,
// one clear error line per bad statement, the command line, and that each demo source assembles
// to exactly the committed program file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/c8asm/c8asm.h"

namespace {

namespace fs = std::filesystem;

// Each int is narrowed to its low 8 bits, so a list can mix the halves produced by W with plain
// byte values such as 0x80 without the caller casting.
std::vector<uint8_t> bytes_of(std::initializer_list<int> list) {
  std::vector<uint8_t> v;
  for (int b : list) v.push_back(static_cast<uint8_t>(b));
  return v;
}

std::vector<uint8_t> read_file(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  // Reads the whole file as raw bytes. A file that cannot be opened gives an empty vector, so a
  // comparison against expected bytes fails instead of throwing.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The assembler keeps its output, symbols and error counts in the global c8asm, so every test in
// this fixture and its subclasses shares that one state.
class C8asmTest : public ::testing::Test {
 protected:
  // Resetting before and after each test keeps one case's symbols, output buffer or error count
  // from leaking into the next.
  void SetUp() override { c8asm_reset(); }
  void TearDown() override { c8asm_reset(); }

  // Assembles the text; on success returns the program bytes.
  bool assemble(const std::string &text, std::vector<uint8_t> *out = nullptr) {
    // The file name is only what the messages show. The length comes from size() rather than from
    // a terminator, so a source holding a NUL byte is passed whole.
    const int ok =
        c8asm_assemble("test.asm", reinterpret_cast<const uint8_t *>(text.data()), text.size());
    // The copy happens whether or not assembly succeeded. ErrorTest relies on this: after a
    // failure c8asm.size must be 0, so out ends up empty.
    if (out) out->assign(c8asm.output, c8asm.output + c8asm.size);
    // Only a return of exactly 1 counts as success.
    return ok == 1;
  }
};

// ---------------------------------------------------------------------------------------------

struct EncodingCase {
  const char *source;
  // Every byte of the program, in order; an empty vector means the source must produce no output
  // at all.
  std::vector<uint8_t> expected;
};

// GoogleTest uses this overload to name a failing parameter, so a failure shows the source text
// rather than a byte dump of the struct.
void PrintTo(const EncodingCase &c, std::ostream *os) { *os << '"' << c.source << '"'; }

class EncodingTest : public C8asmTest, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(EncodingTest, AssemblesToExpectedBytes) {
  std::vector<uint8_t> out;
  ASSERT_TRUE(assemble(GetParam().source, &out)) << c8asm.errortext;
  EXPECT_EQ(out, GetParam().expected);
}

// Expands to two list elements, high byte first, because instructions are stored big-endian. For
// example, W(0x3342) gives 0x33, 0x42.
#define W(w) ((w) >> 8) & 0xFF, (w)&0xFF

// Each instruction spelling must give exactly one encoding. Sprite sizes run from 1 to 256, and
// 256 is stored as 0, so "SPRW 256" gives 0x0300. LDL is four bytes: 0x01, then the top byte of
// its 24-bit address, then the low 16 bits, so 0x0F1234 gives 01 0F 12 34. A byte operand accepts
// -1 as 0xFF.
INSTANTIATE_TEST_SUITE_P(
    EveryInstructionForm, EncodingTest,
    ::testing::Values(
        EncodingCase{"CLS", bytes_of({W(0x00E0)})}, EncodingCase{"RET", bytes_of({W(0x00EE)})},
        EncodingCase{"SCD 5", bytes_of({W(0x00C5)})}, EncodingCase{"SCD 0", bytes_of({W(0x00C0)})},
        EncodingCase{"SCR", bytes_of({W(0x00FB)})}, EncodingCase{"SCL", bytes_of({W(0x00FC)})},
        EncodingCase{"EXIT", bytes_of({W(0x00FD)})}, EncodingCase{"LOW", bytes_of({W(0x00FE)})},
        EncodingCase{"HIGH", bytes_of({W(0x00FF)})}, EncodingCase{"TXOFF", bytes_of({W(0x0010)})},
        EncodingCase{"TXON", bytes_of({W(0x0011)})},
        EncodingCase{"LDL I, 0x0F1234", bytes_of({W(0x010F), W(0x1234)})},
        EncodingCase{"LDL I, 0x300", bytes_of({W(0x0100), W(0x0300)})},
        EncodingCase{"PAL 0", bytes_of({W(0x0200)})},
        EncodingCase{"PAL 255", bytes_of({W(0x02FF)})},
        EncodingCase{"SPRW 256", bytes_of({W(0x0300)})},
        EncodingCase{"SPRW 16", bytes_of({W(0x0310)})},
        EncodingCase{"SPRH 1", bytes_of({W(0x0401)})},
        EncodingCase{"SPRH 256", bytes_of({W(0x0400)})},
        EncodingCase{"ALPHA 0x80", bytes_of({W(0x0580)})},
        EncodingCase{"PLAY", bytes_of({W(0x0600)})}, EncodingCase{"PLAY 3", bytes_of({W(0x0603)})},
        EncodingCase{"STOP", bytes_of({W(0x0700)})},
        EncodingCase{"BLEND 15", bytes_of({W(0x080F)})},
        EncodingCase{"COLL 28", bytes_of({W(0x091C)})},
        EncodingCase{"JP 0x234", bytes_of({W(0x1234)})},
        EncodingCase{"JP V0, 0x300", bytes_of({W(0xB300)})},
        EncodingCase{"CALL 0x2AB", bytes_of({W(0x22AB)})},
        EncodingCase{"SE V3, 0x42", bytes_of({W(0x3342)})},
        EncodingCase{"SE V3, V4", bytes_of({W(0x5340)})},
        EncodingCase{"SNE VA, -1", bytes_of({W(0x4AFF)})},
        EncodingCase{"SNE V1, VF", bytes_of({W(0x91F0)})},
        EncodingCase{"LD V5, 200", bytes_of({W(0x65C8)})},
        EncodingCase{"LD V1, V2", bytes_of({W(0x8120)})},
        EncodingCase{"LD I, 0x5C", bytes_of({W(0xA05C)})},
        EncodingCase{"LD I, 0xFFF", bytes_of({W(0xAFFF)})},
        EncodingCase{"LD V7, DT", bytes_of({W(0xF707)})},
        EncodingCase{"LD V7, K", bytes_of({W(0xF70A)})},
        EncodingCase{"LD DT, V8", bytes_of({W(0xF815)})},
        EncodingCase{"LD ST, V9", bytes_of({W(0xF918)})},
        EncodingCase{"LD F, VA", bytes_of({W(0xFA29)})},
        EncodingCase{"LD HF, VB", bytes_of({W(0xFB30)})},
        EncodingCase{"LD B, VC", bytes_of({W(0xFC33)})},
        EncodingCase{"LD [I], VD", bytes_of({W(0xFD55)})},
        EncodingCase{"LD VE, [I]", bytes_of({W(0xFE65)})},
        EncodingCase{"LD R, V3", bytes_of({W(0xF375)})},
        EncodingCase{"LD V3, R", bytes_of({W(0xF385)})},
        EncodingCase{"ADD V1, 10", bytes_of({W(0x710A)})},
        EncodingCase{"ADD V1, V2", bytes_of({W(0x8124)})},
        EncodingCase{"ADD I, V6", bytes_of({W(0xF61E)})},
        EncodingCase{"OR V1, V2", bytes_of({W(0x8121)})},
        EncodingCase{"AND V1, V2", bytes_of({W(0x8122)})},
        EncodingCase{"XOR V1, V2", bytes_of({W(0x8123)})},
        EncodingCase{"SUB V1, V2", bytes_of({W(0x8125)})},
        EncodingCase{"SHR V4", bytes_of({W(0x8446)})},
        EncodingCase{"SHR V4, V5", bytes_of({W(0x8456)})},
        EncodingCase{"SUBN V1, V2", bytes_of({W(0x8127)})},
        EncodingCase{"SHL V4", bytes_of({W(0x844E)})},
        EncodingCase{"SHL V4, V5", bytes_of({W(0x845E)})},
        EncodingCase{"RND V2, 0x0F", bytes_of({W(0xC20F)})},
        EncodingCase{"DRW V1, V2, 5", bytes_of({W(0xD125)})},
        EncodingCase{"DRW V1, V2, 0", bytes_of({W(0xD120)})},
        EncodingCase{"SKP V3", bytes_of({W(0xE39E)})},
        EncodingCase{"SKNP V3", bytes_of({W(0xE3A1)})},
        // spelling: case, spacing, tabs, CR line ends, comments
        EncodingCase{"\tld   va , [ i ]   ; comment", bytes_of({W(0xFA65)})},
        EncodingCase{"cls\r\nRet\r\n", bytes_of({W(0x00E0), W(0x00EE)})}));

// Data, expressions, labels and constants.
INSTANTIATE_TEST_SUITE_P(
    DataAndExpressions, EncodingTest,
    ::testing::Values(
        EncodingCase{"db 1, 255, -128", bytes_of({1, 255, 0x80})},
        EncodingCase{"dw 0x1234, -1, 65535", bytes_of({0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFF})},
        EncodingCase{"db 0b1010, 1+2*3, (1+2)*3, 7/2, 7%3, -7/2", bytes_of({10, 7, 9, 3, 1, 0xFD})},
        EncodingCase{"db 1<<4, 0x80>>3, 0xF0&0x3C, 1|6, 5^3, ~0x0F, -(-5), +4",
                     bytes_of({16, 16, 0x30, 7, 6, 0xF0, 5, 4})},
        // | is loosest, then ^, &, shifts, + -, * / %
        EncodingCase{"db 1|2^3&4<<1+1*2", bytes_of({1 | (2 ^ (3 & (4 << (1 + 1 * 2))))})},
        EncodingCase{"db 0x12345 >> 8 & 0xFF", bytes_of({0x23})},
        // labels: backward, forward, '$' and label arithmetic
        EncodingCase{"start: JP start", bytes_of({W(0x1200)})},
        EncodingCase{"JP end\nCLS\nend:", bytes_of({W(0x1204), W(0x00E0)})},
        EncodingCase{"CLS\nJP $", bytes_of({W(0x00E0), W(0x1202)})},
        EncodingCase{"one: two:\nthree: CLS\nLD I, three + 1\ndw one, two",
                     bytes_of({W(0x00E0), W(0xA201), W(0x0200), W(0x0200)})},
        EncodingCase{"LDL I, data\ndata: db 7", bytes_of({W(0x0100), W(0x0204), 7})},
        EncodingCase{"Loop: CLS\nloop: JP Loop", bytes_of({W(0x00E0), W(0x1200)})},
        // constants may use labels and constants defined later; '$' is where the constant stands
        EncodingCase{"LEN equ end - start\nstart: db LEN, HALF\nHALF equ LEN / 2\nend:",
                     bytes_of({2, 1})},
        EncodingCase{"CLS\nHERE equ $\ndw HERE", bytes_of({W(0x00E0), W(0x0202)})},
        // a sample header's 24-bit length, as the demos write it
        EncodingCase{"N equ 0x012345\ndb N >> 16, N >> 8 & 0xFF, N & 0xFF",
                     bytes_of({1, 0x23, 0x45})},
        EncodingCase{"", bytes_of({})}, EncodingCase{"; only a comment\n\n   \n", bytes_of({})}));

// ---------------------------------------------------------------------------------------------

struct ErrorCase {
  // Stored as std::string, not a pointer, so cases can be built with repeat() and can carry an
  // embedded NUL, as the "C\0S" case does with an explicit length.
  std::string source;
  int line;             // of the first error
  const char *message;  // part of its text
};

// Only the first 60 characters are printed, because some sources here are over a thousand
// characters long.
void PrintTo(const ErrorCase &c, std::ostream *os) { *os << '"' << c.source.substr(0, 60) << '"'; }

class ErrorTest : public C8asmTest, public ::testing::WithParamInterface<ErrorCase> {};

// A refused source must count at least one error, and report the line of the first one with text
// containing the expected fragment. It must also leave no program behind.
TEST_P(ErrorTest, RefusesWithLineAndReason) {
  std::vector<uint8_t> out;
  EXPECT_FALSE(assemble(GetParam().source, &out));
  EXPECT_GE(c8asm.errors, 1);
  EXPECT_EQ(c8asm.errorline, GetParam().line);
  EXPECT_NE(std::string(c8asm.errortext).find(GetParam().message), std::string::npos)
      << "error text: " << c8asm.errortext;
  // No partial output survives a failure, even when the bad line follows good ones.
  EXPECT_EQ(c8asm.size, 0u);
}

// Builds long or deeply nested inputs, such as 100 opening parentheses or 1100 characters on one
// line, without writing them out.
std::string repeat(const std::string &s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

INSTANTIATE_TEST_SUITE_P(
    BadLines, ErrorTest,
    ::testing::Values(
        ErrorCase{"CLS\nFOO V1", 2, "unknown instruction 'FOO'"},
        ErrorCase{"LD V0", 1, "LD takes 2 operands, found 1"},
        ErrorCase{"SE V1, V2, V3", 1, "SE takes 2 operands, found 3"},
        ErrorCase{"CLS V1", 1, "CLS takes 0 operands, found 1"},
        ErrorCase{"PLAY 1, 2", 1, "PLAY takes 0 or 1 operands, found 2"},
        ErrorCase{"db", 1, "db needs at least one value"}, ErrorCase{"db 1,,2", 1, "missing value"},
        // values out of their field
        ErrorCase{"CLS\n\nLD V0, 256", 3, "does not fit in a byte"},
        ErrorCase{"ADD V0, -129", 1, "does not fit in a byte"},
        ErrorCase{"DRW V0, V1, 16", 1, "does not fit in 4 bits"},
        ErrorCase{"SCD -1", 1, "does not fit in 4 bits"},
        ErrorCase{"BLEND 16", 1, "does not fit in 4 bits"}, ErrorCase{"SPRW 0", 1, "sprite size"},
        ErrorCase{"SPRH 257", 1, "sprite size"}, ErrorCase{"dw 65536", 1, "does not fit in a word"},
        // addresses that would send the machine outside program memory
        ErrorCase{"JP 0x100", 1, "below program memory"},
        ErrorCase{"CALL 0x1FF", 1, "below program memory"},
        ErrorCase{"JP V0, 0x000", 1, "below program memory"},
        ErrorCase{"JP 0x1000", 1, "outside 0x000..0xFFF"},
        ErrorCase{"JP -2", 1, "address -2 is negative"},
        ErrorCase{"LD I, 0x150", 1, "below program memory"},
        ErrorCase{"LD I, 0x1000", 1, "use LDL"}, ErrorCase{"LDL I, 0x1FF", 1, "program memory"},
        ErrorCase{"LDL I, 0x100200", 1, "program memory"},
        ErrorCase{"LDL I, 0x123456", 1, "program memory"},
        ErrorCase{"LD I, big\nbig equ 0x1000", 1, "use LDL"},
        // operand kinds
        ErrorCase{"OR V1, 5", 1, "expected a register V0 to VF, found '5'"},
        ErrorCase{"SKP 3", 1, "expected a register"},
        ErrorCase{"ADD V1, K", 1, "expected a value, found 'K'"},
        ErrorCase{"LD DT, 5", 1, "LD cannot take these operands"},
        ErrorCase{"LD 5, V0", 1, "LD cannot take these operands"},
        ErrorCase{"LD I, V0", 1, "LD cannot take these operands"},
        ErrorCase{"LDL V0, 0x300", 1, "LDL cannot take these operands"},
        ErrorCase{"JP V1, 0x300", 1, "needs V0 first"},
        // names
        ErrorCase{"JP nowhere", 1, "unknown name 'nowhere'"},
        ErrorCase{"a: CLS\nCLS\na: CLS", 3, "'a' is already defined on line 1"},
        ErrorCase{"n equ 1\nn: CLS", 2, "already defined on line 1"},
        ErrorCase{"V3: CLS", 1, "register or operand name"},
        ErrorCase{"dt equ 4", 1, "register or operand name"},
        ErrorCase{repeat("a", 40) + ": CLS", 1, "longer than 31 characters"},
        ErrorCase{"x equ y + 1\ny equ x\nJP x", 2, "'x' is defined in terms of itself"},
        ErrorCase{"n equ", 1, "equ needs a value"}, ErrorCase{"equ 5", 1, "equ needs a name"},
        // expressions
        ErrorCase{"LD V0, 1/0", 1, "division by zero"},
        ErrorCase{"LD V0, 1 % 0", 1, "division by zero"},
        ErrorCase{"LD V0, (1+2", 1, "missing ')'"}, ErrorCase{"LD V0, 0x", 1, "bad number '0x'"},
        ErrorCase{"LD V0, 12ab", 1, "bad number '12ab'"},
        ErrorCase{"LD V0, 0b102", 1, "bad number '0b102'"},
        ErrorCase{"LD V0, 1 2", 1, "unexpected '2' in expression"},
        ErrorCase{"LD V0, 99999999999", 1, "too large"},
        ErrorCase{"LD V0, 1 << 64", 1, "shift count"},
        ErrorCase{"db 0xFFFFFFFF * 0xFFFFFFFF", 1, "value out of range"},
        ErrorCase{"db " + repeat("(", 100) + "1" + repeat(")", 100), 1, "nested too deeply"},
        ErrorCase{"db " + repeat("-", 100) + "1", 1, "nested too deeply"},
        // the line itself
        ErrorCase{"CLS\n@", 2, "unexpected '@'"}, ErrorCase{"CLS\nLD, V0", 2, "unexpected ','"},
        ErrorCase{"CLS\n" + repeat("x", 1100), 2, "longer than 1024 characters"},
        ErrorCase{std::string("CLS\nC\0S", 7), 2, "NUL byte"},
        // bare commas: more operands than any line of values can hold
        ErrorCase{"CLS\ndw 1" + repeat(",", 600), 2, "too many operands (601, at most 514)"},
        ErrorCase{"CLS\ndb " + repeat(",", 1000), 2, "too many operands (1001"},
        ErrorCase{"dw " + repeat(",", 513), 1, "missing value"},
        ErrorCase{"\xC3\xA9t\xC3\xA9: CLS", 1, "unexpected '\\xC3'"}));

TEST_F(C8asmTest, ConstantsFailingOnTheirOwnLineAreReportedThereOnce) {
  EXPECT_FALSE(assemble("JP target\nCLS\ntarget equ 1/0\nLD V0, target"));
  EXPECT_EQ(c8asm.errorline, 3);
  EXPECT_EQ(c8asm.errors, 1);
}

TEST_F(C8asmTest, EveryBadLineIsCountedAndTheFirstIsKept) {
  EXPECT_FALSE(assemble("CLS\nLD V0, 300\nCLS\nDRW V0, V1, 20\nJP 0x10"));
  EXPECT_EQ(c8asm.errors, 3);
  EXPECT_EQ(c8asm.errorline, 2);
}

TEST_F(C8asmTest, RefusesAProgramLargerThanProgramMemory) {
  // Lines of 512 bytes each: 2048 fill the 1 MiB of program memory, one more is too many.
  const std::string line = "dw 0" + repeat(",0", 255) + "\n";
  // 2048 such lines fill the output exactly, 2048 × 512 = 1048576 bytes, and the assertion below
  // pins that equal to C8ASM_MAXOUTPUT. A program at the limit is accepted.
  EXPECT_TRUE(assemble(repeat(line, 2048)));
  EXPECT_EQ(c8asm.size, C8ASM_MAXOUTPUT);
  // One more line overflows. The error is charged to that line, 2049, not to the end of the
  // source.
  EXPECT_FALSE(assemble(repeat(line, 2049)));
  EXPECT_EQ(c8asm.errorline, 2049);
  EXPECT_NE(std::string(c8asm.errortext).find("does not fit in memory"), std::string::npos);
}

// Defines C8ASM_MAXSYMBOLS + 1 labels, l0 through lN, one per line. The label that exceeds the
// table therefore sits on line C8ASM_MAXSYMBOLS + 1, which is where the error must point.
TEST_F(C8asmTest, RefusesTooManyNames) {
  std::string text;
  for (int i = 0; i <= C8ASM_MAXSYMBOLS; ++i) text.append("l").append(std::to_string(i)).append(":\n");
  EXPECT_FALSE(assemble(text));
  EXPECT_EQ(c8asm.errorline, C8ASM_MAXSYMBOLS + 1);
  EXPECT_NE(std::string(c8asm.errortext).find("too many"), std::string::npos);
}

// A successful assembly leaves an output buffer and a symbol table behind. Reset must free both
// and zero every count, not just mark them empty.
TEST_F(C8asmTest, ResetReleasesEverything) {
  ASSERT_TRUE(assemble("a: CLS\nJP a"));
  c8asm_reset();
  EXPECT_EQ(c8asm.output, nullptr);
  EXPECT_EQ(c8asm.symbols, nullptr);
  EXPECT_EQ(c8asm.size, 0u);
  EXPECT_EQ(c8asm.errors, 0);
  EXPECT_EQ(c8asm.numsymbols, 0);
}

// ---------------------------------------------------------------------------------------------
// Files and the command line

class C8asmFileTest : public C8asmTest {
 protected:
  // Each test gets its own directory, named by process id and test name, so concurrent runs and
  // different tests never share files.
  void SetUp() override {
    C8asmTest::SetUp();
    // The directory name joins the process id and the test name, so two runs of the same test
    // differ by pid and two tests in one run differ by name.
    dir_ = fs::temp_directory_path() /
           ("c8asm_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The directory is removed before the base fixture resets the assembler.
    fs::remove_all(dir_);
    C8asmTest::TearDown();
  }
  fs::path write(const char *name, const std::string &text) {
    const fs::path p = dir_ / name;
    // Binary mode keeps the text byte for byte, so a line end in the source is exactly what the
    // assembler reads.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  int run(const std::string &args) {
    // Runs the built assembler through the shell. Each path is wrapped in single quotes, and
    // stdout and stderr both go to out.txt for output() to read.
    const std::string cmd = "'" TELLARIX_BINARY_DIR "/tools/c8asm/c8asm' " + args + " >'" +
                            (dir_ / "out.txt").string() + "' 2>&1";
    const int raw = std::system(cmd.c_str());
    // Gives the exit status, or -1 when the process did not exit normally, for example when a
    // signal killed it.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  std::string output() {
    const auto b = read_file(dir_ / "out.txt");
    return std::string(b.begin(), b.end());
  }
  fs::path dir_;
};

TEST_F(C8asmFileTest, AssemblesAFileAndWritesTheProgram) {
  // "start" is at 0x200, so "LD V0, 1" becomes 60 01 and "JP start" becomes 12 00.
  const fs::path in = write("p.asm", "start: LD V0, 1\nJP start\n");
  const fs::path out = dir_ / "p.ch8";
  ASSERT_TRUE(c8asm_assemblefile(in.string().c_str()));
  ASSERT_TRUE(c8asm_writefile(out.string().c_str()));
  EXPECT_EQ(read_file(out), bytes_of({0x60, 0x01, 0x12, 0x00}));
}

TEST_F(C8asmFileTest, MissingFilesAndUnwritablePathsFail) {
  // A missing input file is a failure, not an empty program.
  EXPECT_FALSE(c8asm_assemblefile((dir_ / "none.asm").string().c_str()));
  ASSERT_TRUE(assemble("CLS"));
  // Writing does not create missing parent directories, so a path under nonexistent directories
  // fails even after a good assembly.
  EXPECT_FALSE(c8asm_writefile((dir_ / "no" / "such" / "dir.ch8").string().c_str()));
}

TEST_F(C8asmFileTest, CommandLineStatusAndOutput) {
  const fs::path good = write("good.asm", "CLS\n");
  const fs::path bad = write("bad.asm", "CLS\nLD V0, 300\nFOO\n");
  const fs::path out = dir_ / "out.ch8";

  // The exit status separates outcomes: 0 is success, 1 is an input or assembly failure, and 2 is
  // a command-line misuse.
  EXPECT_EQ(run("'" + good.string() + "' -o '" + out.string() + "'"), 0);
  EXPECT_EQ(read_file(out), bytes_of({0x00, 0xE0}));
  fs::remove(out);

  // Only pass-1 faults are listed while they exist (the unknown instruction on line 3).
  EXPECT_EQ(run("'" + bad.string() + "' -o '" + out.string() + "'"), 1);
  // A failed assembly must not create the output file at all.
  EXPECT_FALSE(fs::exists(out));
  EXPECT_NE(output().find(bad.string() + ":3: unknown instruction 'FOO'"), std::string::npos)
      << output();

  // Status 2 covers a missing -o, a missing input name and an unknown option.
  EXPECT_EQ(run("'" + good.string() + "'"), 2);
  EXPECT_EQ(run("-o '" + out.string() + "'"), 2);
  EXPECT_EQ(run("'" + good.string() + "' -x -o '" + out.string() + "'"), 2);
  // A missing input file is reported like an assembly failure, with status 1, and no output is
  // written.
  EXPECT_EQ(run("'" + (dir_ / "none.asm").string() + "' -o '" + out.string() + "'"), 1);
  EXPECT_FALSE(fs::exists(out));
}

// ---------------------------------------------------------------------------------------------
// The demo programs

std::vector<fs::path> demo_sources() {
  // Directory iteration order is unspecified, so the test below checks each source on its own
  // rather than by position.
  std::vector<fs::path> v;
  for (const auto &e : fs::directory_iterator(fs::path(TELLARIX_SOURCE_DIR) / "demos"))
    if (e.path().extension() == ".asm") v.push_back(e.path());
  return v;
}

TEST_F(C8asmTest, EachDemoAssemblesToItsCommittedProgram) {
  const auto sources = demo_sources();
  // Exactly three demo sources are expected, so a demo added or removed without updating this
  // count fails here.
  ASSERT_EQ(sources.size(), 3u);
  for (const fs::path &src : sources) {
    SCOPED_TRACE(src.string());
    const std::string name = src.stem().string() + ".ch8";
    ASSERT_TRUE(c8asm_assemblefile(src.string().c_str())) << c8asm.errortext;
    const std::vector<uint8_t> built(c8asm.output, c8asm.output + c8asm.size);
    // Every demo must rebuild byte for byte into the program file kept under res in the source
    // tree.
    EXPECT_EQ(built, read_file(fs::path(TELLARIX_SOURCE_DIR) / "res" / name))
        << "res/" << name << " is out of date: assemble demos/" << src.filename().string();
    // The copy under res in the build tree must match the fresh assembly as well.
    EXPECT_EQ(built, read_file(fs::path(TELLARIX_BINARY_DIR) / "res" / name));
  }
}

}  // namespace
