// Programs dropped on the window: a dropped file ends the running program and runs next, as if
// picked from the list; the selection screen takes one too.
#pragma once

// 1 when a dropped file is ready to run. Takes a waiting drop from the host layer and checks that
// it is a readable regular file; one that is not (a folder, a missing file) is refused with one
// line and the run goes on (0).
int coremain_dropready();
// Runs the ready dropped file's loading: its folder is mounted (read level by level, the list
// shows it from now on) and the file is loaded as from the list. Returns 1 when a dropped program
// is loaded; 0 when none is ready, or when the loader refused it (one line).
int coremain_loaddropped();
// Forgets a ready drop (tests only).
void coremain_dropreset();
