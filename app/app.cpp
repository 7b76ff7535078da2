// Process entry: the command line, the driver (headless or window), the application, and the
// outputs a run was asked to leave behind (state dump, screenshot, audio).
#include "app/app.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/cmdline.h"
#include "app/octotool.h"
#include "app/png.h"
#include "corefile/corefile.h"
#include "corefile/resbrowser.h"
#include "debugger/dbgscript.h"
#include "debugger/debugger.h"
#include "machine/chip8.h"
#include "emulator/chip8dump.h"
#include "emulator/chip8host.h"
#include "emulator/chip8keys.h"
#include "machine/chip8profile.h"
#include "emulator/chip8screen.h"
#include "emulator/main.h"
#include "fileout/fileout.h"
#include "hw_common/timer.h"
#include "hw_common/video.h"
#include "hw_headless/headless.h"
#include "player/playcontrols.h"
#include "player/statefile.h"
#include "player/rewind.h"
#include "player/record.h"
#include "programdb/programdb.h"
#include "settings/settings.h"
#include "sound/soundsystem.h"
#ifdef TELLARIX_HAVE_SDL
#include "hw_sdl/sdl_driver.h"
#endif
#ifdef TELLARIX_HAVE_DEBUGWINDOW
#include "debugwindow/dbgview.h"
#include "debugwindow/dbgwindow.h"
#endif

