// The machine record's field list: it names every byte of the record, an image of random field
// values comes back byte for byte, the comparison finds a change in any one field, images that do
// not fit are refused, and the start-up reset clears every emulated field.
#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "chip8_testutil.h"
#include "machine/chip8state.h"

using namespace chip8test;

namespace {

struct Span {
  size_t offset, size, align;
  std::string name;
  bool emulated;
};

// Where each visited field lies in the record.
struct Layout {
  const Chip8Machine &m;
  std::vector<Span> spans;
  void section(const char *) {}
  template <typename T>
  void add(const char *name, const T &value, bool emulated) {
    const size_t at = reinterpret_cast<const char *>(&value) - reinterpret_cast<const char *>(&m);
    spans.push_back({at, sizeof value, alignof(T), name, emulated});
  }
  template <typename T>
  void field(const char *name, const T &value) { add(name, value, true); }
  template <typename T>
  void host(const char *name, const T &value) { add(name, value, false); }
};

std::vector<Span> layout(const Chip8Machine &m) {
  Layout l{m, {}};
  chip8_visit(l, m);
  std::sort(l.spans.begin(), l.spans.end(), [](const Span &a, const Span &b) { return a.offset < b.offset; });
  return l.spans;
}

// Fills every emulated field with bytes from the generator.
struct Randomizer {
  std::mt19937 &rng;
  void section(const char *) {}
  template <typename T>
  void field(const char *, T &value) {
    auto *p = reinterpret_cast<uint8_t *>(&value);
    for (size_t k = 0; k < sizeof value; k++) p[k] = static_cast<uint8_t>(rng());
  }
  template <typename T>
  void host(const char *, T &) {}
};

TEST(MachineRecord, TheFieldListNamesEveryByteOfTheRecord) {
  auto m = std::make_unique<Chip8Machine>();
  const std::vector<Span> spans = layout(*m);
  size_t end = 0;
  for (const Span &s : spans) {
    SCOPED_TRACE(s.name);
    // Only the padding the field's own alignment asks for may lie between two fields.
    EXPECT_GE(s.offset, end) << "overlaps the field before it (listed twice?)";
    EXPECT_EQ(s.offset, (end + s.align - 1) / s.align * s.align) << "a field before it is not in the list";
    end = s.offset + s.size;
  }
  EXPECT_EQ((end + alignof(Chip8Machine) - 1) / alignof(Chip8Machine) * alignof(Chip8Machine), sizeof(Chip8Machine))
      << "the last fields of the record are not in the list";
}

TEST(MachineRecord, RandomFieldsComeBackByteForByte) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto m = std::make_unique<Chip8Machine>();
    Randomizer r{rng};
    chip8_visit(r, *m);
    auto copy = std::make_unique<Chip8Machine>();
    std::memcpy(static_cast<void *>(copy.get()), m.get(), sizeof(Chip8Machine));

    std::vector<uint8_t> image;
    chip8_saveimage(*m, &image);
    ASSERT_EQ(image.size(), chip8_imagesize());
    chip8_clearstate(*m);
    ASSERT_NE(chip8_comparestate(*m, *copy), "");
    std::string why;
    ASSERT_EQ(chip8_loadimage(*m, image.data(), image.size(), &why), 1) << why;
    EXPECT_EQ(std::memcmp(static_cast<const void *>(m.get()), copy.get(), sizeof(Chip8Machine)), 0);
    EXPECT_EQ(chip8_comparestate(*m, *copy), "");
  }
}

TEST(MachineRecord, TheComparisonNamesAnyOneChangedField) {
  auto a = std::make_unique<Chip8Machine>();
  auto b = std::make_unique<Chip8Machine>();
  chip8_clearstate(*a);
  for (const Span &s : layout(*a)) {
    SCOPED_TRACE(s.name);
    std::memcpy(static_cast<void *>(b.get()), a.get(), sizeof(Chip8Machine));
    // The last byte of the field: arrays differ at their end, numbers in their top byte.
    reinterpret_cast<uint8_t *>(b.get())[s.offset + s.size - 1] ^= 0x40;
    EXPECT_EQ(chip8_comparestate(*a, *b), s.emulated ? s.name : "");
  }
}

