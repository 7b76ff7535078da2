// The player's side of the main loop: settings applied and kept, play controls, the notice strip,
// rewind, state slots, screenshots, and key sessions recorded and replayed.
//
// Relies on the settings module for the file, the player's state files, rewind ring and key
// recordings, the program database for SHA-1s and key hints, and the key layouts of the machine.
// Runs on the worker thread, except the key watcher, which the window calls on its UI thread.
#include "player/playcontrols.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "corefile/resbrowser.h"
#include "machine/chip8.h"
#include "emulator/chip8debug.h"
#include "emulator/chip8keys.h"
#include "machine/chip8profile.h"
#include "emulator/chip8screen.h"
#include "emulator/main.h"
#include "graphics/font.h"
#include "graphics/primitives.h"
#include "hw_common/keynames.h"
#include "hw_common/keywatch.h"
#include "hw_common/zvl_ll.h"
#include "hw_common/video.h"
#include "fileout/fileout.h"
#include "player/record.h"
#include "player/rewind.h"
#include "player/session.h"
#include "programdb/programdb.h"
#include "runtime/debug.h"
#include "settings/settings.h"
#include "settings/settings_io.h"
#include "sound/soundsystem.h"

PlayControls playcontrols;

namespace {

constexpr int32_t kNoticeLine = 10;    // rows of one line of the notice
constexpr int32_t kNoticeHeight = 22;  // rows of the strip at the top of the screen: two lines

// Keeps the recording whole between the thread that ends the run and the worker.
std::mutex g_recordlock;

int layout_of(const std::string &name) { return name == "keypad" ? CHIP8_LAYOUT_KEYPAD : CHIP8_LAYOUT_DESIGNED; }

// The pixel shape of a settings value: the command line's for this run, else the value, else by
// the program's platform.
int pixels_of(const std::string &name) {
  if (playcontrols.forcepixels >= 0) return playcontrols.forcepixels;
  const int pixels = chip8screen_parsepixels(name);
  return pixels < 0 ? CHIP8_PIXELS_AUTO : pixels;
}
const char *layout_name(int layout) { return layout == CHIP8_LAYOUT_KEYPAD ? "keypad" : "designed"; }

void apply_volume() {
  const int32_t percent = playcontrols.mute || playcontrols.paused ? 0 : playcontrols.volume;
  Soundsystem_SetMasterVolume(static_cast<uint32_t>(percent * 256 / 100));
}

// The start-up colours are scheme 0's number but not its colours, so a scheme already in force
// is left as it is.
void set_colorscheme(int32_t scheme) {
  if (scheme < 0 || scheme > CHIP8_NUMCOLORSCHEMES - 1 || scheme == chip8settings.chip_colorscheme) return;
  chip8settings.chip_colorscheme = scheme;
  chip8_initcolorscheme(scheme);
}

const char *variant_name() { return chip8settings.chip_emulationmode == 1 ? "VIP" : "SuperChip"; }

std::string layout_notice(int layout) {
  return layout == CHIP8_LAYOUT_KEYPAD ? "keys: keypad 4x4 (1234 QWER ASDF ZXCV)" : "keys: designed";
}

// Name of a host key as people read it: as the key vocabulary writes it.
std::string key_label(uint32_t vk) {
  const std::string name = keynames_name(vk);
  return name.empty() ? "?" : name;
}

// The designed layout's keys for a host key number: the controller key when there is one, else
// the digit or letter of the keycode path.
std::string designed_label(int hostkey) {
  switch (hostkey) {
    case 2: return key_label(0x26);   // up
    case 4: return key_label(0x25);   // left
    case 5: return key_label(0x20);   // space
    case 6: return key_label(0x27);   // right
    case 8: return key_label(0x28);   // down
    case 10: return key_label(0x11);  // ctrl
    case 11: return key_label(0x10);  // shift
    case 12: return key_label(0x12);  // alt
    case 15: return key_label(0x0D);  // return
    default: break;
  }
  if (hostkey >= 0 && hostkey <= 9) return std::string(1, static_cast<char>('0' + hostkey));
  if (hostkey >= 10 && hostkey <= 15) return std::string(1, "QWERTY"[hostkey - 10]);
  return "?";
}

// The host key that plays keypad key i now.
std::string host_label(int key) {
  const uint32_t vk = chip8keys_hostkey(key);
  if (vk != 0) return key_label(vk);
  const uint8_t *row = chip8keys.keymap ? chip8keys.keymap : chip_keyremap[CHIP8_IDENTITYROW];
  return designed_label(row[key]);
}

int hexdigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Pixels the text takes in the notice's font.
int32_t text_width(const std::string &text) {
  int32_t width = 0;
  for (unsigned char c : text) {
    // Glyph entries start at code 31, as the font drawing counts them; others are not drawn.
    const int glyph = c - 31;
    if (glyph >= 0 && glyph <= 93) width += chipfont.glyphwidth[glyph] + chipfont.spacing;
  }
  return width;
}

// Draws (or clears) the notice strip over the frame just presented, and shows the frame again.
void draw_notice() {
  if (ZVL_screenbitmap.data == nullptr) return;
  const bool show = playcontrols.noticeframes > 0 && !playcontrols.notice.empty();
  if (!show && !playcontrols.noticedrawn) return;
  ZVL_KeepFrame(0, 0, 0, 0);
  ZVL_DrawFilledBox(0, 0, ZVL_screenbitmap.width, kNoticeHeight, 0x000000, ZVL_screenbitmap);
  if (show) {
    // A notice wider than the screen goes on over a second line, broken at a space.
    const std::string &text = playcontrols.notice;
    size_t cut = text.size();
    if (text_width(text) > ZVL_screenbitmap.width - 8) {
      cut = text.size() / 2;
      while (cut < text.size() && text[cut] != ' ') ++cut;
    }
    ZVL_DrawCenteredText(2, chipfont, ZVL_screenbitmap, "%s", text.substr(0, cut).c_str());
    if (cut + 1 < text.size())
      ZVL_DrawCenteredText(2 + kNoticeLine, chipfont, ZVL_screenbitmap, "%s", text.substr(cut + 1).c_str());
    --playcontrols.noticeframes;
  }
  playcontrols.noticedrawn = show;
  ZVL_SwapBuffers();
}

// The folder the state slots live in: the one named for the run, a private one made for the run
// (headless runs keep nothing of the user's), else "states" beside the settings file.
std::string states_folder(bool make) {
  PlayControls &pc = playcontrols;
  if (!pc.statesfolder.empty()) return pc.statesfolder;
  if (pc.privatestates) {
    if (pc.privatefolder.empty() && make) {
      std::error_code ec;
      std::string temp = (std::filesystem::temp_directory_path(ec) / "tellarix-states.XXXXXX").string();
      if (!ec && ::mkdtemp(temp.data()) != nullptr) pc.privatefolder = temp;
    }
    return pc.privatefolder;
  }
  if (!pc.settingspath.empty()) {
    const std::filesystem::path file(pc.settingspath);
    return ((file.has_parent_path() ? file.parent_path() : std::filesystem::path(".")) / "states").string();
  }
  const std::string folder = settings_folder();
  return folder.empty() ? folder : folder + "/states";
}

std::string slot_path(bool make) {
  const std::string folder = states_folder(make);
  const std::string &sha1 = playcontrols.sha1;
  if (folder.empty() || sha1.size() != 40) return std::string();
  return folder + "/" + sha1 + "." + std::to_string(playcontrols.slot) + ".state";
}

void save_slot() {
  const std::string path = slot_path(true);
  if (path.empty()) return playcontrols_notice("no settings folder: states cannot be kept");
  if (player_savestate(path.c_str(), playcontrols.program))
    playcontrols_notice("saved to slot " + std::to_string(playcontrols.slot));
  else
    playcontrols_notice("could not save slot " + std::to_string(playcontrols.slot));
}

void load_slot() {
  const std::string path = slot_path(false);
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0)
    return playcontrols_notice("slot " + std::to_string(playcontrols.slot) + " is empty");
  if (player_loadstate(path.c_str(), playcontrols.program))
    playcontrols_notice("loaded slot " + std::to_string(playcontrols.slot));
  else
    playcontrols_notice("slot " + std::to_string(playcontrols.slot) + " does not fit this program");
}

