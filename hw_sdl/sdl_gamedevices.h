// When to start SDL's joystick and game controller subsystems: only once a device that could be
// a joystick or game controller is there. Starting them loads libudev, opens hidapi and reads
// SDL's controller database (0.3 MiB of a window that never sees a controller). Until then the
// input device folder (/dev/input) is watched for new devices; once one that looks like a game
// device comes, the driver starts the subsystems and SDL reports it (and any other attached) as
// an added device, as it would have at start-up.
#pragma once

#include <cstddef>

// True when the folder already holds a game device (start the subsystems now); otherwise starts
// watching it and returns false. A folder that cannot be watched: false, and nothing comes.
bool sdl_gamedevices_atstart(const char *folder);
// Looks, without blocking, at what came into the watched folder since the last look: true once a
// game device is there (the watch then ends). Cheap when nothing came: one read of nothing.
bool sdl_gamedevices_arrived();
// Ends the watch (the window closes).
void sdl_gamedevices_stop();

// Whether an input device with these key codes (a bit for each code as EVIOCGBIT(EV_KEY) gives
// them: `words` longs) is a joystick or game controller: joystick, gamepad or extra trigger
// buttons.
bool sdl_gamedevices_isgame(const unsigned long *keybits, size_t words);
// Whether the entry `name` of the folder is a game device now: a joystick node (js*), or an event
// node (event*) that can be opened and has game buttons.
bool sdl_gamedevices_isgamenode(const char *folder, const char *name);

// The folder watched by the window (tests point it elsewhere before sdl_run; null: /dev/input).
void sdl_gamedevices_setfolder(const char *folder);
const char *sdl_gamedevices_folder();
// Puts the module back to its start-up state (tests only).
void sdl_gamedevices_reset();
