// WAV files: the reader over files in memory and through the file layer, and the writer.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "runtime/coremem.h"
#include "sound/loadwav.h"
#include "sound/soundsystem.h"
#include "sound_test_util.h"

using namespace soundtest;

namespace {

// Each case and test starts from a reset sound system and an empty record. The volume of 77 is a
// marker: after a parse, the test can check that fields outside the WAV format were not touched.
class WavTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Soundsystem_Reset();
    sound_ = Sound{};
    sound_.volume = 77;  // a field the reader must leave alone
  }
  void TearDown() override {
    // A successful parse leaves its allocation in block (the tests expect block to equal data).
    // Freeing it here lets a case be rerun through TearDown and SetUp without leaking.
    if (sound_.block != nullptr) wrap_free(sound_.block);
    Soundsystem_Reset();
  }
  // Standard output is captured around the parse so that each case can compare the reader's
  // message exactly, or confirm that it printed nothing.
  int parse(const std::vector<uint8_t> &bytes, std::string *output) {
    testing::internal::CaptureStdout();
    const int result = Soundsystem_ParseWAV(bytes.data(), bytes.size(), &sound_);
    *output = testing::internal::GetCapturedStdout();
    return result;
  }
  Sound sound_;
};

// Copies size bytes from data, so the result depends on size being right as well as on the
// pointer.
std::vector<uint8_t> sample_bytes(const Sound &s) {
  const auto *p = static_cast<const uint8_t *>(s.data);
  return std::vector<uint8_t>(p, p + s.size);
}

