// The settings file: a small INI reader and writer over one module record. Reading goes line by
// line; a line is a comment (# or ;), a section header, or "name = value". Values are checked by
// the same rules as the setters, so the file can never put a value in that a setter would refuse.
// Bad lines are reported with the file and line number and kept verbatim for the next write.
#include "settings/settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "fileout/fileout.h"
#include "hw_common/keynames.h"
#include "runtime/debug.h"
#include "settings/settings_io.h"

Settings settings;
Settings settings_base;

namespace {

bool g_quiet = false;  // re-reading the file to merge into it: its bad lines were reported at load

constexpr const char *kHeaderComment = "# Tellarix settings: \"name = value\" lines, edit freely while tellarix is not running.";
constexpr size_t kTextMax = 256;

std::string trim(const std::string &s) {
  size_t a = 0, b = s.size();
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (a < b && blank(s[a])) ++a;
  while (b > a && blank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// 40 hex digits, returned in lower case; "" when not a SHA-1.
std::string normal_sha1(const std::string &text) {
  if (text.size() != 40) return std::string();
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::string();
  return lower(text);
}

bool parse_int(const std::string &text, int64_t lo, int64_t hi, int32_t *out) {
  if (text.empty() || text.size() > 12) return false;
  char *end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

bool parse_bool(const std::string &text, int32_t *out) {
  const std::string t = lower(text);
  if (t == "yes" || t == "on" || t == "true" || t == "1") return *out = 1, true;
  if (t == "no" || t == "off" || t == "false" || t == "0") return *out = 0, true;
  return false;
}

bool valid_layout(const std::string &s) { return s == "designed" || s == "keypad"; }

bool valid_platform(const std::string &s) {
  if (s.empty() || s.size() > 32) return false;
  for (char c : s)
    if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
          c == '-' || c == '_'))
      return false;
  return true;
}

// A folder or file name as it is written on one line.
bool valid_path(const std::string &s) {
  if (s.empty() || s.size() > 4096) return false;
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

// One line of text a person typed: no control characters, not too long.
bool valid_text(const std::string &s) {
  if (s.size() > kTextMax) return false;
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

// "0 1 2 ..." or "0,1,2,...": exactly 16 numbers 0..255.
bool parse_flags(const std::string &text, uint8_t flags[16]) {
  uint8_t out[16];
  int count = 0;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == ',')) ++i;
    if (i == text.size()) break;
    size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\t' && text[j] != ',') ++j;
    int32_t v = 0;
    if (count == 16 || !parse_int(text.substr(i, j - i), 0, 255, &v)) return false;
    out[count++] = static_cast<uint8_t>(v);
    i = j;
  }
  if (count != 16) return false;
  std::memcpy(flags, out, 16);
  return true;
}

// "key.X" with X one hex digit: the keypad key, else -1.
int keypad_key(const std::string &name) {
  if (name.size() != 5 || name.compare(0, 4, "key.") != 0) return -1;
  const char c = name[4];
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The remapping value of a key entry: a key name, or "none" for no remapping.
bool parse_keyvalue(const std::string &value, uint32_t *vk) {
  if (lower(value) == "none") return *vk = 0, true;
  *vk = settings_parsekey(value);
  return *vk != 0;
}

SettingsProgram *find(const std::string &sha1) {
  const std::string key = normal_sha1(sha1);
  if (key.empty()) return nullptr;
  for (SettingsProgram &p : settings.programs)
    if (p.sha1 == key) return &p;
  return nullptr;
}

// The record of a program, created when missing; null when sha1 is not 40 hex digits.
SettingsProgram *program(const std::string &sha1) {
  if (SettingsProgram *p = find(sha1)) return p;
  const std::string key = normal_sha1(sha1);
  if (key.empty()) return nullptr;
  settings.programs.push_back(SettingsProgram{});
  settings.programs.back().sha1 = key;
  return &settings.programs.back();
}

bool valid_pixels(const std::string &s) { return s == "square" || s == "designed"; }

// How a field is read, written and merged.
enum FieldKind {
  FIELD_TEXT,    // a std::string; "" is not chosen (unless the field has a chosen flag)
  FIELD_NUMBER,  // an int32_t in lo..hi; unset is not chosen
  FIELD_YESNO,   // an int32_t 0 or 1, written yes or no
  FIELD_KEYS,    // key.0 .. key.F: the keymap, a key name each (none: not remapped)
  FIELD_FLAGS,   // 16 numbers 0..255; written when the chosen flag is set
};

constexpr int32_t kAlways = INT32_MIN;  // a number that is always written

// One "name = value" entry of a section whose record is R. The tables below are the one list of
// what a section holds: reading, writing (in the tables' order) and merging walk them.
template <typename R>
struct Field {
  const char *key;  // the name in the file ("key." for the key.X family)
  FieldKind kind;
  std::string R::*text = nullptr;                    // FIELD_TEXT
  int32_t R::*number = nullptr;                      // FIELD_NUMBER, FIELD_YESNO
  uint32_t (R::*keys)[16] = nullptr;                 // FIELD_KEYS
  uint8_t (R::*flags)[16] = nullptr;                 // FIELD_FLAGS
  bool R::*chosen = nullptr;  // set when the entry is read; the entry is written only when set
  bool (*valid)(const std::string &) = nullptr;      // FIELD_TEXT
  const char *what = nullptr;  // FIELD_TEXT: what a bad value gets; FIELD_NUMBER: the value's name
  int32_t lo = 0, hi = 0;      // FIELD_NUMBER: the range
  int32_t unset = kAlways;     // FIELD_NUMBER: the not-chosen value, not written
};

using GlobalField = Field<Settings>;
using ProgramField = Field<SettingsProgram>;

const GlobalField kGlobalFields[] = {
    {.key = "keylayout", .kind = FIELD_TEXT, .text = &Settings::keylayout, .chosen = &Settings::keylayoutchosen,
     .valid = valid_layout, .what = "key layout must be 'designed' or 'keypad'"},
    {.key = "pixels", .kind = FIELD_TEXT, .text = &Settings::pixels, .valid = valid_pixels,
     .what = "pixels must be 'square' or 'designed'"},
    {.key = "scale", .kind = FIELD_NUMBER, .number = &Settings::scale, .what = "scale", .lo = 1, .hi = SETTINGS_SCALE_MAX},
    {.key = "fullscreen", .kind = FIELD_YESNO, .number = &Settings::fullscreen},
    {.key = "volume", .kind = FIELD_NUMBER, .number = &Settings::volume, .what = "volume", .lo = 0, .hi = SETTINGS_VOLUME_MAX},
    {.key = "mute", .kind = FIELD_YESNO, .number = &Settings::mute},
    {.key = "colorscheme", .kind = FIELD_NUMBER, .number = &Settings::colorscheme, .what = "colour scheme", .lo = 0,
     .hi = SETTINGS_COLORSCHEME_MAX},
    {.key = "lastfolder", .kind = FIELD_TEXT, .text = &Settings::lastfolder, .valid = valid_path,
     .what = "lastfolder must be one line of at most 4096 characters"},
    {.key = "lastprogram", .kind = FIELD_TEXT, .text = &Settings::lastprogram, .valid = valid_path,
     .what = "lastprogram must be one line of at most 4096 characters"},
    {.key = "key.", .kind = FIELD_KEYS, .keys = &Settings::keymap},
};

const ProgramField kProgramFields[] = {
    {.key = "name", .kind = FIELD_TEXT, .text = &SettingsProgram::name, .valid = valid_text,
     .what = "name must be one line of at most 256 characters"},
    {.key = "speed", .kind = FIELD_NUMBER, .number = &SettingsProgram::speed, .what = "speed", .lo = 1,
     .hi = SETTINGS_SPEED_MAX, .unset = 0},
    {.key = "platform", .kind = FIELD_TEXT, .text = &SettingsProgram::platform, .valid = valid_platform,
     .what = "platform must be a short lower-case name"},
    {.key = "quirks", .kind = FIELD_TEXT, .text = &SettingsProgram::quirks, .valid = valid_text,
     .what = "quirks must be one line of at most 256 characters"},
    {.key = "colorscheme", .kind = FIELD_NUMBER, .number = &SettingsProgram::colorscheme, .what = "colour scheme",
     .lo = 0, .hi = SETTINGS_COLORSCHEME_MAX, .unset = -1},
    {.key = "keylayout", .kind = FIELD_TEXT, .text = &SettingsProgram::keylayout, .valid = valid_layout,
     .what = "key layout must be 'designed' or 'keypad'"},
    {.key = "pixels", .kind = FIELD_TEXT, .text = &SettingsProgram::pixels, .valid = valid_pixels,
     .what = "pixels must be 'square' or 'designed'"},
    {.key = "key.", .kind = FIELD_KEYS, .keys = &SettingsProgram::keymap},
    {.key = "flags", .kind = FIELD_FLAGS, .flags = &SettingsProgram::flags, .chosen = &SettingsProgram::hasflags},
};

// Reads one entry into its field of r. Returns "" when it was used, else what is wrong with it.
template <typename R, size_t N>
std::string read_entry(const Field<R> (&table)[N], R &r, const std::string &name, const std::string &value) {
  for (const Field<R> &f : table) {
    const int key = f.kind == FIELD_KEYS ? keypad_key(name) : -1;
    if (f.kind == FIELD_KEYS ? key < 0 : name != f.key) continue;
    int32_t n = 0;
    switch (f.kind) {
      case FIELD_TEXT:
        if (!f.valid(value)) return f.what;
        r.*f.text = value;
        break;
      case FIELD_NUMBER:
        if (!parse_int(value, f.lo, f.hi, &n))
          return std::string(f.what) + " must be a number from " + std::to_string(f.lo) + " to " + std::to_string(f.hi);
        r.*f.number = n;
        break;
      case FIELD_YESNO:
        if (!parse_bool(value, &n)) return name + " must be yes or no";
        r.*f.number = n;
        break;
      case FIELD_KEYS: {
        uint32_t vk = 0;
        if (!parse_keyvalue(value, &vk)) return "'" + value + "' is not a key name (A-Z, 0-9, UP, SPACE, F1, 0x26, none ...)";
        (r.*f.keys)[key] = vk;
        break;
      }
      case FIELD_FLAGS:
        if (!parse_flags(value, r.*f.flags)) return name + " must be 16 numbers from 0 to 255";
        break;
    }
    if (f.chosen != nullptr) r.*f.chosen = true;
    return "";
  }
  return "unknown setting '" + name + "' (kept, not used)";
}

// Applies one "name = value" entry of [global] (program null) or a program section. Returns ""
// when it was used, else what is wrong with it.
std::string apply_entry(SettingsProgram *p, const std::string &name, const std::string &value) {
  return p ? read_entry(kProgramFields, *p, name, value) : read_entry(kGlobalFields, settings, name, value);
}

bool name_chars(const std::string &name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) return false;
  return true;
}

void format_keymap(std::string &out, const uint32_t keymap[16]) {
  static const char digits[] = "0123456789ABCDEF";
  for (int k = 0; k < 16; ++k)
    if (keymap[k] != 0) out += std::string("key.") + digits[k] + " = " + settings_keyname(keymap[k]) + "\n";
}

void format_kept(std::string &out, const std::vector<std::string> &kept) {
  for (const std::string &line : kept) out += line + "\n";
}

}  // namespace

