// Shared between the file layer and the directory listing; not for other modules.
#pragma once

#include <cstdint>

// Data size of entry i of the mounted resource image (0 in directory mode or out of range).
int32_t corefile_entrysize(uint32_t index);

// The listing storage made by a mount: room for numfiles + 1 entries, browsing directory "/".
void corefile_listing_create(uint32_t numfiles);
// Makes room for numfiles + 1 entries, keeping the browsing directory (the listing is emptied).
void corefile_listing_resize(uint32_t numfiles);
// Releases the listing texts and storage and puts the browsing directory back to "/".
void corefile_listing_release();

// Case-insensitive ASCII name order used by the scan and the listing (byte order breaks ties).
int corefile_namecompare(const char *a, const char *b);

// True while a directory mounted with corefile_mountfolder is mounted: its names hold one level
// at a time, subdirectories as their path with a trailing "/".
bool corefile_bylevel();
// Reads one level of such a mount, the directory whose path from the root is prefix ("" or like
// "games/"), into corefile_image.names, replacing what was there; sizes the listing to fit.
// False when that directory cannot be read (the names are then empty).
bool corefile_scanlevel(const char *prefix);