// A folder as people read it: the home folder as "~".
std::string folder_label(const std::string &folder) {
  const char *home = std::getenv("HOME");
  const size_t n = home ? std::strlen(home) : 0;
  if (n > 1 && folder.compare(0, n, home) == 0 && (folder.size() == n || folder[n] == '/'))
    return "~" + folder.substr(n);
  return folder;
}

void take_screenshot() {
  const std::string folder = playcontrols_picturesfolder();
  if (folder.empty() || playcontrols.writepng == nullptr) return playcontrols_notice("no folder for screenshots");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::string base = std::filesystem::path(playcontrols.name).stem().string();
  if (base.empty()) base = "tellarix";
  std::string path;
  for (int n = 1; n < 10000; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "-%03d.png", n);
    path = folder + "/" + base + name;
    if (!std::filesystem::exists(path, ec)) break;
  }
  int width = 0, height = 0;
  const std::vector<uint32_t> &frame = ZVL_video_lastframe(&width, &height);
  std::string why;
  if (frame.empty() || !playcontrols.writepng(path, frame.data(), width, height, &why)) {
    _dbg_printf("screenshot '%s' not written: %s\n", path.c_str(), why.c_str());
    return playcontrols_notice("screenshot failed");
  }
  // Named with its folder: without a pictures folder the shots go to the settings folder, which
  // nobody would look in otherwise.
  playcontrols_notice("screenshot " + std::filesystem::path(path).filename().string() + " in " + folder_label(folder));
}

