// Key recordings: what is written reads back as the same events, bad recordings are refused with
// one line naming the line, and a session recorded while keys were pressed replays headless to the
// same machine frame for frame.
#include <algorithm>

#include "player/record.h"
#include "player/rle.h"
#include "player/statefile.h"
#include "tests/player/player_testutil.h"

namespace fs = std::filesystem;
using namespace playertest;

namespace {

std::vector<uint8_t> bytes_of(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

}  // namespace

TEST(PlayerRecordFile, WrittenEventsReadBackTheSame) {
  const std::vector<HeadlessKeyEvent> events = {
      {0, 'A', true},   {1, 'A', false},  {1, '0', true},   {7, 0x26, true},  {7, 0x20, false},
      {9, 0x0D, true},  {9, 0x1B, false}, {12, 0x70, true}, {12, 0x7B, false}, {40, 0xBA, true},
      {4000000, 0x11, false},
  };
  const std::string text = player_formatkeys(events);
  std::vector<HeadlessKeyEvent> back;
  std::string why;
  const std::vector<uint8_t> bytes = bytes_of(text);
  ASSERT_EQ(player_parsereplay("rec", bytes.data(), bytes.size(), &back, &why), 1) << why;
  ASSERT_EQ(back.size(), events.size());
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(back[i].frame, events[i].frame) << i;
    EXPECT_EQ(back[i].vk, events[i].vk) << i;
    EXPECT_EQ(back[i].down, events[i].down) << i;
  }
  // Hand-written recordings may put several events on a line, indent, and use CR LF.
  const std::vector<uint8_t> hand = bytes_of("# mine\r\n  5:+UP,6:-UP \r\n\r\n3:+Q\n");
  ASSERT_EQ(player_parsereplay("rec", hand.data(), hand.size(), &back, &why), 1) << why;
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0].frame, 3u);  // in frame order
  EXPECT_EQ(back[1].vk, 0x26u);
}

TEST(PlayerRecordFile, ABadLineRefusesTheRecordingNamingTheLine) {
  struct Case {
    const char *text;
    int line;
  } cases[] = {
      {"1:+A\n2:+NOSUCHKEY\n", 2},
      {"# c\n\n12:+A,\n", 3},
      {"x:+A\n", 1},
      {"12+A\n", 1},
      {"1:+A\n2:*A\n", 2},
      {"1:+A,,2:-A\n", 1},
      {"1:+A\n\x01\x02\x03\n", 2},
      {"12345678901:+A\n", 1},
  };
  for (const Case &c : cases) {
    std::vector<HeadlessKeyEvent> events;
    std::string why;
    const std::vector<uint8_t> bytes = bytes_of(c.text);
    EXPECT_EQ(player_parsereplay("rec.keys", bytes.data(), bytes.size(), &events, &why), 0) << c.text;
    EXPECT_EQ(why.rfind("recording 'rec.keys' line " + std::to_string(c.line) + ": ", 0), 0u) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos);
    EXPECT_TRUE(events.empty());
  }
}

// --keys and a recording's line are one grammar: every script is taken or refused by both, with
// the same events.
TEST(PlayerRecordFile, KeyScriptsAndRecordingLinesAgree) {
  const struct {
    const char *script;
    size_t events;  // 0: refused
  } cases[] = {
      {"1:+A", 1},     {"1:+A,2:-A", 2},  {"3:+UP,1:-F12,2:+0x26", 3},
      {"1:+A,", 0},    {",1:+A", 0},      {"1:+A,,2:-A", 0},
      {"1:+", 0},      {":+A", 0},        {"1:A", 0},
      {"1:+A, 2:-A", 0}, {"1:+NOSUCH", 0}, {"1234567890:+A", 0},
  };
  for (const auto &c : cases) {
    std::vector<HeadlessKeyEvent> from_keys, from_file;
    std::string why_keys, why_file;
    const int keys_ok = headless_parsekeys(c.script, &from_keys, &why_keys);
    const std::vector<uint8_t> line = bytes_of(std::string(c.script) + "\n");
    const int file_ok = player_parsereplay("rec", line.data(), line.size(), &from_file, &why_file);
    EXPECT_EQ(keys_ok, c.events > 0 ? 1 : 0) << c.script << ": " << why_keys;
    EXPECT_EQ(file_ok, keys_ok) << c.script << ": " << why_file;
    ASSERT_EQ(from_keys.size(), c.events) << c.script;
    ASSERT_EQ(from_file.size(), from_keys.size()) << c.script;
    for (size_t i = 0; i < from_keys.size(); ++i) {
      EXPECT_EQ(from_file[i].frame, from_keys[i].frame) << c.script;
      EXPECT_EQ(from_file[i].vk, from_keys[i].vk) << c.script;
      EXPECT_EQ(from_file[i].down, from_keys[i].down) << c.script;
    }
  }
}

