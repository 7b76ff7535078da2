// The sound records, the 16-voice table and the software mixer.
//
// The mixer runs on the audio thread while the worker starts, stops and re-points sounds. Both
// sides take the sound system's lock (Soundsystem_Lock) around their work on the voice table and
// the records, so they never race; the sample bytes themselves are read with relaxed atomic loads
// because a playing stream may point into memory the worker keeps writing (program memory).
#pragma once

#include <cstdint>

using SoundCallback = void (*)(void *data, uint32_t size);

struct Sound {
  uint16_t playing = 0;
  uint16_t channels = 0;
  uint16_t bits = 0;
  uint32_t size = 0;       // bytes of sample data
  uint32_t length = 0;     // samples, counting each channel's separately
  uint32_t frequency = 0;  // Hz
  uint64_t position = 0;   // samples, 8.8 fixed point
  uint32_t step = 0;       // position increment per output frame, 8.8 fixed point
  uint32_t loop = 0;
  uint8_t volume = 0;
  uint8_t leftvolume = 0;
  uint8_t rightvolume = 0;
  uint8_t panning = 0;
  uint32_t stream = 0;
  uint32_t streamlength = 0;
  uint32_t streamsize = 0;
  SoundCallback callback = nullptr;
  void *data = nullptr;
  // The block the sound system allocated for this record (a loaded file's samples or a stream's
  // own buffer), null when it allocated none. Soundsystem_DeleteSound frees this block, not
  // `data`, because an owner may re-point `data` into memory of its own (the tellarix voice).
  void *block = nullptr;
};

struct SoundSystemInfo {
  uint32_t frequency = 0;
  uint16_t channels = 0;
  uint16_t bits = 0;
  uint32_t bufferlength = 0;  // output buffer length in frames
  uint32_t mixsize = 0;       // bytes of the accumulator buffer
  uint16_t mastervolume = 0;  // 0-256, 256 = unity
  int32_t *mixbuffer = nullptr;
  int32_t numsounds = 0;
  int32_t numactive = 0;
};

constexpr int SOUNDSYSTEM_VOICES = 16;

extern SoundSystemInfo soundsystem;
extern Sound *active_sounds[SOUNDSYSTEM_VOICES];

int Soundsystem_Init(uint32_t frequency, uint32_t bufferlength, uint8_t bits, uint8_t channels);
void Soundsystem_Closedown();
void Soundsystem_SetMasterVolume(uint32_t volume);
void Soundsystem_LoadSound(const char *filename, Sound *sound);
int Soundsystem_SaveSound(const char *filename, Sound *sound);
void Soundsystem_CreateSoundStream(Sound *sound, SoundCallback callback, uint32_t frequency,
                                   uint32_t bits, uint32_t channels, uint32_t length);
void Soundsystem_DeleteSound(Sound *sound);
void Soundsystem_PlaySound(Sound *sound, uint32_t loop);
void Soundsystem_StopSound(Sound *sound);
void Soundsystem_SetVolume(Sound *sound, uint32_t volume);
void Soundsystem_SetPanning(Sound *sound, uint32_t panning);
void Soundsystem_SetFrequency(Sound *sound, uint32_t frequency);
// 1 while any voice is in the table: being mixed, or waiting for a device that is not running.
int Soundsystem_Playing();
int32_t *Soundsystem_GetOutputBuffer();
void ZVL_MixBuffers(void *buffer, uint32_t length);
void ZVL_SoundCallback(void *userdata, void *buffer, uint32_t length);

// The lock shared by the mixer and the worker. Recursive: the setters above take it themselves,
// and a caller that changes several fields of a playing record at once holds it around them.
void Soundsystem_Lock();
void Soundsystem_Unlock();

// Puts the mixer back to its start-up state, freeing the accumulators (tests only).
void Soundsystem_Reset();
