// Command-line parsing. Every problem becomes one line naming it; nothing is started before all
// options are known to be good.
#include "app/cmdline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "emulator/chip8keys.h"
#include "fileout/fileout.h"
#include "hw_headless/headless.h"

// Printed alone on a line by --version, before any program or file is checked.
const char *const app_version = "tellarix 0.1.0";

namespace {

// app_usage joins this head, the --quirk lines from switch_help, kUsageTail, the hot-key lines
// from hotkey_help and kUsageEnd, in that order.
constexpr const char *kUsageHead =
    "usage: tellarix [options] [--] [PROGRAM]\n"
    "  PROGRAM              run this program file at once, without the selection screen;\n"
    "                       leaving it (its exit instruction or Escape) ends the process\n"
    "  --headless           run without window and audio device\n"
    "  --frames N           stop after N frames (headless)\n"
    "  --keys SCRIPT        headless key script: comma-separated FRAME:+KEY or FRAME:-KEY\n"
    "  --dump-state FILE    at the end write the machine state as JSON\n"
    "  --screenshot FILE    at the end write the last presented frame as PNG\n"
    "  --audio-out FILE     headless: write everything the audio device played as WAV\n"
    "  --variant schip|vip  start-up instruction variant (default schip)\n"
    "  --platform NAME      machine: schip, vip, chip8, hybridvip, modern, chip48, schip10,\n"
    "                       schip11, schipmodern, xochip (default: the program database's\n"
    "                       choice, else the variant)\n";
// The --quirk lines come from the switch table, between these two.
constexpr const char *kUsageTail =
    "  --speed N            instructions per second\n"
    "  --info               print what is known about PROGRAM and the profile it gets, and exit\n"
    "  --res DIR            program folder to browse (default res)\n"
    "  --assets FILE        resource image (default tellarix.dat)\n"
    "  --scale N            window scale (default 1)\n"
    "  --fullscreen         start in full screen\n"
    "  --layout designed|keypad  key layout for this run (default: the settings' choice)\n"
    "  --pixels square|designed  pixel shape for this run (default: the settings' choice, else\n"
    "                       square on every platform but the designed schip and vip)\n"
    "  --no-settings        run without reading or writing the settings file\n"
    "  --settings FILE      read and keep the settings in FILE (headless runs use none without it)\n"
    "  --states DIR         keep the state slots in DIR (headless runs keep them for the run only)\n"
    "  --record FILE        write every key event with its frame number to FILE\n"
    "  --replay FILE        play back a recording made with --record\n"
    "  --watch              a source PROGRAM (.8o) is assembled again and restarted when its\n"
    "                       file changes (on by default for a source in the window)\n"
    "  --debug-script FILE  run under the debugger, its commands read from FILE, one answer\n"
    "                       a line on standard output (--debug - reads standard input)\n"
    "  --debug              the debugger window beside the game window, standing at the first\n"
    "                       instruction (` opens and closes it on a running program)\n"
    "  --assemble SOURCE -o FILE  write the program assembled from an Octo source (-o -:\n"
    "                       standard output) and exit; --symbols FILE writes its symbols too\n"
    "  --disassemble PROGRAM [-o FILE]  write the program as Octo source (default: standard\n"
    "                       output) and exit\n"
    "keys while a program runs (both layouts):\n"
    "  F3 pause/resume   F4 reset   F5 save state   F6 next slot   F7 load state\n"
    "  F8 screenshot   F9 key help   Tab (held) rewind   Delete mute\n"
    "  Page Up/Page Down volume   Insert switch key layout   \\ pixel shape   F10 full screen\n"
    "  Escape leave   ` (grave) debugger window\n";

// After the layouts' hot-key lines.
constexpr const char *kUsageEnd =
    "  --help, --version\n"
    "  --                   end of options: what follows is the program's name\n";

// An item moves to a new line when the space before it plus its length would pass this width. With
// column 85 and a six-character item, 85 + 1 + 6 = 92 > 90, so the item wraps.
constexpr size_t kHelpWidth = 90;   // help lines are wrapped before this column
// Matches the fixed columns above: two spaces, an 18-character "--quirk NAME=VALUE", then three
// spaces, so continued lines line up under the option texts.
constexpr size_t kHelpIndent = 23;  // where an option's text starts

// The --quirk option's lines: every switch by name, with its values where they are not just on
// and off, wrapped at kHelpWidth.
std::string switch_help() {
  // The header line's own length is the starting column, so the first switch names may share its
  // line if they fit.
  std::string out = "  --quirk NAME=VALUE   one behaviour switch, on or off (repeatable):";
  // Counts the width of the line being built, not the length of out, which holds every earlier
  // line too.
  size_t column = out.size();
  for (int k = 0; k < CHIP8_NUMQUIRKS; ++k) {
    const Chip8Switch &s = chip8_switches[k];
    std::string item = s.name;
    // An on/off switch shows only its name. Any other switch adds its values in parentheses, so
    // one item can be long enough to wrap alone.
    if (s.values != CHIP8_VALUES_ONOFF) item += std::string(" (") + chip8_switchvalues(s) + ")";
    // Every item but the last carries its comma, so the comma counts toward the width check below.
    if (k + 1 < CHIP8_NUMQUIRKS) item += ',';
    if (column + 1 + item.size() > kHelpWidth) {
      // A wrapped item starts at the indent with no leading space, and the column restarts from
      // the indent plus the item.
      out += '\n' + std::string(kHelpIndent, ' ') + item;
      column = kHelpIndent + item.size();
    } else {
      out += ' ' + item;
      column += 1 + item.size();
    }
  }
  // The trailing newline ends the last wrapped line before kUsageTail begins.
  return out + '\n';
}

// Each layout's hot keys, from the table its key scan reads.
std::string hotkey_help() {
  // These lines are not wrapped at kHelpWidth. Their text comes from chip8keys_hothelp for each
  // layout, so its width depends on that table.
  return "  designed layout: " + chip8keys_hothelp(CHIP8_LAYOUT_DESIGNED) + "\n" +
         "  keypad layout (1234 QWER ASDF ZXCV): " + chip8keys_hothelp(CHIP8_LAYOUT_KEYPAD) + "\n";
}

}  // namespace