void reset_program() {
  playcontrols_store();
  const std::string name = coremain_state.romname;
  coremain_loadprogram(name.c_str());
  playcontrols_notice("reset");
}

// Play keys that act once per press.
void play_keys() {
  if (chip8keys_pressed(CHIP8_VK_F1 + 2)) {
    playcontrols.paused = !playcontrols.paused;
    apply_volume();
    playcontrols_notice(playcontrols.paused ? "paused" : "running");
  }
  if (chip8keys_pressed(CHIP8_VK_F1 + 3)) reset_program();
  if (chip8keys_pressed(CHIP8_VK_F1 + 4)) save_slot();
  if (chip8keys_pressed(CHIP8_VK_F1 + 5)) {
    playcontrols.slot = (playcontrols.slot + 1) % PLAYER_SLOTS;
    playcontrols_notice("state slot " + std::to_string(playcontrols.slot));
  }
  if (chip8keys_pressed(CHIP8_VK_F1 + 6)) load_slot();
  if (chip8keys_pressed(CHIP8_VK_F1 + 7)) take_screenshot();
  if (chip8keys_pressed(CHIP8_VK_F1 + 8)) {
    // A second press takes the line away.
    if (playcontrols.noticeframes > PLAYCONTROLS_NOTICEFRAMES && playcontrols.notice == playcontrols_helpline())
      playcontrols.noticeframes = 0;
    else
      playcontrols_notice(playcontrols_helpline(), PLAYCONTROLS_HELPFRAMES);
  }
  if (chip8keys_pressed(CHIP8_VK_DELETE)) {
    playcontrols.mute = playcontrols.mute ? 0 : 1;
    apply_volume();
    playcontrols_notice(playcontrols.mute ? "sound off" : "sound on");
  }
  const bool up = chip8keys_pressed(CHIP8_VK_PAGEUP), down = chip8keys_pressed(CHIP8_VK_PAGEDOWN);
  if (up || down) {
    int32_t v = playcontrols.volume + (up ? PLAYCONTROLS_VOLUMESTEP : -PLAYCONTROLS_VOLUMESTEP);
    if (v < 0) v = 0;
    if (v > SETTINGS_VOLUME_MAX) v = SETTINGS_VOLUME_MAX;
    playcontrols.volume = v;
    playcontrols.mute = 0;
    apply_volume();
    playcontrols_notice("volume " + std::to_string(v) + "%");
  }
  if (chip8keys_pressed(CHIP8_VK_INSERT)) {
    chip8keys.layout = chip8keys.layout == CHIP8_LAYOUT_KEYPAD ? CHIP8_LAYOUT_DESIGNED : CHIP8_LAYOUT_KEYPAD;
    playcontrols_notice(layout_notice(chip8keys.layout));
  }
  if (chip8keys_pressed(CHIP8_VK_PIXELS)) {
    chip8screen.pixels = chip8screen_square() ? CHIP8_PIXELS_DESIGNED : CHIP8_PIXELS_SQUARE;
    playcontrols_notice(std::string("pixels: ") + chip8screen_pixelsname(chip8screen.pixels));
  }
}

