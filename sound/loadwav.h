// WAV files: RIFF/WAVE PCM with the canonical 44-byte header, read into and written from Sound
// records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sound/soundsystem.h"

// Reads the named file through the file layer. Returns 1 when the record holds the samples
// (`data`, `size`, `length`, `channels`, `bits`, `frequency`), 0 otherwise; no other field is
// touched.
int Soundsystem_LoadWAV(const char *filename, Sound *sound);

// Writes the record as a WAV file through the file layer. Returns 1 (0 only when the work buffer
// cannot be allocated).
int Soundsystem_SaveWAV(const char *filename, Sound *sound);

// Reads a whole WAV file held in memory into the record, as Soundsystem_LoadWAV does.
int Soundsystem_ParseWAV(const uint8_t *bytes, size_t size, Sound *sound);