// Built anew on each call, so the quirk list always follows the current switch table.
std::string app_usage() { return kUsageHead + switch_help() + kUsageTail + hotkey_help() + kUsageEnd; }

namespace {

// Accepts only plain decimal digits, with no sign, space or prefix. "-5", "+5" and "" fail, while
// "0025" reads as 25. At most ten digits are allowed, and strtol saturates at LONG_MAX, which is
// still above every max passed here, so too large a value fails the range test instead of
// wrapping.
bool parse_number(const std::string &text, long min, long max, long *out) {
  if (text.empty() || text.size() > 10) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  // Cannot fail on text that is all digits, so no end pointer is needed.
  long v = std::strtol(text.c_str(), nullptr, 10);
  // Both bounds are inclusive, and *out is left untouched on any failure.
  if (v < min || v > max) return false;
  *out = v;
  return true;
}

// An output must be a name that can be written: checked without opening or making anything.
bool check_writable(const std::string &path, std::string *why) { return fileout_check(path, why) == 1; }

// A file to read must be a regular file that opens (without blocking: the name may be a FIFO).
bool check_readable(const std::string &path, std::string *why) {
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO. Nothing is read
  // here.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // The comma expression stores the errno text and returns false.
  if (fd < 0) return *why = std::strerror(errno), false;
  // Zero-initialised so that, if fstat fails, the mode tests below see no folder and report "is
  // not a regular file".
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  // A folder gets its own wording. Any other non-regular kind shares the generic one.
  if (!regular) return *why = S_ISDIR(st.st_mode) ? "is a folder" : "is not a regular file", false;
  return true;
}

bool check_folder(const std::string &path, std::string *why) {
  // Opened only to prove it can be listed, then closed at once.
  DIR *dir = ::opendir(path.c_str());
  // ENOTDIR, a path through or to a non-folder, gets plain wording. Every other failure gives the
  // system's errno text.
  if (dir == nullptr) return *why = errno == ENOTDIR ? "is not a folder" : std::strerror(errno), false;
  ::closedir(dir);
  return true;
}

// The program must be a regular file: a directory, a device such as /dev/zero, a pipe or a FIFO
// is refused before anything is read from it (a FIFO would block the open, a device never ends).
bool check_program(const std::string &path, std::string *why) {
  // stat follows symbolic links, so a link to a regular file passes.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return *why = std::strerror(errno), false;
  // Checked before the generic test so a folder is named as such.
  if (S_ISDIR(st.st_mode)) return *why = "is a directory", false;
  if (!S_ISREG(st.st_mode)) return *why = "is not a regular file", false;
  // Opened without blocking, in case the name was replaced by a FIFO since the check above.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return *why = std::strerror(errno), false;
  // The open result is checked again because the name may have changed between stat and open.
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char byte;
  // A one-byte read catches a file that opens but cannot be read. An empty file reads 0 bytes,
  // which is not an error, so an empty program passes.
  const bool failed = regular && ::read(fd, &byte, 1) < 0;
  ::close(fd);
  // Non-regular is reported before a read error, and the read is never tried on a non-regular
  // descriptor.
  if (!regular) return *why = "is not a regular file", false;
  if (failed) return *why = "read error", false;
  return true;
}

}  // namespace