// Some editors start UTF-8 text with a byte-order mark: it is not part of the first line.
TEST(PlayerRecordFile, AByteOrderMarkAtTheStartIsSkipped) {
  std::vector<HeadlessKeyEvent> events;
  std::string why;
  const std::vector<uint8_t> marked = bytes_of("\xEF\xBB\xBF" "5:+Q\n6:-Q\n");
  ASSERT_EQ(player_parsereplay("rec", marked.data(), marked.size(), &events, &why), 1) << why;
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].vk, static_cast<uint32_t>('Q'));
  // Only at the start: elsewhere it is a bad line.
  const std::vector<uint8_t> inside = bytes_of("5:+Q\n\xEF\xBB\xBF" "6:-Q\n");
  EXPECT_EQ(player_parsereplay("rec", inside.data(), inside.size(), &events, &why), 0);
  EXPECT_NE(why.find("line 2"), std::string::npos) << why;
}

TEST_F(PlayerTest, ARecordedSessionReplaysToTheSameMachineFrameForFrame) {
  const std::vector<uint8_t> program = read_file(fs::path(TELLARIX_SOURCE_DIR) / "res" / "snake.ch8");
  // What a person did, as frame numbers of the frame loop (1 = the first frame).
  const struct {
    uint32_t frame, vk;
    bool down;
  } person[] = {{20, chip8test::VK_UP, true},    {26, chip8test::VK_UP, false},
                {40, chip8test::VK_LEFT, true},  {41, chip8test::VK_LEFT, false},
                {41, chip8test::VK_DOWN, true},  {60, chip8test::VK_DOWN, false},
                {75, chip8test::VK_RIGHT, true}, {90, chip8test::VK_RIGHT, false}};
  constexpr uint32_t kFrames = 120;
  const std::string file = (dir_ / "session.keys").string();

  // The session: keys arrive from the window just before the frame that sees them.
  load_program(program);
  player_recordstart(file);
  std::vector<uint32_t> live;
  std::vector<uint8_t> image;
  for (uint32_t frame = 1; frame <= kFrames; ++frame) {
    for (const auto &k : person)
      if (k.frame == frame) {
        (k.down ? ZVL_ll_keydown : ZVL_ll_keyup)(k.vk);
        player_recordkey(frame, k.vk, k.down);
      }
    chip8test::run_frame();
    player_capture(&image);
    live.push_back(player_crc32(0, image.data(), image.size()));
  }
  ASSERT_EQ(player_recordstop(), 1);
  const std::vector<uint8_t> livelast = image;
  const std::vector<uint8_t> recording = read_file(file);

  // The replay, headless from a fresh start: the recording drives the key script.
  TearDown();
  SetUp();
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(recording.data()),
                                              static_cast<std::streamsize>(recording.size()));
  load_program(program);
  std::vector<HeadlessKeyEvent> events;
  ASSERT_EQ(player_loadreplay(file.c_str(), &events), 1);
  ASSERT_EQ(events.size(), std::size(person));
  headless_setkeys(events);
  std::vector<uint32_t> replayed;
  for (uint32_t frame = 1; frame <= kFrames; ++frame) {
    chip8test::run_frame();
    player_capture(&image);
    replayed.push_back(player_crc32(0, image.data(), image.size()));
  }
  EXPECT_EQ(replayed, live);
  EXPECT_TRUE(image == livelast);
  // The keys made a difference: the same frames without them end elsewhere.
  TearDown();
  SetUp();
  load_program(program);
  chip8test::run_frames(static_cast<int>(kFrames));
  player_capture(&image);
  EXPECT_FALSE(image == livelast);
}

TEST_F(PlayerTest, RecordingOnlyWhileOnAndUnreadableFilesGiveOneLine) {
  player_recordreset();
  player_recordkey(1, 'A', true);
  EXPECT_TRUE(player_recorder.events.empty());
  EXPECT_EQ(player_recordstop(), 0);
  player_recordstart((dir_ / "r.keys").string());
  player_recordkey(1, 0, true);      // not a key
  player_recordkey(1, 0x100, true);  // not a key
  player_recordkey(2, 'B', true);
  EXPECT_EQ(player_recorder.events.size(), 1u);
  ASSERT_EQ(player_recordstop(), 1);
  EXPECT_FALSE(player_recorder.on);
  std::vector<HeadlessKeyEvent> events;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(player_loadreplay((dir_ / "absent.keys").c_str(), &events), 0);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("absent.keys' cannot be read: there is none"), std::string::npos) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
  player_recordreset();
}