namespace {

AppOptions g_options;
bool g_outputs_written = false;

bool g_outputs_failed = false;  // a requested output could not be written: the run ends with 1

bool write_text(const std::string &path, const std::string &text, std::string *why) {
  return fileout_write(path, text.data(), text.size(), why) == 1;
}

// PCM as played by the audio device, with a plain 44-byte WAV header.
bool write_wav(const std::string &path, const std::vector<uint8_t> &pcm, uint32_t rate, uint32_t bits,
               uint32_t channels, std::string *why) {
  if (rate == 0 || bits == 0 || channels == 0) rate = 44100, bits = 16, channels = 2;
  std::string header = "RIFF....WAVEfmt ";
  auto put = [&header](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) header.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  const uint32_t data = static_cast<uint32_t>(pcm.size());
  const uint32_t align = bits / 8 * channels;
  put(16, 4);
  put(1, 2);
  put(channels, 2);
  put(rate, 4);
  put(rate * align, 4);
  put(align, 2);
  put(bits, 2);
  header += "data";
  put(data, 4);
  const uint32_t riff = 36 + data;
  for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<char>((riff >> (8 * i)) & 0xFF);
  return write_text(path, header + std::string(pcm.begin(), pcm.end()), why);
}

// Runs once at the end of every run: when the program is left, when the frame limit ends the
// run, and when the process exits from elsewhere (Escape on the selection screen). Each output
// that cannot be written costs one line and makes the run end with status 1.
void write_outputs() {
  if (g_outputs_written) return;
  g_outputs_written = true;
  if (!playcontrols_finish()) g_outputs_failed = true;
  std::string why;
  auto failed = [&why](const char *what, const std::string &path) {
    std::fprintf(stderr, "tellarix: could not write %s '%s': %s\n", what, path.c_str(), why.c_str());
    g_outputs_failed = true;
  };
  if (!g_options.dump_state.empty()) {
    const std::string json =
        chip8_dumpstate(coremain_state.checksum, static_cast<int>(coremain_state.frames));
    if (!write_text(g_options.dump_state, json + "\n", &why)) failed("state dump", g_options.dump_state);
  }
  if (!g_options.screenshot.empty()) {
    int width = 0, height = 0;
    const std::vector<uint32_t> &frame = ZVL_video_lastframe(&width, &height);
    if (!app_writepng(g_options.screenshot, frame.data(), width, height, &why))
      failed("screenshot", g_options.screenshot);
  }
  if (!g_options.audio_out.empty() && g_options.headless) {
    const std::vector<uint8_t> &pcm = headless_audio();
    if (!write_wav(g_options.audio_out, pcm, soundsystem.frequency, soundsystem.bits, soundsystem.channels, &why))
      failed("audio", g_options.audio_out);
  }
  std::fflush(stdout);
}

// The frame limit ends a headless run here; the driver ends the process with status 0 after it.
void outputs_at_framelimit() {
  write_outputs();
  if (g_outputs_failed) std::exit(1);
}

// The process ends from elsewhere: an output that failed still turns the status into 1.
void outputs_at_exit() {
  write_outputs();
  if (g_outputs_failed) {
    std::fflush(nullptr);
    std::_Exit(1);
  }
}

void print_color(const char *name, uint32_t colour) {
  if (colour == PROGRAMDB_NOCOLOR) return;
  std::printf("  %s: #%06x\n", name, static_cast<unsigned>(colour & 0xFFFFFF));
}

// --info: the program's SHA-1, what the program database says about it and the profile a run
// would use. Returns the process status.
int print_info(const CoreOptions &options) {
  std::vector<uint8_t> bytes;
  Chip8Platform sourcehint = CHIP8_NUMPLATFORMS;
  if (app_issource(g_options.program)) {
    // A source is described by the program it assembles to.
    OctoProgram program;
    std::string error;
    int status = 0;
    if (!app_assemblefile(g_options.program, &program, &error, &status)) {
      std::fprintf(stderr, status == 1 ? "%s\n" : "tellarix: %s\n", error.c_str());
      return status;
    }
    bytes = std::move(program.bytes);
    sourcehint = app_sourceplatform(program);
  } else {
    std::ifstream in(g_options.program, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
      std::fprintf(stderr, "tellarix: cannot read program '%s'\n", g_options.program.c_str());
      return 2;
    }
  }
  // Only what fits program memory is loaded, so only that is recognised.
  if (bytes.size() > static_cast<size_t>(CHIP8_MEMORYSIZE)) bytes.resize(CHIP8_MEMORYSIZE);
  uint8_t sha1[20];
  char hex[41];
  programdb_sha1(bytes.data(), bytes.size(), sha1);
  programdb_sha1hex(sha1, hex);
  const ProgramDbEntry *e = bytes.empty() ? nullptr : programdb_find(sha1);
  std::printf("program: %s\n", g_options.program.c_str());
  std::printf("bytes: %zu\n", bytes.size());
  std::printf("sha1: %s\n", hex);
  if (e == nullptr) {
    std::printf("database: not known\n");
  } else {
    std::printf("database: known\n");
    std::printf("  title: %s\n", e->title);
    if (e->authors[0]) std::printf("  authors: %s\n", e->authors);
    if (e->release[0]) std::printf("  release: %s\n", e->release);
    std::printf("  platform: %s\n", e->platform[0] ? e->platform : "(none supported)");
    if (e->quirks[0]) std::printf("  quirks: %s\n", e->quirks);
    if (e->tickrate) std::printf("  speed: %u instructions per 60th of a second\n", static_cast<unsigned>(e->tickrate));
    if (e->numcolors) {
      static const char *const names[4] = {"background", "plane 1", "plane 2", "both planes"};
      for (int k = 0; k < e->numcolors && k < 4; k++) print_color(names[k], e->colors[k]);
    }
    print_color("buzzer", e->buzzcolor);
    print_color("silence", e->silencecolor);
    if (e->rotation) std::printf("  rotation: %u\n", static_cast<unsigned>(e->rotation));
    if (e->keys[0]) std::printf("  keys: %s\n", e->keys);
  }
  // The program's own choices in the settings count as they would for the run.
  CoreProgramSettings own;
  const bool have = playcontrols.usesettings && playcontrols_programsettings(hex, &own) != 0;
  const CoreProfileChoice choice = coremain_chooseprofile(options, e, g_options.variant, have ? &own : nullptr, sourcehint);
  const Chip8Profile &p = choice.profile;
  std::printf("profile: %s (from the %s)\n", chip8_platformname(p.platform), choice.platformfrom);
  std::string quirks;
  for (int k = 0; k < CHIP8_NUMQUIRKS; k++) {
    if (k) quirks += ' ';
    quirks += std::string(chip8_switches[k].name) + '=' + chip8_quirkvalue(p, k);
  }
  std::printf("  quirks: %s\n", quirks.c_str());
  if (p.ticksperframe > 0)
    std::printf("  speed: %d ticks per frame, %d instructions per second (from the %s)\n", p.ticksperframe,
                p.ticksperframe * 25, choice.speedfrom);
  else
    std::printf("  speed: designed (50 ticks per frame, 100 in high resolution)\n");
  return 0;
}

// A replay that got past the end of the recorded session ends the run as the frame limit does.
void end_of_replay() {
  write_outputs();
  std::exit(0);
}

// Live reload: the hooks the player installed, and the watch around them.
CoreHooks g_playerhooks;

// A source loaded from a folder is watched on disk; anything else is not.
void watch_programloaded() {
  if (g_playerhooks.programloaded) g_playerhooks.programloaded();
  const char *root = static_cast<const char *>(corefile_image.data);
  const std::string name = coremain_state.romname;
  if (!app_issource(name) || corefile_mounttype != 2 || root == nullptr) {
    app_watch("", "");
    return;
  }
  const std::string path = std::string(root) + "/" + name;
  if (path == app_watchstate.path) {
    // Restarted by the watch itself or by a reset: the file as it is now is the one running.
    app_watchstate.mtime = app_watchstate.size = -1;
    const uint32_t reloads = app_watchstate.reloads;
    app_watch(path, name);
    app_watchstate.reloads = reloads;
  } else {
    app_watch(path, name);
  }
  app_watchloaded();
}

void watch_frameend() {
  if (g_playerhooks.frameend) g_playerhooks.frameend();
  app_watchpoll();
}

// The debugger: the program's symbols follow each load; the first load starts the session.
CoreHooks g_debughooks;

void debug_programloaded() {
  if (g_debughooks.programloaded) g_debughooks.programloaded();
  dbg_setsymbols(app_issource(coremain_state.romname) ? &app_lastsource : nullptr);
  if (!dbg.on)
    dbg_start();
  else
    dbg_programloaded();
}

// A state loaded or rewound with the play controls: the debugger's history starts there.
void debug_statejumped() {
  if (dbg.on) dbg_statejumped();
}

void debug_atexit() { dbgscript_finish("frame limit"); }

#ifdef TELLARIX_HAVE_DEBUGWINDOW
// The debugger window: the program's symbols follow each load; the window turns the debugger on.
void window_programloaded() {
  if (g_debughooks.programloaded) g_debughooks.programloaded();
  dbgview_programloaded(app_issource(coremain_state.romname) ? &app_lastsource : nullptr);
}
#endif

// The worker's work: the library around the application. coremain returns only when the video
// cannot be opened or a program named on the command line has been left.
int run_application() {
  if (!g_options.headless) playcontrols_startsession(end_of_replay);
  ZVL_Initialise();
  coremain();
  write_outputs();
  ZVL_CloseDown();
  if (g_outputs_failed && coremain_state.exitstatus == 0) return 1;
  return coremain_state.exitstatus;
}

}  // namespace