TEST(MachineRecord, ImagesThatDoNotFitAreRefused) {
  auto m = std::make_unique<Chip8Machine>();
  chip8_clearstate(*m);
  std::vector<uint8_t> good;
  chip8_saveimage(*m, &good);
  struct Case {
    const char *what;
    std::vector<uint8_t> image;
    const char *why;
  };
  std::vector<uint8_t> tag = good, longer = good, cut(good.begin(), good.end() - 1), len = good;
  tag[0] = 'X';
  longer.push_back(0);
  uint32_t first = 0;
  std::memcpy(&first, len.data() + 4, 4);
  first += 1;  // the first section one byte longer than its fields
  std::memcpy(len.data() + 4, &first, 4);
  const Case cases[] = {
      {"wrong first tag", tag, "missing"},
      {"one byte more", longer, "longer"},
      {"one byte less", cut, "past the end"},
      {"wrong section length", len, "length"},
      {"empty", {}, "missing"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto scratch = std::make_unique<Chip8Machine>();
    std::string why;
    EXPECT_EQ(chip8_loadimage(*scratch, c.image.data(), c.image.size(), &why), 0);
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

// Large clears give whole pages back instead of writing them: the bytes on both sides of the
// buffer, in the pages it shares with them, must keep their values, and every byte inside must
// read zero, whether the buffer starts and ends on a page boundary or not, and whether it was full
// or held a few stray bytes (at the edges of pages and of the buffer) among zeros.
TEST(MachineRecord, ZeroingABufferTouchesNothingBesideIt) {
  struct Case {
    size_t offset, size;
  } const cases[] = {{0, 10}, {1, 64 * 1024 + 3}, {4096, 128 * 1024}, {5, 300000}, {4095, 4097 * 3}, {8192, 1 << 20}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "offset " << c.offset << ", size " << c.size);
    for (const bool sparse : {false, true}) {
      SCOPED_TRACE(sparse ? "stray bytes among zeros" : "every byte set");
      std::vector<uint8_t> block(c.offset + c.size + 3 * 4096, 0xAB);
      const auto inside = block.begin() + static_cast<std::ptrdiff_t>(c.offset);
      const auto after = inside + static_cast<std::ptrdiff_t>(c.size);
      if (sparse) {
        std::fill(inside, after, 0);
        // The first and last byte, and bytes on both sides of every 4 KiB boundary inside.
        *inside = 1;
        *(after - 1) = 2;
        const uintptr_t base = reinterpret_cast<uintptr_t>(&*inside);
        for (size_t k = (4096 - base % 4096) % 4096; k < c.size; k += 4096) {
          inside[static_cast<std::ptrdiff_t>(k)] = 3;
          if (k > 0) inside[static_cast<std::ptrdiff_t>(k) - 1] = 4;
        }
        if (c.size > 4096 * 3) inside[static_cast<std::ptrdiff_t>(c.size / 2)] = 5;
      }
      chip8_zerobytes(&*inside, c.size);
      EXPECT_TRUE(std::all_of(block.begin(), inside, [](uint8_t b) { return b == 0xAB; }));
      EXPECT_TRUE(std::all_of(inside, after, [](uint8_t b) { return b == 0; }));
      EXPECT_TRUE(std::all_of(after, block.end(), [](uint8_t b) { return b == 0xAB; }));
      // Written again after the clear, the memory holds what is written.
      *inside = 1;
      *(after - 1) = 2;
      EXPECT_EQ(*inside, 1);
      EXPECT_EQ(*(after - 1), 2);
    }
  }
}

TEST_F(Chip8Test, TheStartUpResetClearsEveryEmulatedField) {
  std::mt19937 rng(7);
  Randomizer r{rng};
  chip8_visit(r, chip8);
  chip8host_resetstate();
  auto zero = std::make_unique<Chip8Machine>();
  chip8_clearstate(*zero);
  zero->chip_profile = chip8.chip_profile;  // the default profile, which is not all zeroes
  EXPECT_EQ(chip8_comparestate(chip8, *zero), "");
}

}  // namespace