// The expected length is size divided by bytes per sample, rounded down, counting samples rather
// than frames. For example, 8-bit stereo gives 2000 / 1 = 2000, an odd 1999 at 16 bits gives 999,
// and 24-bit gives 2000 / 3 = 666.
TEST_F(WavTest, AcceptedFilesFillTheRecord) {
  struct Case {
    const char *what;
    std::function<void(WavSpec &)> edit;
    uint16_t channels, bits;
    uint32_t frequency, size, length;
  } cases[] = {
      {"16-bit mono", [](WavSpec &) {}, 1, 16, 22050, 2000, 1000},
      {"8-bit stereo",
       [](WavSpec &w) {
         w.bits = 8;
         w.channels = 2;
       },
       2, 8, 22050, 2000, 2000},
      {"WAVE at 8 without RIFF", [](WavSpec &w) { w.riff = "RIFX"; }, 1, 16, 22050, 2000, 1000},
      {"RIFF without WAVE", [](WavSpec &w) { w.wave = "AVI "; }, 1, 16, 22050, 2000, 1000},
      {"fourth byte of fmt not read", [](WavSpec &w) { w.fmt = "fmt!"; }, 1, 16, 22050, 2000, 1000},
      {"trailing chunk after the data", [](WavSpec &w) { w.extra = 30; }, 1, 16, 22050, 2000, 1000},
      {"data size below the data", [](WavSpec &w) { w.datasize = 1500; }, 1, 16, 22050, 1500, 750},
      {"odd 16-bit data size", [](WavSpec &w) { w.datasize = 1999; }, 1, 16, 22050, 1999, 999},
      {"24-bit", [](WavSpec &w) { w.bits = 24; }, 1, 24, 22050, 2000, 666},
      {"no samples", [](WavSpec &w) { w.data.clear(); }, 1, 16, 22050, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Tearing down and setting up again frees the previous case's block and restores the marker
    // volume before the next file is parsed.
    TearDown();
    SetUp();
    WavSpec w;
    w.data = pattern(2000);
    c.edit(w);
    const std::vector<uint8_t> file = make_wav(w);
    std::string out;
    ASSERT_EQ(parse(file, &out), 1);
    EXPECT_EQ(out, "");
    ASSERT_NE(sound_.data, nullptr);
    EXPECT_EQ(sound_.block, sound_.data);
    EXPECT_EQ(sound_.channels, c.channels);
    EXPECT_EQ(sound_.bits, c.bits);
    EXPECT_EQ(sound_.frequency, c.frequency);
    EXPECT_EQ(sound_.size, c.size);
    EXPECT_EQ(sound_.length, c.length);
    // The samples are expected to be copied from offset 44 onward, taking only the declared size.
    // So a smaller size field or trailing fill never reaches the record.
    EXPECT_EQ(sample_bytes(sound_), std::vector<uint8_t>(file.begin() + 44, file.begin() + 44 + c.size));
    EXPECT_EQ(sound_.volume, 77);
    EXPECT_EQ(sound_.step, 0u);
  }
}

TEST_F(WavTest, RefusedFilesLeaveNoDataAndPrintTheirMessage) {
  WavSpec base;
  base.data = pattern(2000);
  auto with = [&](const std::function<void(WavSpec &)> &edit) {
    WavSpec w = base;
    edit(w);
    return make_wav(w);
  };
  // Byte 16 is the low byte of the format chunk size. Setting it to 18 and inserting two bytes at
  // 36 shifts the "data" tag to 38. The format fields were already read by then, so they stay in
  // the record.
  std::vector<uint8_t> fmt18 = make_wav(base);  // an 18-byte format chunk puts "data" at 38
  fmt18[16] = 18;
  fmt18.insert(fmt18.begin() + 36, {0, 0});
  // The LIST chunk, 12 bytes, goes where "data" was expected. The data tag moves to 48, and the
  // case expects the file to be refused with nothing printed.
  std::vector<uint8_t> list_first = make_wav(base);  // a LIST chunk before the data
  const uint8_t list[] = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'};
  list_first.insert(list_first.begin() + 36, std::begin(list), std::end(list));
  // Forty bytes end just before the data size field, so the header is incomplete.
  std::vector<uint8_t> short_header = make_wav(base);
  short_header.resize(40);

  struct Case {
    const char *what;
    std::vector<uint8_t> file;
    // When message is null, the check only requires one line ending in a newline, not any exact
    // wording.
    const char *message;  // exact; nullptr: one line of the reader's own
    bool keeps_format;    // the header's channels, rate and width reach the record
  } cases[] = {
      {"neither RIFF nor WAVE", with([](WavSpec &w) { w.riff = "RIFX", w.wave = "WAVX"; }),
       "No WAV file", false},
      {"empty file", {}, "No WAV file", false},
      {"magic only", {'R', 'I', 'F', 'F'}, nullptr, false},
      {"header cut short", short_header, nullptr, false},
      {"no fmt", with([](WavSpec &w) { w.fmt = "fnt "; }), "", false},
      {"18-byte format chunk", fmt18, "", true},
      {"LIST before data", list_first, "", true},
      {"floating point", with([](WavSpec &w) { w.format = 3; }), "Not PCM signed", true},
      {"data past the end", with([](WavSpec &w) { w.datasize = 2001; }), nullptr, false},
      {"data size 4 GiB", with([](WavSpec &w) { w.datasize = 0xFFFFFFFF; }), nullptr, false},
      {"0-bit samples", with([](WavSpec &w) { w.bits = 0; }), nullptr, false},
      {"4-bit samples", with([](WavSpec &w) { w.bits = 4; }), nullptr, false},
      {"12-bit samples", with([](WavSpec &w) { w.bits = 12; }), nullptr, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    // Comparing the memory counter before and after shows that a refused file frees everything it
    // allocated along the way.
    const uint32_t before = g_mem_in_use.load();
    std::string out;
    EXPECT_EQ(parse(c.file, &out), 0);
    if (c.message != nullptr) {
      EXPECT_EQ(out, c.message);
    } else {
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
      EXPECT_EQ(out.back(), '\n');
    }
    EXPECT_EQ(sound_.data, nullptr);
    EXPECT_EQ(sound_.size, 0u);
    EXPECT_EQ(sound_.length, 0u);
    EXPECT_EQ(g_mem_in_use.load(), before);
    // The format is either copied from the default header (1 channel, 22050 Hz, 16 bits) or left
    // at the zeros of the fresh record, depending on how far the reader got.
    EXPECT_EQ(sound_.channels, c.keeps_format ? 1 : 0);
    EXPECT_EQ(sound_.frequency, c.keeps_format ? 22050u : 0u);
    EXPECT_EQ(sound_.bits, c.keeps_format ? 16 : 0);
  }
}

// ---- through the file layer ----------------------------------------------------------------

class WavFileTest : public WavTest {
 protected:
  // The mount directory is created when the fixture is constructed. It is destroyed after
  // TearDown, and its destructor resets the file layer and deletes the files.
  TempMount files_;
};

// The 3000 bytes of 16-bit mono data give 1500 samples. A missing file must fail without printing
// anything, since the captured output is expected to be empty.
TEST_F(WavFileTest, LoadReadsTheWholeFileAndKeepsOnlyTheSamples) {
  WavSpec w;
  w.data = pattern(3000);
  files_.write("tone.wav", make_wav(w));
  files_.mount();
  const uint32_t before = g_mem_in_use.load();
  testing::internal::CaptureStdout();
  EXPECT_EQ(Soundsystem_LoadWAV("missing.wav", &sound_), 0);
  EXPECT_EQ(Soundsystem_LoadWAV("tone.wav", &sound_), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_NE(sound_.data, nullptr);
  EXPECT_EQ(sound_.length, 1500u);
  EXPECT_EQ(sample_bytes(sound_), w.data);
  // The file's temporary copy is gone: only the sample block is still held.
  EXPECT_EQ(g_mem_in_use.load() - before, malloc_usable_size(sound_.data));
}

// The last case has no samples at all, which checks that an empty data chunk still makes a 44-byte
// file that reads back.
TEST_F(WavFileTest, SavedSoundsReadBackWithTheirFormatAndSamples) {
  files_.mount();
  struct Case {
    uint16_t channels, bits;
    uint32_t frequency, size;
  } cases[] = {{2, 16, 44100, 4000}, {1, 8, 22050, 999}, {1, 16, 11025, 2}, {2, 8, 8000, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " ch " << c.bits << " bits " << c.frequency);
    std::vector<uint8_t> data = pattern(c.size);
    Sound s;
    s.channels = c.channels;
    s.bits = c.bits;
    s.frequency = c.frequency;
    s.size = c.size;
    // Length counts samples, for example 4000 / 2 = 2000 for the 16-bit stereo case.
    s.length = c.size / (c.bits / 8);
    s.data = data.data();
    const uint32_t before = g_mem_in_use.load();
    EXPECT_EQ(Soundsystem_SaveSound("saved.wav", &s), 1);
    // Saving must hold no memory afterwards. Any buffer used to build the file has to be freed
    // before the call returns.
    EXPECT_EQ(g_mem_in_use.load(), before);

    const std::vector<uint8_t> file = files_.read("saved.wav");
    ASSERT_EQ(file.size(), 44u + c.size);
    const uint32_t bytes = c.bits / 8;
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    // The RIFF size is the data size plus the 36 header bytes that follow this field.
    EXPECT_EQ(read32(file, 4), c.size + 36);
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(read32(file, 16), 16u);
    EXPECT_EQ(read16(file, 20), 1u);
    EXPECT_EQ(read16(file, 22), c.channels);
    EXPECT_EQ(read32(file, 24), c.frequency);
    // The byte rate is channels times bytes per sample times rate, for example 2 * 2 * 44100 =
    // 176400. The block align on the next line is 4.
    EXPECT_EQ(read32(file, 28), c.channels * bytes * c.frequency);
    EXPECT_EQ(read16(file, 32), c.channels * bytes);
    EXPECT_EQ(read16(file, 34), c.bits);
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
    EXPECT_EQ(read32(file, 40), c.size);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 44, file.end()), data);

    Sound back;
    ASSERT_EQ(Soundsystem_LoadWAV("saved.wav", &back), 1);
    EXPECT_EQ(back.channels, s.channels);
    EXPECT_EQ(back.bits, s.bits);
    EXPECT_EQ(back.frequency, s.frequency);
    EXPECT_EQ(back.size, s.size);
    EXPECT_EQ(back.length, s.length);
    EXPECT_EQ(sample_bytes(back), data);
    // The loaded record is not owned by the fixture, so its block is freed here on every pass.
    wrap_free(back.block);
  }
}

TEST_F(WavFileTest, StereoStreamIsSavedWhole) {
  files_.mount();
  Sound stream;
  testing::internal::CaptureStdout();
  // A stereo 16-bit stream of 100 frames takes 100 * 2 * 2 = 400 bytes.
  Soundsystem_CreateSoundStream(&stream, nullptr, 22050, 16, 2, 100);  // length counts frames
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(stream.size, 400u);
  auto *bytes = static_cast<uint8_t *>(stream.data);
  for (uint32_t i = 0; i < stream.size; ++i) bytes[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(Soundsystem_SaveWAV("stream.wav", &stream), 1);
  Sound back;
  ASSERT_EQ(Soundsystem_LoadWAV("stream.wav", &back), 1);
  EXPECT_EQ(back.size, 400u);
  // Read back from the file, the same 400 bytes count as 200 samples. The stream's length in
  // frames does not survive the save and load.
  EXPECT_EQ(back.length, 200u);
  EXPECT_EQ(sample_bytes(back), std::vector<uint8_t>(bytes, bytes + 400));
  wrap_free(back.block);
  // Deleting the stream releases the block it was created with. The loaded copy's block was freed
  // separately on the line above.
  Soundsystem_DeleteSound(&stream);
}

}  // namespace
