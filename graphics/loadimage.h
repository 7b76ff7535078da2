// Image file loading: the dispatch by file extension, the BMP, PCX, SCX and TGA readers and the
// raw palette reader.
//
// The named loaders read the whole file through the file layer and hand it to the reader's core,
// which works on the bytes in memory (tests and fuzz targets call the cores directly). A reader
// creates the bitmap itself; success is seen in the record's data pointer. A file the reader
// cannot decode safely is refused with one line through the debug print and leaves the record
// empty. A file that cannot be opened leaves the record untouched.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/bitmap.h"

// Largest picture side any reader accepts (keeps every bitmap's byte size inside 32 bits).
constexpr int32_t ZVL_IMAGE_MAXSIDE = 16384;

// Picks the reader by the name's extension (".BMP", ".PCX", ".SCX", ".TGA", letters in any case)
// and reports a record still without data afterwards.
void ZVL_LoadBitmap(const char *name, ZVL_Bitmap *bitmap);

void LoadImageBMP(const char *name, ZVL_Bitmap *bitmap);
void LoadImagePCX(const char *name, ZVL_Bitmap *bitmap);
void LoadImageSCX(const char *name, ZVL_Bitmap *bitmap);
void LoadImageTGA(const char *name, ZVL_Bitmap *bitmap);

// Reads a raw palette file: 256 entries of red, green, blue (768 bytes) copied in file order.
void ZVL_LoadPal(const char *name, uint8_t *palette);

// The readers over a file held in memory. Each returns 1 with a new bitmap in the record, or 0
// with the record empty after printing why. verbose 0 drops the informational lines ("TGA is RLE
// packed.", the PCX and SCX size lines); refusals are always printed.
int ZVL_LoadBMPMemory(const uint8_t *data, size_t size, ZVL_Bitmap *bitmap, int verbose = 1);
int ZVL_LoadPCXMemory(const uint8_t *data, size_t size, ZVL_Bitmap *bitmap, int verbose = 1);
int ZVL_LoadSCXMemory(const uint8_t *data, size_t size, ZVL_Bitmap *bitmap, int verbose = 1);
int ZVL_LoadTGAMemory(const uint8_t *data, size_t size, ZVL_Bitmap *bitmap, int verbose = 1);

// Copies the first 768 bytes into the palette and returns 1; a shorter file is refused (one line,
// the palette is left as it was) and gives 0.
int ZVL_LoadPalMemory(const uint8_t *data, size_t size, uint8_t *palette);
