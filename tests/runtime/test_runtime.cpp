// Debug print, fatal reports and the accounting allocator.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "runtime/coremem.h"
#include "runtime/debug.h"

namespace {

// The fixture zeroes the global usage counters before each test, so in-use and peak both start at
// 0 whatever earlier tests allocated or leaked.
class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override { wrap_resetusage(); }
};

// The in-use counter grows by malloc_usable_size of each block rather than the size asked for, so
// a request of 100 may count more than 100; the peak is compared against the sum of both blocks.
TEST_F(RuntimeTest, AllocationAddsUsableSizeAndFreeReturnsIt) {
  void *a = wrap_malloc(100);
  ASSERT_NE(a, nullptr);
  const uint32_t usable = static_cast<uint32_t>(malloc_usable_size(a));
  EXPECT_GE(usable, 100u);
  EXPECT_EQ(g_mem_in_use.load(), usable);
  void *b = wrap_malloc(1000);
  // With a and b both live, in-use equals usable(a) + usable(b), and that sum is the highest value
  // the peak can reach in this test.
  const uint32_t both = g_mem_in_use.load();
  wrap_free(b);
  EXPECT_EQ(g_mem_in_use.load(), usable);
  EXPECT_EQ(g_mem_in_use_peak.load(), both);  // the peak keeps the highest value
  wrap_free(a);
  EXPECT_EQ(g_mem_in_use.load(), 0u);
  EXPECT_EQ(g_mem_in_use_peak.load(), both);
}

TEST_F(RuntimeTest, FreeingNullIsReportedWithCallerLineAndChangesNothing) {
  void *a = wrap_malloc(10);
  const uint32_t before = g_mem_in_use.load();
  testing::internal::CaptureStdout();
  // The expected report names this source file and the line of the wrap_free call itself, so the
  // line number is taken one below this one.
  const int line = __LINE__ + 1;
  wrap_free(nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "tests/runtime/test_runtime.cpp(" + std::to_string(line) +
                     "): wrap_free() tried to free a NULL pointer!\n");
  EXPECT_EQ(g_mem_in_use.load(), before);
  wrap_free(a);
}

TEST_F(RuntimeTest, FailedAllocationIsReportedAndReturnsNull) {
  testing::internal::CaptureStdout();
  // Half of the largest size_t is more than any allocation can provide, so the request fails; the
  // file name and line are passed in directly and must appear in the report.
  void *p = _wrap_malloc_dbg(static_cast<size_t>(-1) / 2, "sound/soundsystem", 43);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(g_mem_in_use.load(), 0u);
  EXPECT_NE(out.find("sound/soundsystem(43): wrap_malloc("), std::string::npos) << out;
  EXPECT_NE(out.find(") failed!\n"), std::string::npos);
}

TEST_F(RuntimeTest, ShowUsagePrintsBothCounters) {
  void *a = wrap_malloc(64);
  const uint32_t used = g_mem_in_use.load();
  testing::internal::CaptureStdout();
  wrap_showusage();
  // After one allocation from zeroed counters, in-use and peak hold the same value, so both
  // numbers in the line equal used.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "memory usage: " + std::to_string(used) + " (peak: " + std::to_string(used) + ")\n");
  wrap_free(a);
}

// Lengths 0 to 9 cover empty, short and longer runs; bytes past n must keep their 0xEE fill, which
// shows that copy and fill stop exactly at n.
TEST(RuntimeMemory, CopyAndFillHandleEveryTailLength) {
  for (size_t n = 0; n <= 9; ++n) {
    uint8_t src[16], dst[16];
    for (int i = 0; i < 16; ++i) src[i] = static_cast<uint8_t>(i + 1);
    std::memset(dst, 0xEE, sizeof dst);
    wrap_memcpy(dst, src, n);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(dst[i], i < n ? src[i] : 0xEE) << n << " " << i;
    wrap_memset(dst, 0x5A, n);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(dst[i], i < n ? 0x5A : 0xEE) << n << " " << i;
    wrap_memclr(dst, n);
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(dst[i], 0);
  }
}

// The fatal reports print on standard output; the death tests send it to stderr to match it.
TEST(RuntimeDeath, AssertionPrintsSourceLineAndExitsWithStatusOne) {
  // dup2(2, 1) in the death-test child sends standard output to standard error, which EXPECT_EXIT
  // matches; the anchored pattern requires the whole output to be exactly that one line.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        _dbg_assert("graphics/bitmap", 12, "src.data");
      },
      testing::ExitedWithCode(1), "^graphics/bitmap\\(12\\): assertion failed: src.data\n$");
}

TEST(RuntimeDeath, ErrorPrintsMessageAndExitsWithStatusOne) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        error("no memory");
      },
      testing::ExitedWithCode(1), "^Error: no memory\n$");
}

}  // namespace