int app_main(int argc, const char *const *argv) {
  std::string problem;
  if (!app_parsecommandline(argc, argv, &g_options, &problem)) {
    std::fprintf(stderr, "tellarix: %s\n", problem.c_str());
    return 2;
  }
  if (g_options.help) {
    std::fputs(app_usage().c_str(), stdout);
    return 0;
  }
  if (g_options.version) {
    std::printf("%s\n", app_version);
    return 0;
  }
  if (!g_options.assemble.empty() || !g_options.disassemble.empty()) return app_runtool(g_options);
  chip8host_install();  // the machine reaches presentation, keys and clock through the emulator
  coremain_state.loadsource = app_loadsource;
  resbrowser_sourceimage = app_sourceimage;
  coremain_state.options.program = g_options.program;
  coremain_state.options.assets = app_locate(g_options.assets);
  coremain_state.options.resdir = app_locate(g_options.res);
  chip8settings.chip_emulationmode = g_options.variant;
  coremain_state.options.platform = g_options.platform;
  coremain_state.options.quirks = g_options.quirks;
  coremain_state.options.ticksperframe = g_options.ticksperframe;
  // A headless run depends on nothing of the user's: it reads and writes settings only when a
  // file is named, and keeps its states for itself unless a folder is named.
  playcontrols.usesettings = !g_options.nosettings && (!g_options.headless || !g_options.settings.empty());
  playcontrols.settingspath = g_options.settings;
  if (g_options.info) {
    if (playcontrols.usesettings) settings_load(g_options.settings.empty() ? nullptr : g_options.settings.c_str());
    return print_info(coremain_state.options);
  }

  // The settings file, then the command line over it for this run.
  playcontrols.statesfolder = g_options.states;
  playcontrols.privatestates = g_options.headless && g_options.settings.empty() && g_options.states.empty();
  playcontrols.forcespeed = g_options.ticksperframe;
  if (!g_options.layout.empty())
    playcontrols.forcelayout = g_options.layout == "keypad" ? CHIP8_LAYOUT_KEYPAD : CHIP8_LAYOUT_DESIGNED;
  if (!g_options.pixels.empty()) playcontrols.forcepixels = chip8screen_parsepixels(g_options.pixels);
  playcontrols.writepng = app_writepng;
  playcontrols.remember = !g_options.headless;
  playcontrols_start();
  if (!g_options.scaleset && settings_scale() >= 1 && settings_scale() <= 8) g_options.scale = settings_scale();
  if (settings_fullscreen()) g_options.fullscreen = true;
  playcontrols_install();
  player_stateapplied = debug_statejumped;
  if (g_options.watch || !g_options.headless) {
    app_watchstate.idleonerror = !g_options.headless;
    g_playerhooks = coremain_state.hooks;
    coremain_state.hooks.programloaded = watch_programloaded;
    coremain_state.hooks.frameend = watch_frameend;
  }
#ifdef TELLARIX_HAVE_DEBUGWINDOW
  if (g_options.debugwindow && g_options.debugscript.empty() && g_options.headless) {
    std::fprintf(stderr, "tellarix: the debugger window needs the window (no --headless); use --debug-script FILE or --debug -\n");
    return 2;
  }
  if (!g_options.headless && g_options.debugscript.empty()) {
    // The window's debugger: opened by the grave key (`) or at once with --debug.
    g_debughooks = coremain_state.hooks;
    coremain_state.hooks.programloaded = window_programloaded;
    coremain_state.hooks.runframe = dbgview_runframe;
    if (g_options.debugwindow) dbgview_request(true, true);
    sdl_setsidewindow(dbgwindow_side(), g_options.debugwindow);
  }
#else
  if (g_options.debugwindow && g_options.debugscript.empty()) {
    std::fprintf(stderr, "tellarix: the debugger window is not part of this build; use --debug-script FILE or --debug -\n");
    return 2;
  }
#endif
  if (!g_options.debugscript.empty()) {
    std::string why;
    if (!dbgscript_open(g_options.debugscript, &why)) {
      std::fprintf(stderr, "tellarix: %s\n", why.c_str());
      return 2;
    }
    g_debughooks = coremain_state.hooks;
    coremain_state.hooks.programloaded = debug_programloaded;
    coremain_state.hooks.runframe = dbg_runframe;
  }
  if (!g_options.replay.empty()) {
    std::vector<HeadlessKeyEvent> replay;
    if (!player_loadreplay(g_options.replay.c_str(), &replay)) {
      std::fprintf(stderr, "tellarix: cannot replay '%s'\n", g_options.replay.c_str());
      return 2;
    }
    playcontrols_setreplay(replay);
  }
  if (!g_options.record.empty()) playcontrols_record(g_options.record);

  if (!g_options.headless) {
#ifdef TELLARIX_HAVE_SDL
    std::atexit(outputs_at_exit);
    playcontrols.fullscreennow = [] { return sdl_getstats().fullscreen; };
    return sdl_run(g_options.scale, g_options.fullscreen, run_application);
#else
    std::fprintf(stderr, "tellarix: this build has no window driver; run with --headless\n");
    return 2;
#endif
  }

  headless_install();
  playcontrols_startsession(end_of_replay);
  std::vector<HeadlessKeyEvent> events;
  headless_parsekeys(g_options.keys, &events, &problem);  // checked while parsing
  headless_setkeys(events);
  // A headless run keeps no rewind history unless its keys may rewind.
  player_rewindenable(player_rewindkeys(events) || (playcontrols.replaying && player_rewindkeys(playcontrols.replay)));
  headless_setframelimit(g_options.frames, outputs_at_framelimit);
  headless_recordaudio(!g_options.audio_out.empty());
  std::atexit(outputs_at_exit);
  if (!g_options.debugscript.empty()) std::atexit(debug_atexit);

  return run_application();
}
