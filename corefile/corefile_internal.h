// Shared between the file layer and the directory listing; not for other modules.
#pragma once

#include <cstdint>

// Data size of entry i of the mounted resource image (0 in directory mode or out of range).
int32_t corefile_entrysize(uint32_t index);

// The listing storage made by a mount: room for numfiles + 1 entries, browsing directory "/".
void corefile_listing_create(uint32_t numfiles);
// Releases the listing texts and storage and puts the browsing directory back to "/".
void corefile_listing_release();

// Case-insensitive ASCII name order used by the scan and the listing (byte order breaks ties).
int corefile_namecompare(const char *a, const char *b);
