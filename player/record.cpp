// Key recordings as key scripts: written with the names the key script parser reads, read line by
// line through that same parser, so a recording and --keys can never disagree on a key.
#include "player/record.h"

#include <algorithm>

#include "fileout/fileout.h"
#include "hw_common/keynames.h"
#include "runtime/debug.h"
#include "settings/settings.h"
#include "settings/settings_io.h"

PlayerRecorder player_recorder;

void player_recordstart(const std::string &path) {
  // A new recorder replaces the old one, so events and the path of a recording that was never
  // stopped are dropped and each start begins with an empty list.
  player_recorder = PlayerRecorder{};
  player_recorder.on = true;
  player_recorder.path = path;
}

void player_recordkey(uint32_t frame, uint32_t vk, bool down) {
  // Only key codes 1 to 0xFF are kept here; buttons and the window's markers come in through
  // player_recordevent.
  if (!player_recorder.on || vk == 0 || vk > 0xFF) return;
  player_recorder.events.push_back({frame, vk, down});
}

void player_recordevent(const HeadlessKeyEvent &e) {
  if (!player_recorder.on || e.vk == 0) return;
  // A code above 0xFF is kept only when keynames_name has a name for it, which player_formatkeys
  // needs to write it, or when it is the late, end or drop marker.
  if (e.vk > 0xFF && keynames_name(e.vk).empty() && e.vk != HEADLESS_LATE && e.vk != HEADLESS_END &&
      e.vk != HEADLESS_DROP)
    return;
  player_recorder.events.push_back(e);
}

int player_recordstop() {
  if (!player_recorder.on) return 0;
  // on is cleared before the write, so a failed write still ends the recording and a second stop
  // returns 0.
  player_recorder.on = false;
  const std::string text = player_formatkeys(player_recorder.events);
  std::string why;
  if (!fileout_write(player_recorder.path, text.data(), text.size(), &why)) {
    _dbg_printf("recording '%s' not written: %s\n", player_recorder.path.c_str(), why.c_str());
    return 0;
  }
  return 1;
}

void player_recordreset() { player_recorder = PlayerRecorder{}; }

std::string player_formatkeys(const std::vector<HeadlessKeyEvent> &events) {
  std::string out =
      "# tellarix key recording: FRAME:+KEY presses, FRAME:-KEY releases, FRAME:~MS late frames, FRAME:DROP, "
      "FRAME:END\n";
  for (const HeadlessKeyEvent &e : events) {
    out += std::to_string(e.frame);
    // A nonzero ms gives the FRAME+MS form: frame 131, ms 4, a press of PAD1.A is written
    // "131+4:+PAD1.A".
    if (e.ms != 0) {
      out += '+';
      out += std::to_string(e.ms);
    }
    if (e.vk == HEADLESS_LATE) {
      out += ":~";
      // For a late frame, value holds the delay in ms: frame 200 with value 3 is written "200:~3".
      out += std::to_string(e.value);
    } else if (e.vk == HEADLESS_END) {
      out += ":END";
    } else if (e.vk == HEADLESS_DROP) {
      out += ":DROP";
    } else {
      out += e.down ? ":+" : ":-";
      out += keynames_name(e.vk);
    }
    out += "\n";
  }
  return out;
}

int player_parsereplay(const char *name, const uint8_t *data, size_t size,
                       std::vector<HeadlessKeyEvent> *events, std::string *why) {
  events->clear();
  if (size > PLAYER_REPLAYFILE_MAX) {
    *why = "recording '" + std::string(name) + "' is larger than " + std::to_string(PLAYER_REPLAYFILE_MAX) + " bytes";
    return 0;
  }
  // A byte-order mark, as some editors write at the start of UTF-8 text, is not part of the text.
  size_t start = size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF ? 3 : 0;
  int lineno = 0;
  std::vector<HeadlessKeyEvent> line_events;
  while (start < size) {
    size_t end = start;
    while (end < size && data[end] != '\n') ++end;
    std::string line(reinterpret_cast<const char *>(data) + start, end - start);
    // start steps past the newline; a last line without one ends at size, so start becomes size +
    // 1 and the loop stops.
    start = end + 1;
    ++lineno;
    // A trailing carriage return is cut, so files with CRLF line ends parse like LF ones.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t a = 0, b = line.size();
    while (a < b && (line[a] == ' ' || line[a] == '\t')) ++a;
    while (b > a && (line[b - 1] == ' ' || line[b - 1] == '\t')) --b;
    line = line.substr(a, b - a);
    if (line.empty() || line[0] == '#') continue;
    std::string problem;
    // A line holding a NUL byte is refused before the parser sees it, with the generic reason
    // below.
    if (line.find('\0') != std::string::npos || !headless_parsekeys(line, &line_events, &problem, true)) {
      if (problem.empty()) {
        problem = '\'';
        problem += line.substr(0, 40);
        problem += "' is not a key event";
      }
      // The parser's reasons mention " in --keys", ten bytes that are cut so the reason speaks of
      // the recording's line.
      const size_t where = problem.find(" in --keys");
      if (where != std::string::npos) problem.erase(where, 10);
      *why = "recording '" + std::string(name) + "' line " + std::to_string(lineno) + ": " + problem;
      // The events of earlier good lines are cleared, so a refused file leaves an empty list.
      events->clear();
      return 0;
    }
    events->insert(events->end(), line_events.begin(), line_events.end());
  }
  // A stable sort orders events by headless_eventtime and keeps the file order of events at the
  // same moment, so a release and press written in that order stay so.
  std::stable_sort(events->begin(), events->end(), [](const HeadlessKeyEvent &x, const HeadlessKeyEvent &y) {
    return headless_eventtime(x) < headless_eventtime(y);
  });
  return 1;
}

int player_loadreplay(const char *path, std::vector<HeadlessKeyEvent> *events) {
  std::vector<uint8_t> bytes;
  std::string why;
  bool absent = false;
  // The read is capped at the same PLAYER_REPLAYFILE_MAX that player_parsereplay checks.
  if (!settings_readfile(path, PLAYER_REPLAYFILE_MAX, &bytes, &absent, &why)) {
    _dbg_printf("recording '%s' cannot be read: %s\n", path, absent ? "there is none" : why.c_str());
    return 0;
  }
  if (!player_parsereplay(path, bytes.data(), bytes.size(), events, &why)) {
    _dbg_printf("%s\n", why.c_str());
    return 0;
  }
  return 1;
}