// Changes the hot keys of the machine made during the frame, shown as notices.
void notice_changes() {
  if (chip8keys.speedkeys != playcontrols.speedkeysseen)
    playcontrols_notice("speed " + std::to_string(chip8.chip_ticksperframe));
  if (chip8settings.chip_colorscheme != playcontrols.schemeseen)
    playcontrols_notice("colour scheme " + std::to_string(chip8settings.chip_colorscheme));
  if (chip8settings.chip_emulationmode != playcontrols.variantseen)
    playcontrols_notice(std::string("variant: ") + variant_name());
  else if (chip8keys.variantkeys != playcontrols.variantkeysseen)
    playcontrols_notice(std::string("platform ") + chip8keys_modename() + ": no variant to switch");
  playcontrols.variantkeysseen = chip8keys.variantkeys;
  playcontrols.speedkeysseen = chip8keys.speedkeys;
  playcontrols.schemeseen = chip8settings.chip_colorscheme;
  playcontrols.variantseen = chip8settings.chip_emulationmode;
}

// Full screen as the window has it (F10 toggles it there): the first look is where the run began
// (the settings' choice or the command line's, once the window took it), and a later change is
// kept as the global choice when keep is true. A start that could not get full screen is not a
// change, so the file keeps its choice.
void watch_fullscreen(bool keep) {
  PlayControls &pc = playcontrols;
  if (pc.fullscreennow == nullptr) return;
  const int32_t now = pc.fullscreennow() ? 1 : 0;
  if (pc.fullscreenseen < 0) {
    pc.fullscreenseen = now;
  } else if (keep && now != pc.fullscreenseen) {
    settings_setfullscreen(now);
    pc.fullscreenseen = now;
  }
}

void hook_programleft() { playcontrols_store(); }

}  // namespace

int playcontrols_start(const char *path) {
  int result = 1;
  if (path == nullptr && !playcontrols.settingspath.empty()) path = playcontrols.settingspath.c_str();
  if (playcontrols.usesettings) {
    result = settings_load(path);
    // Temporary files of state writers that were stopped before they were done.
    const std::string folder = settings_folder();
    if (!folder.empty()) fileout_cleanup(folder + "/states");
  } else {
    settings_reset();  // no path: nothing is written
  }
  chip8keys.layout = playcontrols.forcelayout >= 0 ? playcontrols.forcelayout : layout_of(settings_keylayout());
  playcontrols.loadedlayout = chip8keys.layout;
  chip8screen.pixels = pixels_of(settings_pixels());
  playcontrols.loadedpixels = chip8screen.pixels;
  set_colorscheme(settings_colorscheme());
  playcontrols.volume = settings_volume();
  playcontrols.mute = settings_mute();
  for (int i = 0; i < 16; ++i) chip8keys.remap[i] = settings_keymap(i);
  playcontrols.savedtext = settings_format();
  return result;
}

