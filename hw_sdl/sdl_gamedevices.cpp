// Starts SDL's joystick subsystems late: the input device folder is looked through at start-up
// and then watched (inotify) for a device that could be a joystick or game controller. A new
// event node often cannot be opened at once (the device manager grants access a moment later),
// so changes of a node's attributes are looked at too. Off Linux the subsystems start at once.
#include "hw_sdl/sdl_gamedevices.h"

#include <climits>
#include <cstring>
#include <string>

#ifdef __linux__
#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

struct GameDevices {
  int watch = -1;       // the inotify descriptor while watching
  std::string watched;  // the folder it watches
  std::string folder;   // the folder set for the window (tests), when folder_set
  bool folder_set = false;
};
GameDevices gd;

constexpr unsigned kBitsPerWord = sizeof(unsigned long) * CHAR_BIT;

bool has_key(const unsigned long *keybits, size_t words, unsigned code) {
  return code / kBitsPerWord < words && (keybits[code / kBitsPerWord] >> (code % kBitsPerWord) & 1) != 0;
}

#ifdef __linux__
bool name_starts(const char *name, const char *prefix) { return std::strncmp(name, prefix, std::strlen(prefix)) == 0; }

// Any entry of the folder a game device now.
bool folder_has_game(const char *folder) {
  DIR *dir = opendir(folder);
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent *entry = readdir(dir))
    if (sdl_gamedevices_isgamenode(folder, entry->d_name)) {
      found = true;
      break;
    }
  closedir(dir);
  return found;
}
#endif

}  // namespace

bool sdl_gamedevices_isgame(const unsigned long *keybits, size_t words) {
  if (keybits == nullptr) return false;
  // BTN_JOYSTICK (0x120) up to BTN_DIGI (0x140): joystick and gamepad buttons; BTN_TRIGGER_HAPPY
  // (0x2c0) and the 39 after it: the extra buttons of pads and arcade sticks.
  for (unsigned code = 0x120; code < 0x140; ++code)
    if (has_key(keybits, words, code)) return true;
  for (unsigned code = 0x2c0; code < 0x2e8; ++code)
    if (has_key(keybits, words, code)) return true;
  return false;
}

bool sdl_gamedevices_isgamenode(const char *folder, const char *name) {
#ifdef __linux__
  if (folder == nullptr || name == nullptr) return false;
  if (name_starts(name, "js")) return true;  // the kernel makes these for joysticks only
  if (!name_starts(name, "event")) return false;
  const std::string path = std::string(folder) + "/" + name;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;  // not ours to read (a keyboard), or not yet
  unsigned long keybits[(KEY_MAX + 1 + kBitsPerWord - 1) / kBitsPerWord] = {};
  const bool game = ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keybits), keybits) >= 0 &&
                    sdl_gamedevices_isgame(keybits, sizeof keybits / sizeof keybits[0]);
  close(fd);
  return game;
#else
  (void)folder;
  (void)name;
  return false;
#endif
}

bool sdl_gamedevices_atstart(const char *folder) {
  sdl_gamedevices_stop();
#ifdef __linux__
  if (folder == nullptr) return false;
  // Watched before it is looked through: a device coming in between is not missed.
  gd.watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (gd.watch >= 0 && inotify_add_watch(gd.watch, folder, IN_CREATE | IN_MOVED_TO | IN_ATTRIB) < 0) {
    close(gd.watch);
    gd.watch = -1;
  }
  if (folder_has_game(folder)) {
    sdl_gamedevices_stop();
    return true;
  }
  gd.watched = folder;
  return false;
#else
  (void)folder;
  return true;
#endif
}

bool sdl_gamedevices_arrived() {
#ifdef __linux__
  if (gd.watch < 0) return false;
  alignas(inotify_event) char buffer[4096];
  bool game = false;
  for (;;) {
    const ssize_t got = read(gd.watch, buffer, sizeof buffer);
    if (got <= 0) break;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
      if (event->len > 0 && !game) game = sdl_gamedevices_isgamenode(gd.watched.c_str(), event->name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  if (game) sdl_gamedevices_stop();
  return game;
#else
  return false;
#endif
}

void sdl_gamedevices_stop() {
#ifdef __linux__
  if (gd.watch >= 0) close(gd.watch);
#endif
  gd.watch = -1;
}

void sdl_gamedevices_setfolder(const char *folder) {
  gd.folder_set = folder != nullptr;
  gd.folder = folder ? folder : "";
}

const char *sdl_gamedevices_folder() {
  static const std::string system = "/dev/input";
  return gd.folder_set ? gd.folder.c_str() : system.c_str();
}

void sdl_gamedevices_reset() {
  sdl_gamedevices_stop();
  gd = GameDevices{};
}
