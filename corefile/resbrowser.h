// The file-selection screen: a list of the browsing directory's entries over a background
// picture, moved through with the cursor keys; Return or Space picks an entry.
#pragma once

#include <cstdint>

#include "graphics/bitmap.h"
#include "graphics/font.h"

extern int32_t resbrowser_lastchoice;  // list position last accepted; survives between calls

// Blocks until a file is picked and returns its stored name in a new 256-byte buffer (the caller
// frees it with wrap_free). Escape ends the process with status 1. Returns null at once when a
// file is dropped on the window (ZVL_ll_droppedfilepending): the caller takes that instead.
char *BrowseResource(const char *pattern, ZVL_Bitmap background, ZVL_Font font, ZVL_Font selfont);
