// Every shared Octo source assembles to exactly the bytes of the reference build beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assembler/octo.h"

namespace {

namespace fs = std::filesystem;

// Opens in binary so the bytes compare exactly; a file that cannot be opened yields an empty
// string rather than an error.
std::string readfile(const fs::path &p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Lists the .8o files in the sources directory sorted by path, so runs visit them in a fixed
// order; each filesystem call takes an error_code, so a missing or unreadable directory gives a
// short or empty list instead of throwing.
std::vector<fs::path> octosources() {
  std::vector<fs::path> out;
  fs::path dir = fs::path(TELLARIX_OCTO_DIR) / "sources";
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return out;
  for (const auto &e : fs::directory_iterator(dir, ec))
    if (e.path().extension() == ".8o") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(OctoSources, EverySourceMatchesItsReferenceBytes) {
  std::vector<fs::path> sources = octosources();
  // With no sources found the test is skipped rather than passed or failed.
  if (sources.empty()) GTEST_SKIP() << "no Octo sources in " << TELLARIX_OCTO_DIR;
  int identical = 0;
  for (const fs::path &src : sources) {
    SCOPED_TRACE(src.filename().string());
    fs::path ref = src;
    ref.replace_extension(".ch8");
    std::string want = readfile(ref);
    // An empty reference, which is also what an unreadable .ch8 gives, stops the whole test, not
    // only this source.
    ASSERT_FALSE(want.empty()) << "no reference bytes for " << src;
    OctoProgram p;
    int ok = octo_assemble(readfile(src), src.filename().string(), &p);
    EXPECT_EQ(ok, 1) << p.error;
    // A failed assembly has no bytes worth comparing, so the source only counts as not identical.
    if (!ok) continue;
    std::string got(p.bytes.begin(), p.bytes.end());
    // diff stops at the first unequal byte or at the end of the shorter output; the message adds
    // 0x200 so a mismatch at byte 3 is reported as 0x203.
    size_t diff = 0;
    while (diff < got.size() && diff < want.size() && got[diff] == want[diff]) ++diff;
    EXPECT_TRUE(got == want) << "size " << got.size() << " (want " << want.size() << "), first difference at 0x"
                             << std::hex << 0x200 + diff;
    if (got == want) ++identical;
    // Each emitted byte must have exactly one entry in p.lines.
    EXPECT_EQ(p.lines.size(), p.bytes.size());
  }
  std::printf("%d of %zu sources identical\n", identical, sources.size());
}

}  // namespace