// Returns 1 when the options are good and 0 with *error set. *o is reset first, so nothing from an
// earlier parse survives. Errors in values stop the scan at once. Checks that relate options to
// each other and checks on files come only after every argument has been seen.
int app_parsecommandline(int argc, const char *const *argv, AppOptions *o, std::string *error) {
  *o = AppOptions{};
  // Only the first "--" ends the options. A later "--" falls into the branch below and becomes the
  // program's name.
  bool options_ended = false;  // after "--" every argument is the program's name
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!options_ended && arg == "--") {
      options_ended = true;
      continue;
    }
    if (options_ended) {
      if (!o->program.empty())
        return *error = "only one program can be named, got '" + o->program + "' and '" + arg + "'", 0;
      o->program = arg;
      continue;
    }
    // Takes the next argument whatever it looks like, so "--keys --frames" takes "--frames" as the
    // script. It advances i so the loop skips the value.
    auto value = [&](std::string *out) {
      if (i + 1 >= argc) {
        *error = "option " + arg + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    // A path option: its value must not be empty.
    auto path = [&](std::string *out) {
      if (!value(out)) return false;
      if (out->empty()) {
        *error = "option " + arg + " needs a file name, not an empty one";
        return false;
      }
      o->given.insert(arg);
      return true;
    };
    std::string v;
    long n = 0;
    if (arg == "--headless") {
      o->headless = true;
    } else if (arg == "--frames") {
      if (!value(&v)) return 0;
      // For example, "--frames 0" and "--frames 1e3" are both refused.
      if (!parse_number(v, 1, 100000000, &n)) return *error = "--frames needs a whole number from 1 to 100000000, not '" + v + "'", 0;
      o->frames = static_cast<uint32_t>(n);
    } else if (arg == "--keys") {
      // The key script is parsed only to report its problems now. The events are dropped, and
      // app_main parses o->keys again.
      if (!value(&o->keys)) return 0;
      std::vector<HeadlessKeyEvent> events;
      if (!headless_parsekeys(o->keys, &events, error)) return 0;
    } else if (arg == "--dump-state") {
      if (!path(&o->dump_state)) return 0;
    } else if (arg == "--screenshot") {
      if (!path(&o->screenshot)) return 0;
    } else if (arg == "--audio-out") {
      if (!path(&o->audio_out)) return 0;
    } else if (arg == "--variant") {
      if (!value(&v)) return 0;
      // The variant is stored as 0 for schip and 1 for vip.
      if (v == "schip")
        o->variant = 0;
      else if (v == "vip")
        o->variant = 1;
      else
        return *error = "--variant must be schip or vip, not '" + v + "'", 0;
      // A variant also picks the matching platform. The last of --variant and --platform wins, so
      // "--variant vip --platform xochip" leaves variant 1 and platform xochip.
      o->platform = o->variant == 1 ? CHIP8_PLATFORM_VIP : CHIP8_PLATFORM_SCHIP;
    } else if (arg == "--platform") {
      if (!value(&v)) return 0;
      Chip8Platform p = CHIP8_NUMPLATFORMS;
      if (!chip8_findplatform(v.c_str(), &p))
        return *error = "--platform must be schip, vip, chip8, hybridvip, modern, chip48, schip10, schip11, "
                        "schipmodern or xochip, not '" + v + "'", 0;
      o->platform = p;
      // Only schip and vip reset the variant. Any other platform keeps the variant given earlier,
      // or the default.
      if (p == CHIP8_PLATFORM_SCHIP) o->variant = 0;
      if (p == CHIP8_PLATFORM_VIP) o->variant = 1;
    } else if (arg == "--quirk") {
      if (!value(&v)) return 0;
      // A scratch profile serves only to validate the text. The text itself is kept for the run.
      Chip8Profile scratch;
      std::string why;
      // A comma is refused because the quirks are kept joined by commas. Without a reason from
      // chip8_setquirk, the generic message names the value.
      if (v.find(',') != std::string::npos || !chip8_setquirk(&scratch, v, &why))
        return *error = "--quirk: " + (why.empty() ? "one NAME=VALUE each time, not '" + v + "'" : why), 0;
      // Repeated --quirk options accumulate in order.
      if (!o->quirks.empty()) o->quirks += ',';
      o->quirks += v;
    } else if (arg == "--speed") {
      if (!value(&v)) return 0;
      // The floor is 25 because print_info reports ticks per frame times 25 as instructions per
      // second.
      if (!parse_number(v, 25, 100000000, &n))
        return *error = "--speed needs instructions per second, a whole number from 25 to 100000000, not '" + v + "'", 0;
      o->ticksperframe = chip8_speed_to_ticks(static_cast<uint32_t>(n));
    } else if (arg == "--info") {
      o->info = true;
    } else if (arg == "--res") {
      if (!path(&o->res)) return 0;
    } else if (arg == "--assets") {
      if (!path(&o->assets)) return 0;
    } else if (arg == "--scale") {
      if (!value(&v)) return 0;
      // scaleset stops app_main from replacing this scale with the one in the settings.
      if (!parse_number(v, 1, 8, &n)) return *error = "--scale needs a whole number from 1 to 8, not '" + v + "'", 0;
      o->scale = static_cast<int>(n);
      o->scaleset = true;
    } else if (arg == "--no-settings") {
      o->nosettings = true;
    } else if (arg == "--settings") {
      // Not read through path(), so it stays out of o->given and no file check is made on it.
      if (!value(&o->settings)) return 0;
      if (o->settings.empty()) return *error = "--settings needs a file name", 0;
    } else if (arg == "--states") {
      if (!value(&o->states)) return 0;
      if (o->states.empty()) return *error = "--states needs a folder name", 0;
    } else if (arg == "--layout") {
      // Only "keypad" and "designed" pass. app_main maps "keypad" to the keypad layout and
      // anything else to the designed one.
      if (!value(&o->layout)) return 0;
      if (o->layout != "designed" && o->layout != "keypad")
        return *error = "--layout must be designed or keypad, not '" + o->layout + "'", 0;
    } else if (arg == "--pixels") {
      if (!value(&o->pixels)) return 0;
      if (o->pixels != "square" && o->pixels != "designed")
        return *error = "--pixels must be square or designed, not '" + o->pixels + "'", 0;
    } else if (arg == "--record") {
      if (!path(&o->record)) return 0;
    } else if (arg == "--replay") {
      if (!path(&o->replay)) return 0;
    } else if (arg == "--assemble") {
      if (!path(&o->assemble)) return 0;
    } else if (arg == "--disassemble") {
      if (!path(&o->disassemble)) return 0;
    } else if (arg == "-o" || arg == "--output") {
      if (!path(&o->output)) return 0;
    } else if (arg == "--symbols") {
      if (!path(&o->symbols)) return 0;
    } else if (arg == "--watch") {
      o->watch = true;
    } else if (arg == "--debug-script") {
      // The value may be "-", which the readability check later skips.
      if (!value(&o->debugscript)) return 0;
    } else if (arg == "--debug") {
      // "--debug -": commands on standard input; "--debug" alone: the window.
      if (i + 1 < argc && std::string(argv[i + 1]) == "-")
        o->debugscript = argv[++i];
      else
        o->debugwindow = true;
    } else if (arg == "--fullscreen") {
      o->fullscreen = true;
    } else if (arg == "--help" || arg == "-h") {
      o->help = true;
    } else if (arg == "--version") {
      o->version = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return *error = "unknown option " + arg + " (try --help)", 0;
    } else if (!o->program.empty()) {
      return *error = "only one program can be named, got '" + o->program + "' and '" + arg + "'", 0;
    } else {
      o->program = arg;
    }
  }
  // --help and --version succeed before any cross-option or file check, so "--help missing.ch8"
  // still prints the help.
  if (o->help || o->version) return 1;
  if (o->nosettings && !o->settings.empty()) return *error = "--settings and --no-settings exclude each other", 0;
  std::string why;
  // The tool modes: one input, the output, nothing to run.
  if (!o->assemble.empty() || !o->disassemble.empty()) {
    if (!o->assemble.empty() && !o->disassemble.empty())
      return *error = "--assemble and --disassemble cannot be given together", 0;
    if (!o->program.empty())
      return *error = "--assemble and --disassemble take no PROGRAM besides their own file, got '" + o->program + "'", 0;
    if (!o->assemble.empty() && o->output.empty()) return *error = "--assemble needs -o FILE (-o - for standard output)", 0;
    if (!o->symbols.empty() && o->assemble.empty()) return *error = "--symbols goes with --assemble", 0;
    // "-" means standard output, so both outputs cannot use it.
    if (o->symbols == "-" && o->output == "-")
      return *error = "-o - and --symbols - cannot both write to standard output", 0;
    const std::string &input = o->assemble.empty() ? o->disassemble : o->assemble;
    // The tool's input gets the same regular-file test as a program to run.
    if (!check_program(input, &why))
      return *error = std::string("cannot read ") + (o->assemble.empty() ? "program" : "source") + " '" + input + "': " + why, 0;
    // "-" skips the test, since standard output needs no check.
    if (!o->output.empty() && o->output != "-" && !check_writable(o->output, &why))
      return *error = "cannot write -o file '" + o->output + "': " + why, 0;
    if (!o->symbols.empty() && o->symbols != "-" && !check_writable(o->symbols, &why))
      return *error = "cannot write --symbols file '" + o->symbols + "': " + why, 0;
    return 1;
  }
  // Reached only outside the tool modes, where -o and --symbols have no use.
  if (!o->output.empty()) return *error = "-o goes with --assemble or --disassemble", 0;
  if (!o->symbols.empty()) return *error = "--symbols goes with --assemble", 0;
  if (o->info && o->program.empty()) return *error = "--info needs a PROGRAM to describe", 0;
  // The program is tested here, before any driver starts, so a folder or device fails with one
  // line.
  if (!o->program.empty() && !check_program(o->program, &why))
    return *error = "cannot read program '" + o->program + "': " + why, 0;
  // Outputs: what can be known before the run (a folder, a block device, a folder that takes no
  // new files). A device or a FIFO is tried when the output is written.
  const std::pair<const char *, const std::string *> outputs[] = {
      {"--dump-state", &o->dump_state}, {"--screenshot", &o->screenshot}, {"--audio-out", &o->audio_out},
      {"--record", &o->record}};
  // Only outputs named on the command line are checked.
  for (const auto &[flag, path] : outputs)
    if (o->given.count(flag) && !fileout_check(*path, &why))
      return *error = std::string("cannot write ") + flag + " file '" + *path + "': " + why, 0;
  // "-" means standard input and is not tested.
  if (!o->debugscript.empty() && o->debugscript != "-" && !check_readable(o->debugscript, &why))
    return *error = "cannot read --debug-script file '" + o->debugscript + "': " + why, 0;
  // Both the script and the window need a program loaded at start.
  if ((!o->debugscript.empty() || o->debugwindow) && o->program.empty())
    return *error = "the debugger needs a PROGRAM to run", 0;
  if (o->given.count("--replay") && !check_readable(o->replay, &why))
    return *error = "cannot read --replay file '" + o->replay + "': " + why, 0;
  // A folder or image named here must be there; the defaults fall back as designed.
  if (o->given.count("--res") && !check_folder(app_locate(o->res), &why))
    return *error = "cannot read --res folder '" + o->res + "': " + why, 0;
  // Like --res, the image is looked up with app_locate, so a name beside the executable passes
  // too.
  if (o->given.count("--assets") && !check_readable(app_locate(o->assets), &why))
    return *error = "cannot read --assets image '" + o->assets + "': " + why, 0;
  return 1;
}

// An empty name, an absolute path or a name that exists from the working directory is returned
// unchanged. Otherwise the name is tried beside the executable. If that fails, or /proc/self/exe
// cannot be read, the name comes back as given.
std::string app_locate(const std::string &name) {
  namespace fs = std::filesystem;
  // The error_code overloads report failures through ec instead of throwing. exists then answers
  // false on error.
  std::error_code ec;
  if (name.empty() || fs::path(name).is_absolute() || fs::exists(name, ec)) return name;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // For example, with the executable at /opt/t/bin/tellarix and "res" missing from the working
    // directory, /opt/t/bin/res is returned if it exists.
    const fs::path beside = exe.parent_path() / name;
    if (fs::exists(beside, ec)) return beside.string();
  }
  return name;
}