namespace {

// The list opens where the last run's choice was: the remembered program, when it lies under the
// program folder being browsed.
size_t list_keyhelp(const ProgramDbEntry *entry, char *out, size_t size) {
  // In the layout the program will start in (see playcontrols_programloaded).
  const int layout = chip8keys.layout;
  std::string own;
  if (entry != nullptr) {
    char hex[41];
    programdb_sha1hex(entry->sha1, hex);
    own = settings_programkeylayout(hex);
  }
  if (playcontrols.forcelayout >= 0)
    chip8keys.layout = playcontrols.forcelayout;
  else if (!own.empty() || settings_keylayoutchosen())
    chip8keys.layout = layout_of(!own.empty() ? own : settings_keylayout());
  else if (entry != nullptr)
    chip8keys.layout = CHIP8_LAYOUT_KEYPAD;
  const std::string text = playcontrols_keyhints(entry);
  chip8keys.layout = layout;
  const size_t n = text.size() < size ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return n;
}

void hook_listopening() {
  if (!playcontrols.remember) return;
  const std::string &last = settings_lastprogram();
  if (last.empty()) return;
  std::error_code ec;
  const std::filesystem::path root = std::filesystem::absolute(coremain_state.options.resdir, ec);
  if (ec) return;
  const std::filesystem::path rel = std::filesystem::path(last).lexically_relative(root);
  const std::string text = rel.generic_string();
  if (rel.empty() || rel.is_absolute() || text.rfind("..", 0) == 0) return;
  resbrowser_preselect(text.c_str());
}

}  // namespace

void playcontrols_install() {
  coremain_state.hooks.programloaded = playcontrols_programloaded;
  coremain_state.hooks.framestart = playcontrols_framestart;
  coremain_state.hooks.frameend = playcontrols_frameend;
  coremain_state.hooks.programleft = hook_programleft;
  coremain_state.hooks.listopening = hook_listopening;
  coremain_state.hooks.programsettings = playcontrols_programsettings;
  resbrowser_keyhelp = list_keyhelp;
}

int playcontrols_finish() {
  playcontrols_store();
  ZVL_ll_keywatcher = nullptr;
  if (!playcontrols.privatefolder.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(playcontrols.privatefolder, ec);
    playcontrols.privatefolder.clear();
  }
  player_sessionstop();
  std::lock_guard<std::mutex> hold(g_recordlock);
  if (player_recorder.on) return player_recordstop();
  return 1;
}

void playcontrols_programloaded() {
  PlayControls &pc = playcontrols;
  const int32_t size = chip8.chip_romsize < 0 ? 0 : (chip8.chip_romsize > CHIP8_MEMORYSIZE ? CHIP8_MEMORYSIZE : chip8.chip_romsize);
  programdb_sha1(chip8.chip_memory, static_cast<size_t>(size), pc.program.sha1);
  char hex[41];
  programdb_sha1hex(pc.program.sha1, hex);
  pc.sha1 = hex;
  pc.program.size = static_cast<uint32_t>(size);
  pc.program.checksum = static_cast<uint16_t>(coremain_state.checksum);
  pc.name = std::filesystem::path(coremain_state.romname).filename().string();
  pc.paused = false;
  pc.rewinding = false;

  // The program's own choices, else the global ones; the command line's for this run above both.
  const SettingsProgram *own = settings_findprogram(pc.sha1);
  uint8_t flags[16];
  if (playcontrols_savedflags(flags)) std::memcpy(chip8.chip_flagregs, flags, sizeof flags);
  std::memcpy(pc.loadedflags, chip8.chip_flagregs, sizeof pc.loadedflags);
  if (pc.forcespeed > 0)
    chip8.chip_ticksperframe = pc.forcespeed > CHIP8_MAXTICKS ? CHIP8_MAXTICKS : pc.forcespeed;
  else if (own && own->speed > 0)
    chip8.chip_ticksperframe = own->speed > CHIP8_MAXTICKS ? CHIP8_MAXTICKS : own->speed;
  set_colorscheme(own && own->colorscheme >= 0 ? own->colorscheme : settings_colorscheme());
  if (pc.forcelayout >= 0)
    chip8keys.layout = pc.forcelayout;
  else if ((own && !own->keylayout.empty()) || settings_keylayoutchosen())
    chip8keys.layout = layout_of(own && !own->keylayout.empty() ? own->keylayout : settings_keylayout());
  else
    // Nobody chose: the database's key hints are for the 4x4 keypad, so a program it knows starts
    // there; others keep the designed keys.
    chip8keys.layout = coremain_state.dbentry != nullptr ? CHIP8_LAYOUT_KEYPAD : CHIP8_LAYOUT_DESIGNED;
  chip8screen.pixels = pixels_of(own && !own->pixels.empty() ? own->pixels : settings_pixels());
  for (int i = 0; i < 16; ++i) chip8keys.remap[i] = own && own->keymap[i] != 0 ? own->keymap[i] : settings_keymap(i);

  pc.loadedscheme = chip8settings.chip_colorscheme;
  pc.loadedlayout = chip8keys.layout;
  pc.loadedpixels = chip8screen.pixels;
  chip8keys.speedkeys = 0;
  chip8keys.tested = 0;
  pc.speedkeysseen = 0;
  pc.schemeseen = chip8settings.chip_colorscheme;
  pc.variantseen = chip8settings.chip_emulationmode;
  pc.variantkeysseen = chip8keys.variantkeys;
  apply_volume();
  player_rewindreset();
  if (pc.remember) {
    // The program as a path that leads back to it from anywhere, and the folder it was found in.
    std::error_code ec;
    const CoreOptions &o = coremain_state.options;
    const std::filesystem::path chosen =
        o.program.empty() ? std::filesystem::path(o.resdir) / coremain_state.romname : std::filesystem::path(o.program);
    const std::filesystem::path full = std::filesystem::absolute(chosen, ec);
    if (!ec && coremain_state.romname[0] != 0) {
      settings_setlastprogram(full.string());
      settings_setlastfolder(full.parent_path().string());
    }
  }
}