std::string settings_defaultpath() {
  const std::string folder = settings_folder();
  return folder.empty() ? folder : folder + "/settings.ini";
}

// Keys are named as key scripts name them; people may type them in any letter case.
uint32_t settings_parsekey(const std::string &text) { return keynames_code(trim(text), true); }

std::string settings_keyname(uint32_t vk) {
  const std::string name = vk <= 0xFF ? keynames_name(vk) : std::string();
  return name.empty() ? "none" : name;
}

namespace {

// Parses into the settings record (the base is left alone).
int parse_into(const char *name, const uint8_t *data, size_t size) {
  const std::string path = settings.path;
  settings = Settings{};
  settings.path = path;
  // A byte-order mark, as some editors write at the start of UTF-8 text, is not part of the text.
  if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) data += 3, size -= 3;
  // Binary bytes mean this is not a settings file at all (a wrong file, or a damaged one).
  for (size_t i = 0; i < size; ++i) {
    const uint8_t c = data[i];
    if (c < 0x20 && c != '\n' && c != '\r' && c != '\t') {
      if (!g_quiet) _dbg_printf("settings file '%s' is not a text file: left as it is, using the defaults\n", name);
      settings.protect = true;
      return 0;
    }
  }
  enum { GLOBAL, PROGRAM, UNKNOWN } where = GLOBAL;
  SettingsProgram *current = nullptr;
  int recognised = 0, nonblank = 0;
  // Reports wait until the file is known to be settings at all: a stray file gets one line.
  std::vector<std::string> reports;
  size_t start = 0;
  int lineno = 0;
  while (start < size) {
    size_t end = start;
    while (end < size && data[end] != '\n') ++end;
    std::string raw(reinterpret_cast<const char *>(data) + start, end - start);
    start = end + 1;
    ++lineno;
    while (!raw.empty() && raw.back() == '\r') raw.pop_back();
    const std::string line = trim(raw);
    if (line.empty()) continue;
    ++nonblank;
    auto keep = [&] {
      if (where == UNKNOWN)
        settings.keptblocks.push_back(raw);
      else
        (current ? current->kept : settings.kept).push_back(raw);
    };
    auto bad = [&](const std::string &why) {
      reports.push_back("settings file '" + std::string(name) + "' line " + std::to_string(lineno) + ": " + why);
      ++settings.badentries;
      keep();
    };
    if (line[0] == '#' || line[0] == ';') {
      ++recognised;
      if (line != kHeaderComment) keep();
      continue;
    }
    if (line[0] == '[') {
      if (line.back() != ']') {
        where = UNKNOWN;
        current = nullptr;
        settings.keptblocks.push_back("");
        bad("'" + line + "' is not a section header");
        continue;
      }
      ++recognised;
      const std::string inner = trim(line.substr(1, line.size() - 2));
      if (lower(inner) == "global") {
        where = GLOBAL;
        current = nullptr;
      } else if (lower(inner.substr(0, 8)) == "program " && !normal_sha1(trim(inner.substr(8))).empty()) {
        where = PROGRAM;
        current = program(trim(inner.substr(8)));
      } else {
        where = UNKNOWN;
        current = nullptr;
        settings.keptblocks.push_back("");
        bad("unknown section '" + line + "' (kept, not used)");
      }
      continue;
    }
    const size_t eq = line.find('=');
    const std::string key = eq == std::string::npos ? std::string() : lower(trim(line.substr(0, eq)));
    if (eq == std::string::npos || !name_chars(key)) {
      bad("'" + line + "' is not a \"name = value\" line");
      continue;
    }
    ++recognised;
    if (where == UNKNOWN) {
      keep();
      continue;
    }
    const std::string why = apply_entry(current, key, trim(line.substr(eq + 1)));
    if (!why.empty()) bad(why);
  }
  if (nonblank > 0 && recognised == 0) {
    if (!g_quiet) _dbg_printf("settings file '%s' has no settings in it: left as it is, using the defaults\n", name);
    const std::string keep_path = settings.path;
    settings = Settings{};
    settings.path = keep_path;
    settings.protect = true;
    return 0;
  }
  if (!g_quiet)
    for (const std::string &r : reports) _dbg_printf("%s\n", r.c_str());
  return 1;
}

}  // namespace

