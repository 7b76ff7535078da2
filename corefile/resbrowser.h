// The file-selection screen: a list of the browsing directory's entries over a background
// picture, moved through with the cursor keys; Return or Space picks an entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/font.h"

extern int32_t resbrowser_lastchoice;  // list position last accepted; survives between calls

// Opens the next list in the folder of a stored name ("games/pong.ch8" under the mounted folder)
// with that entry selected, if it is still listed there; the remembered program of a former run.
void resbrowser_preselect(const char *stored);

// Files larger than this are not hashed for the information line (no known program comes near).
constexpr int32_t RESBROWSER_MAXHASHBYTES = 4 << 20;

// The information line for a listed file: "Title by Authors" (or the title alone) when the
// program database knows the file's bytes (a source's: the bytes it assembles to), "" for anything else (unknown, unreadable, empty or
// larger than RESBROWSER_MAXHASHBYTES). Writes at most size bytes with the NUL (longer text is
// cut) and returns the text's length as written.
size_t resbrowser_programinfo(const char *name, char *out, size_t size);

// Source files on the list (.8o): the program image a listed file stands for (1), 0 when it
// stands for none (a source with errors), -1 for a file that is a program itself. Set by the
// app, which can assemble; null: every file is hashed as it is.
extern int (*resbrowser_sourceimage)(const char *name, std::vector<uint8_t> *image);

struct ProgramDbEntry;
// The key help for a known program: which host keys play the keypad keys it uses. Set by the
// player's side (it knows the key layout); null shows none. Writes at most size bytes with the NUL
// and returns the text's length.
extern size_t (*resbrowser_keyhelp)(const ProgramDbEntry *entry, char *out, size_t size);
// The key help line for a listed file ("" for an unknown program, or without resbrowser_keyhelp).
size_t resbrowser_keyinfo(const char *name, char *out, size_t size);

// Cursor keys on the list: a press moves one row at once; a key held about as long as a desktop's
// own key repeat delay (RESBROWSER_REPEATDELAY frames of 20 ms) then moves a row every
// RESBROWSER_REPEATEVERY frames. True when a key held for `frames` frames (0: the frame it was
// pressed) moves the selection in this frame.
constexpr int RESBROWSER_REPEATDELAY = 25;
constexpr int RESBROWSER_REPEATEVERY = 3;
bool resbrowser_repeatmove(int frames);

// The bottom line's turns for the highlighted program: its title, then its key help, each cut
// into pages that fit `width` pixels in the font: the key help between its items (a page after
// the first starts with "keys " again), the title between words. A piece wider than the line on
// its own is cut with "...". Empty texts give no page.
std::vector<std::string> resbrowser_infopages(const ZVL_Font &font, const std::string &title,
                                              const std::string &keys, int width);

// Blocks until a file is picked and returns its stored name in a new 256-byte buffer (the caller
// frees it with wrap_free). Escape ends the process with status 1. Returns null at once when a
// file is dropped on the window (ZVL_ll_droppedfilepending): the caller takes that instead.
char *BrowseResource(const char *pattern, ZVL_Bitmap background, ZVL_Font font, ZVL_Font selfont);