int playcontrols_framestart() {
  PlayControls &pc = playcontrols;
  pc.rewinding = chip8keys_held(CHIP8_VK_TAB);
  if (pc.rewinding) {
    if (player_rewindstep())
      playcontrols_notice("rewind");
    else
      playcontrols_notice("rewind: nothing older");
    return 0;
  }
  return pc.paused ? 0 : 1;
}

void playcontrols_frameend() {
  PlayControls &pc = playcontrols;
  const bool ran = !pc.paused && !pc.rewinding;
  watch_fullscreen(false);
  play_keys();
  notice_changes();
  if (ran && !pc.paused) player_rewindframe();
  if (pc.paused) pc.noticeframes = pc.noticeframes > 1 ? pc.noticeframes : 2;  // "paused" stays up
  draw_notice();
}

void playcontrols_store() {
  PlayControls &pc = playcontrols;
  if (!pc.usesettings || settings.path.empty()) return;
  if (!pc.sha1.empty()) {
    if (chip8keys.speedkeys != 0) {
      settings_setprogramspeed(pc.sha1, chip8.chip_ticksperframe);
      chip8keys.speedkeys = 0;
      pc.speedkeysseen = 0;
    }
    // A choice made while a program runs is that program's own; the global ones change only
    // by hand in the file.
    if (chip8settings.chip_colorscheme != pc.loadedscheme) {
      settings_setprogramcolorscheme(pc.sha1, chip8settings.chip_colorscheme);
      pc.loadedscheme = chip8settings.chip_colorscheme;
    }
    if (chip8keys.layout != pc.loadedlayout && pc.forcelayout < 0) {
      settings_setprogramkeylayout(pc.sha1, layout_name(chip8keys.layout));
      pc.loadedlayout = chip8keys.layout;
    }
    if (chip8screen.pixels != pc.loadedpixels && pc.forcepixels < 0) {
      settings_setprogrampixels(pc.sha1, chip8screen.pixels == CHIP8_PIXELS_AUTO ? "" : chip8screen_pixelsname(chip8screen.pixels));
      pc.loadedpixels = chip8screen.pixels;
    }
    if (std::memcmp(chip8.chip_flagregs, pc.loadedflags, sizeof pc.loadedflags) != 0) {
      playcontrols_keepflags(chip8.chip_flagregs);
      std::memcpy(pc.loadedflags, chip8.chip_flagregs, sizeof pc.loadedflags);
    }
    // A program section gets the file's name as a reminder for people reading the file.
    const SettingsProgram *own = settings_findprogram(pc.sha1);
    if (own && own->name.empty() && !pc.name.empty() && settings_format() != pc.savedtext)
      settings_setprogramname(pc.sha1, pc.name);
  }
  watch_fullscreen(true);
  settings_setvolume(pc.volume);
  settings_setmute(pc.mute);
  const std::string now = settings_format();
  if (now != pc.savedtext && settings_save()) pc.savedtext = now;
}