int settings_parse(const char *name, const uint8_t *data, size_t size) {
  const int result = parse_into(name, data, size);
  settings_base = settings;
  return result;
}

int settings_load(const char *path) {
  settings_reset();
  settings.path = path ? std::string(path) : settings_defaultpath();
  settings_base = settings;
  if (settings.path.empty()) {
    _dbg_printf("settings: neither XDG_CONFIG_HOME nor HOME is set: settings are not kept\n");
    return 1;
  }
  // Temporary files of writers that were stopped before they were done.
  fileout_cleanup(std::filesystem::path(settings.path).parent_path().string());
  std::vector<uint8_t> bytes;
  bool absent = false;
  std::string why;
  if (!settings_readfile(settings.path, SETTINGS_FILE_MAX, &bytes, &absent, &why)) {
    if (absent) return 1;  // nothing saved yet
    _dbg_printf("settings file '%s' cannot be read (%s): left as it is, using the defaults\n",
                settings.path.c_str(), why.c_str());
    settings.protect = true;
    settings_base = settings;
    return 0;
  }
  return settings_parse(settings.path.c_str(), bytes.data(), bytes.size());
}

namespace {

// Writes the chosen fields of r, in the table's order.
template <typename R, size_t N>
void write_fields(std::string &out, const Field<R> (&table)[N], const R &r) {
  for (const Field<R> &f : table) {
    switch (f.kind) {
      case FIELD_TEXT:
        if (f.chosen ? r.*f.chosen : !(r.*f.text).empty()) out += std::string(f.key) + " = " + r.*f.text + "\n";
        break;
      case FIELD_NUMBER:
        if (r.*f.number != f.unset) out += std::string(f.key) + " = " + std::to_string(r.*f.number) + "\n";
        break;
      case FIELD_YESNO:
        out += std::string(f.key) + " = " + (r.*f.number ? "yes" : "no") + "\n";
        break;
      case FIELD_KEYS:
        format_keymap(out, r.*f.keys);
        break;
      case FIELD_FLAGS:
        if (!(r.*f.chosen)) break;
        out += std::string(f.key) + " =";
        for (uint8_t v : r.*f.flags) out += ' ' + std::to_string(v);
        out += "\n";
        break;
    }
  }
}

std::string format_record(const Settings &settings) {
  std::string out = std::string(kHeaderComment) + "\n[global]\n";
  write_fields(out, kGlobalFields, settings);
  format_kept(out, settings.kept);
  for (const SettingsProgram &p : settings.programs) {
    out += "\n[program " + p.sha1 + "]\n";
    write_fields(out, kProgramFields, p);
    format_kept(out, p.kept);
  }
  format_kept(out, settings.keptblocks);
  return out;
}

// Takes into `into` every field that differs between was and now. Returns whether any did. Flag
// registers are taken when now has them and they differ (a run never forgets them).
template <typename R, size_t N>
bool merge_fields(const Field<R> (&table)[N], const R &was, const R &now, R *into) {
  bool changed = false;
  auto take = [&changed](const auto &a, const auto &b, auto *to) {
    if (b == a) return;
    *to = b;
    changed = true;
  };
  for (const Field<R> &f : table) {
    switch (f.kind) {
      case FIELD_TEXT: take(was.*f.text, now.*f.text, &(into->*f.text)); break;
      case FIELD_NUMBER:
      case FIELD_YESNO: take(was.*f.number, now.*f.number, &(into->*f.number)); break;
      case FIELD_KEYS:
        for (int k = 0; k < 16; ++k) take((was.*f.keys)[k], (now.*f.keys)[k], &(into->*f.keys)[k]);
        break;
      case FIELD_FLAGS:
        if (now.*f.chosen && (!(was.*f.chosen) || std::memcmp(now.*f.flags, was.*f.flags, 16) != 0)) {
          into->*f.chosen = true;
          std::memcpy(into->*f.flags, now.*f.flags, 16);
          changed = true;
        }
        continue;
    }
    if (f.chosen != nullptr) take(was.*f.chosen, now.*f.chosen, &(into->*f.chosen));
  }
  return changed;
}

// What this run changed (base to mine) applied to what the file holds now (disk): a value this
// run changed, a program section it added. Everything else stays as the file has it.
void merge_changes(const Settings &base, const Settings &mine, Settings *disk) {
  merge_fields(kGlobalFields, base, mine, disk);
  for (const SettingsProgram &now : mine.programs) {
    SettingsProgram was;
    for (const SettingsProgram &p : base.programs)
      if (p.sha1 == now.sha1) was = p;
    SettingsProgram *into = nullptr;
    for (SettingsProgram &p : disk->programs)
      if (p.sha1 == now.sha1) into = &p;
    SettingsProgram added;
    added.sha1 = now.sha1;
    const bool changed = merge_fields(kProgramFields, was, now, into ? into : &added);
    // A section this run made is added when it holds a choice; the file's own stays where it is.
    if (into == nullptr && changed) disk->programs.push_back(added);
  }
}

// An advisory lock on the settings folder, held while the file is read, merged and written, so
// two instances saving at once take turns. Without a lock file (a folder that takes no files)
// the save goes on unlocked; the write then fails anyway.
class FolderLock {
 public:
  explicit FolderLock(const std::string &folder) {
    fd_ = ::open((folder + "/settings.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing lets the lock go
  }
  FolderLock(const FolderLock &) = delete;
  FolderLock &operator=(const FolderLock &) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

std::string settings_format() { return format_record(settings); }

namespace {

// One line about a write that did not happen, not repeated for every later attempt.
void report_unsaved(const std::string &line) {
  if (line == settings.saveproblem) return;
  settings.saveproblem = line;
  _dbg_printf("%s", line.c_str());
}

}  // namespace

int settings_save() {
  if (settings.path.empty()) return 0;
  if (settings.protect) {
    report_unsaved("settings file '" + settings.path + "' was not readable as settings: not written over\n");
    return 0;
  }
  const std::filesystem::path target(settings.path);
  const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  FolderLock lock(folder);
  // The file as it is now: another instance may have written it since it was read.
  std::vector<uint8_t> bytes;
  bool absent = false;
  std::string why;
  Settings disk;
  if (!settings_readfile(settings.path, SETTINGS_FILE_MAX, &bytes, &absent, &why)) {
    if (!absent) {
      report_unsaved("settings file '" + settings.path + "' cannot be read (" + why + "): not written over\n");
      return 0;
    }
    disk = settings;  // no file (any more): everything this run holds is written
  } else {
    Settings mine = std::move(settings);
    settings = Settings{};
    settings.path = mine.path;
    g_quiet = true;
    const int ok = parse_into(mine.path.c_str(), bytes.data(), bytes.size());
    g_quiet = false;
    disk = std::move(settings);
    settings = std::move(mine);
    if (!ok) {
      report_unsaved("settings file '" + settings.path + "' is no longer readable as settings: not written over\n");
      return 0;
    }
  }
  if (!absent) merge_changes(settings_base, settings, &disk);
  const std::string text = format_record(disk);
  if (!absent && text == std::string(bytes.begin(), bytes.end())) {
    settings_base = settings;
    return 1;
  }
  if (!settings_writefile(settings.path, text.data(), text.size(), &why)) {
    report_unsaved("settings file '" + settings.path + "' not written: " + why + "\n");
    return 0;
  }
  settings.saveproblem.clear();
  settings_base = settings;
  return 1;
}

void settings_reset() {
  settings = Settings{};
  settings_base = Settings{};
}

// ---------------------------------------------------------------------------------------------
// Global choices

const std::string &settings_keylayout() { return settings.keylayout; }
bool settings_keylayoutchosen() { return settings.keylayoutchosen; }
const std::string &settings_pixels() { return settings.pixels; }
int settings_setpixels(const std::string &pixels) {
  if (pixels.empty()) return settings.pixels.clear(), 1;
  return apply_entry(nullptr, "pixels", pixels).empty() ? 1 : 0;
}
int settings_setkeylayout(const std::string &layout) {
  return apply_entry(nullptr, "keylayout", layout).empty() ? 1 : 0;
}
const std::string &settings_lastfolder() { return settings.lastfolder; }
int settings_setlastfolder(const std::string &folder) {
  return apply_entry(nullptr, "lastfolder", folder).empty() ? 1 : 0;
}
const std::string &settings_lastprogram() { return settings.lastprogram; }
int settings_setlastprogram(const std::string &program) {
  return apply_entry(nullptr, "lastprogram", program).empty() ? 1 : 0;
}
int32_t settings_scale() { return settings.scale; }
int settings_setscale(int32_t scale) {
  if (scale < 1 || scale > SETTINGS_SCALE_MAX) return 0;
  settings.scale = scale;
  return 1;
}
int32_t settings_fullscreen() { return settings.fullscreen; }
int settings_setfullscreen(int32_t on) {
  settings.fullscreen = on ? 1 : 0;
  return 1;
}
int32_t settings_volume() { return settings.volume; }
int settings_setvolume(int32_t percent) {
  if (percent < 0 || percent > SETTINGS_VOLUME_MAX) return 0;
  settings.volume = percent;
  return 1;
}
int32_t settings_mute() { return settings.mute; }
int settings_setmute(int32_t on) {
  settings.mute = on ? 1 : 0;
  return 1;
}
int32_t settings_colorscheme() { return settings.colorscheme; }
int settings_setcolorscheme(int32_t scheme) {
  if (scheme < 0 || scheme > SETTINGS_COLORSCHEME_MAX) return 0;
  settings.colorscheme = scheme;
  return 1;
}
uint32_t settings_keymap(int key) { return key >= 0 && key < 16 ? settings.keymap[key] : 0; }
int settings_setkeymap(int key, uint32_t vk) {
  if (key < 0 || key > 15 || vk > 0xFF) return 0;
  settings.keymap[key] = vk;
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Per-program choices

const SettingsProgram *settings_findprogram(const std::string &sha1) { return find(sha1); }

int settings_setprogramname(const std::string &sha1, const std::string &name) {
  const std::string text = trim(name);
  if (!valid_text(text) || normal_sha1(sha1).empty()) return 0;
  program(sha1)->name = text;
  return 1;
}

int32_t settings_programspeed(const std::string &sha1) {
  const SettingsProgram *p = find(sha1);
  return p ? p->speed : 0;
}
int settings_setprogramspeed(const std::string &sha1, int32_t speed) {
  if (speed < 0 || speed > SETTINGS_SPEED_MAX || normal_sha1(sha1).empty()) return 0;
  program(sha1)->speed = speed;
  return 1;
}

std::string settings_programplatform(const std::string &sha1) {
  const SettingsProgram *p = find(sha1);
  return p ? p->platform : std::string();
}
int settings_setprogramplatform(const std::string &sha1, const std::string &platform) {
  if ((!platform.empty() && !valid_platform(platform)) || normal_sha1(sha1).empty()) return 0;
  program(sha1)->platform = platform;
  return 1;
}

std::string settings_programquirks(const std::string &sha1) {
  const SettingsProgram *p = find(sha1);
  return p ? p->quirks : std::string();
}
int settings_setprogramquirks(const std::string &sha1, const std::string &quirks) {
  const std::string text = trim(quirks);
  if (!valid_text(text) || normal_sha1(sha1).empty()) return 0;
  program(sha1)->quirks = text;
  return 1;
}

int32_t settings_programcolorscheme(const std::string &sha1) {
  const SettingsProgram *p = find(sha1);
  return p ? p->colorscheme : -1;
}
int settings_setprogramcolorscheme(const std::string &sha1, int32_t scheme) {
  if (scheme < -1 || scheme > SETTINGS_COLORSCHEME_MAX || normal_sha1(sha1).empty()) return 0;
  program(sha1)->colorscheme = scheme;
  return 1;
}

std::string settings_programkeylayout(const std::string &sha1) {
  const SettingsProgram *p = find(sha1);
  return p ? p->keylayout : std::string();
}
int settings_setprogramkeylayout(const std::string &sha1, const std::string &layout) {
  if ((!layout.empty() && !valid_layout(layout)) || normal_sha1(sha1).empty()) return 0;
  program(sha1)->keylayout = layout;
  return 1;
}

std::string settings_programpixels(const std::string &sha1) {
  const SettingsProgram *p = find(sha1);
  return p ? p->pixels : std::string();
}
int settings_setprogrampixels(const std::string &sha1, const std::string &pixels) {
  if ((!pixels.empty() && !valid_pixels(pixels)) || normal_sha1(sha1).empty()) return 0;
  program(sha1)->pixels = pixels;
  return 1;
}

uint32_t settings_programkeymap(const std::string &sha1, int key) {
  const SettingsProgram *p = find(sha1);
  return p && key >= 0 && key < 16 ? p->keymap[key] : 0;
}
int settings_setprogramkeymap(const std::string &sha1, int key, uint32_t vk) {
  if (key < 0 || key > 15 || vk > 0xFF || normal_sha1(sha1).empty()) return 0;
  program(sha1)->keymap[key] = vk;
  return 1;
}

int settings_programflags(const std::string &sha1, uint8_t flags[16]) {
  const SettingsProgram *p = find(sha1);
  if (p == nullptr || !p->hasflags) return 0;
  std::memcpy(flags, p->flags, 16);
  return 1;
}
int settings_setprogramflags(const std::string &sha1, const uint8_t flags[16]) {
  if (normal_sha1(sha1).empty()) return 0;
  SettingsProgram *p = program(sha1);
  std::memcpy(p->flags, flags, 16);
  p->hasflags = true;
  return 1;
}