void playcontrols_notice(const std::string &text, uint32_t frames) {
  playcontrols.notice = text;
  playcontrols.noticeframes = frames;
  _dbg_printf("notice: %s\n", text.c_str());
}

std::string playcontrols_keyhints(const ProgramDbEntry *known) {
  std::string line;
  if (known && known->keys && known->keys[0]) {
    // The database's hints: "up=5,down=8,a=6" names a keypad key for each use.
    const char *p = known->keys;
    while (*p) {
      const char *comma = std::strchr(p, ',');
      const std::string item(p, comma ? static_cast<size_t>(comma - p) : std::strlen(p));
      const size_t eq = item.find('=');
      if (eq != std::string::npos && eq + 2 == item.size() && hexdigit(item[eq + 1]) >= 0) {
        const int key = hexdigit(item[eq + 1]);
        if (!line.empty()) line += "  ";
        line += item.substr(0, eq) + ":" + host_label(key);
      }
      if (!comma) break;
      p = comma + 1;
    }
    if (!line.empty()) return "keys " + line;
  }
  return "";
}

std::string playcontrols_helpline() {
  std::string line;
  const ProgramDbEntry *known = playcontrols.sha1.size() == 40 ? programdb_findhex(playcontrols.sha1.c_str()) : nullptr;
  const uint32_t keys = chip8keys.tested;
  const std::string hints = playcontrols_keyhints(known);
  if (!hints.empty()) return hints;
  if (keys == 0) return "keys: none tested yet (" + std::string(layout_name(chip8keys.layout)) + " layout)";
  for (int key = 0; key < 16; ++key) {
    if (!(keys & (1u << key))) continue;
    if (!line.empty()) line += " ";
    line += std::string(1, "0123456789ABCDEF"[key]) + "=" + host_label(key);
  }
  return "keys " + line;
}

std::string playcontrols_picturesfolder() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const char *pictures = std::getenv("XDG_PICTURES_DIR");
  if (pictures && pictures[0] == '/') return pictures;
  const char *home = std::getenv("HOME");
  if (home && home[0] == '/') {
    const fs::path mine = fs::path(home) / "Pictures";
    if (fs::is_directory(mine, ec)) return mine.string();
  }
  return settings_folder();
}

int playcontrols_programsettings(const std::string &sha1hex, CoreProgramSettings *own) {
  if (!playcontrols.usesettings) return 0;
  const SettingsProgram *mine = settings_findprogram(sha1hex);
  if (mine == nullptr) return 0;
  own->platform = mine->platform;
  own->quirks = mine->quirks;
  own->speed = mine->speed > 0 ? mine->speed : 0;
  return 1;
}

void playcontrols_keepflags(const uint8_t flags[16]) {
  if (!playcontrols.usesettings || playcontrols.sha1.empty()) return;
  settings_setprogramflags(playcontrols.sha1, flags);
}

int playcontrols_savedflags(uint8_t flags[16]) {
  if (!playcontrols.usesettings || playcontrols.sha1.empty()) return 0;
  return settings_programflags(playcontrols.sha1, flags);
}

int playcontrols_record(const std::string &path) {
  std::lock_guard<std::mutex> hold(g_recordlock);
  player_recordstart(path);
  return 1;
}

void playcontrols_setreplay(const std::vector<HeadlessKeyEvent> &events) {
  playcontrols.replay = events;
  playcontrols.replaying = true;
}

void playcontrols_startsession(void (*onend)()) {
  const bool record = player_recorder.on;
  if (!record && !playcontrols.replaying) return;
  player_sessionstart(record, playcontrols.replaying ? &playcontrols.replay : nullptr, onend);
}

void playcontrols_reset() {
  player_sessionreset();
  ZVL_ll_keywatcher = nullptr;
  playcontrols = PlayControls{};
}
