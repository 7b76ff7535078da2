// The sound system: sound records, the 16-voice table and the integer software mixer.
//
// ZVL_MixBuffers runs on the audio thread (called by the audio output each time the device has
// played a buffer); the worker starts, stops and re-points sounds. One recursive lock guards the
// voice table, the mixer record and every Sound record: the mixer holds it for a whole mix, every
// Soundsystem_ call that touches the table or a record takes it, and the callback of a stream runs
// inside the mix with it held. Sample bytes are read with relaxed atomic loads, because a playing
// stream may point into memory that the worker writes without the lock (program memory).
#include "sound/soundsystem.h"

#include <cstring>
#include <mutex>

#include "hw_common/audio.h"
#include "runtime/coremem.h"
#include "runtime/debug.h"
#include "sound/loadwav.h"

SoundSystemInfo soundsystem;
Sound *active_sounds[SOUNDSYSTEM_VOICES];

namespace {

struct SoundModule {
  std::recursive_mutex lock;  // shared by the mixer and the worker; see the top of this file
};
SoundModule snd;

using Hold = std::lock_guard<std::recursive_mutex>;

// In place, ASCII a-z only.
char *upcase(char *text) {
  for (char *c = text; *c != '\0'; ++c)
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
  return text;
}

// True when the text from the last '.' on reads ".WAV" in any case, and that '.' is not the
// name's first character.
bool has_wav_extension(const char *filename) {
  const char *dot = std::strrchr(filename, '.');
  if (dot == nullptr || dot == filename || std::strlen(dot) != 4) return false;
  char ext[5];
  std::memcpy(ext, dot, sizeof ext);
  return std::strcmp(upcase(ext), ".WAV") == 0;
}

// Position increment per output frame, 8.8 fixed point, in unsigned 32-bit arithmetic. The
// channel factor makes stereo data advance two samples per frame. Before the output rate is known
// the step is 0 rather than a division by zero.
uint32_t rate_step(uint32_t frequency, uint32_t channels) {
  if (soundsystem.frequency == 0) return 0;
  return (frequency * 256u * channels) / soundsystem.frequency;
}

// The gains a loaded sound and a new stream start with.
void set_default_gains(Sound *sound) {
  sound->volume = 255;
  sound->leftvolume = 128;
  sound->rightvolume = 128;
  sound->panning = 128;
}

// ---- Mixing --------------------------------------------------------------------------------

// A relaxed atomic byte load: the worker may write the bytes of a playing stream meanwhile.
inline uint8_t load_byte(const uint8_t *p) { return __atomic_load_n(p, __ATOMIC_RELAXED); }

// 8-bit data is unsigned with 128 as silence, scaled to the 16-bit range.
inline int32_t sample8(const uint8_t *data, uint32_t index) {
  return (static_cast<int32_t>(load_byte(data + index)) - 128) * 256;
}

// 16-bit data is signed little-endian; read as two bytes so that odd addresses are fine.
inline int32_t sample16(const uint8_t *data, uint32_t index) {
  const uint8_t *p = data + static_cast<size_t>(index) * 2;
  const uint16_t word = static_cast<uint16_t>(load_byte(p) | (load_byte(p + 1) << 8));
  return static_cast<int16_t>(word);
}

// Adds frames j.. of one sound into the accumulators until the buffer is full or the position
// reaches the end; returns the next frame. Nearest-lower-sample resampling.
template <bool Wide, bool Stereo>
uint32_t mix_run(const uint8_t *data, uint64_t &position, uint32_t step, uint64_t end,
                 int32_t *acc, uint32_t j, uint32_t frames, int32_t gain0, int32_t gain1) {
  uint64_t pos = position;
  while (j < frames) {
    const uint32_t index = static_cast<uint32_t>(pos >> 8);
    const int32_t s = Wide ? sample16(data, index) : sample8(data, index);
    if constexpr (Stereo) {
      acc[2 * j] += gain0 * s;
      acc[2 * j + 1] += gain1 * s;
    } else {
      acc[j] += gain0 * s;
    }
    pos += step;
    ++j;
    if (pos >= end) break;
  }
  position = pos;
  return j;
}

uint32_t mix_dispatch(const Sound *sound, uint64_t &pos, uint64_t end, int32_t *acc, uint32_t j,
                      uint32_t frames, bool stereo) {
  const auto *data = static_cast<const uint8_t *>(sound->data);
  const uint32_t step = sound->step;
  if (sound->bits == 8) {
    if (stereo)
      return mix_run<false, true>(data, pos, step, end, acc, j, frames, sound->leftvolume,
                                  sound->rightvolume);
    return mix_run<false, false>(data, pos, step, end, acc, j, frames, sound->volume, 0);
  }
  if (stereo)
    return mix_run<true, true>(data, pos, step, end, acc, j, frames, sound->leftvolume,
                               sound->rightvolume);
  return mix_run<true, false>(data, pos, step, end, acc, j, frames, sound->volume, 0);
}

// What happens when a sound's position has reached its end: the callback refills, a loop wraps,
// anything else stops. Returns false when this sound contributes nothing more to this buffer (and
// its position must not be stored, or has been stored already).
bool reach_end(Sound *sound, uint64_t &pos, uint64_t &end) {
  if (sound->callback != nullptr) {
    sound->position = pos;
    sound->callback(sound->data, sound->size);
    // The callback may have stopped the sound or re-pointed it (data, length, position, step).
    if (!sound->playing) return false;
    pos = sound->position;
    if (pos >= end) pos -= end;  // a callback that rewound the position keeps its choice
    end = static_cast<uint64_t>(sound->length) << 8;
    if (end == 0 || sound->data == nullptr) {
      sound->position = pos;
      return false;
    }
  } else if (sound->loop) {
    pos -= end;
  } else {
    Soundsystem_StopSound(sound);
    return false;
  }
  // A step longer than the sound: keep the next read inside the data.
  if (pos >= end) pos %= end;
  return true;
}

void mix_voice(Sound *sound, int32_t *acc, uint32_t frames, bool stereo) {
  if (!sound->playing || sound->length == 0 || sound->data == nullptr) return;
  uint64_t end = static_cast<uint64_t>(sound->length) << 8;
  uint64_t pos = sound->position;
  uint32_t j = 0;
  for (;;) {
    // Also catches a record whose length was lowered since the last buffer, before any read.
    if (pos >= end && !reach_end(sound, pos, end)) return;
    if (j >= frames) break;
    j = mix_dispatch(sound, pos, end, acc, j, frames, stereo);
  }
  sound->position = pos;
}

// Walks the voice table. A sound that left the table during its turn (stopped at its end, or by a
// callback) has been replaced in its slot by the next one, which is mixed without a gap.
void mix_voices(int32_t *acc, uint32_t frames, bool stereo) {
  // Bounds the walk should callbacks keep re-adding sounds behind the current one.
  int visits = 4 * SOUNDSYSTEM_VOICES;
  int i = 0;
  while (i < soundsystem.numactive && visits-- > 0) {
    Sound *sound = active_sounds[i];
    mix_voice(sound, acc, frames, stereo);
    if (i < soundsystem.numactive && active_sounds[i] == sound) ++i;
  }
}

// Master volume, clipping to -32767..32767, and the output format.
void write_output(uint8_t *out, const int32_t *acc, uint32_t count, bool wide) {
  const int64_t master = soundsystem.mastervolume;
  for (uint32_t k = 0; k < count; ++k) {
    int64_t v = (static_cast<int64_t>(acc[k]) * master) >> 16;
    if (v > 32767) v = 32767;
    if (v < -32767) v = -32767;
    if (wide) {
      const uint16_t word = static_cast<uint16_t>(static_cast<int16_t>(v));
      out[2 * k] = static_cast<uint8_t>(word & 0xFF);
      out[2 * k + 1] = static_cast<uint8_t>(word >> 8);
    } else {
      out[k] = static_cast<uint8_t>((v >> 8) + 128);
    }
  }
}

void write_silence(uint8_t *out, uint32_t count, bool wide) {
  if (wide)
    std::memset(out, 0, static_cast<size_t>(count) * 2);
  else
    std::memset(out, soundsystem.bits == 0 ? 0 : 128, count);
}

}  // namespace

void Soundsystem_Lock() { snd.lock.lock(); }
void Soundsystem_Unlock() { snd.lock.unlock(); }

int Soundsystem_Init(uint32_t frequency, uint32_t bufferlength, uint8_t bits, uint8_t channels) {
  if (bufferlength == 0) bufferlength = frequency / 16;
  {
    Hold hold(snd.lock);
    soundsystem.frequency = frequency;
    soundsystem.channels = channels;
    soundsystem.bits = bits;
    soundsystem.numsounds = 0;
    soundsystem.numactive = 0;
    soundsystem.mastervolume = 256;
    soundsystem.bufferlength = bufferlength;
  }
  // Not under the lock: opening may stop a running device, which waits for its mixing thread.
  // The output sets bits, channels and bufferlength (2048 frames) itself.
  ZVL_audio_setformat(frequency, bits, bufferlength, channels == 2 ? 2 : 1);

  uint32_t mixsize;
  {
    Hold hold(snd.lock);
    _dbg_printf("soundsystem bufferlength = %d\n", static_cast<int>(soundsystem.bufferlength));
    mixsize = static_cast<uint32_t>(channels) * soundsystem.bufferlength * 4;
  }
  auto *mixbuffer = mixsize != 0 ? static_cast<int32_t *>(wrap_malloc(mixsize)) : nullptr;
  int32_t *previous;
  {
    Hold hold(snd.lock);
    previous = soundsystem.mixbuffer;
    soundsystem.mixsize = mixsize;
    soundsystem.mixbuffer = mixbuffer;
  }
  if (previous != nullptr) wrap_free(previous);
  return 1;
}

void Soundsystem_Closedown() {
  ZVL_audio_stop();
  int32_t *mixbuffer;
  {
    Hold hold(snd.lock);
    mixbuffer = soundsystem.mixbuffer;
    soundsystem.mixbuffer = nullptr;
  }
  if (mixbuffer != nullptr) wrap_free(mixbuffer);
}

void Soundsystem_SetMasterVolume(uint32_t volume) {
  Hold hold(snd.lock);
  soundsystem.mastervolume = static_cast<uint16_t>(volume > 256 ? 256 : volume);
}

void Soundsystem_LoadSound(const char *filename, Sound *sound) {
  _dbg_printf("Loading sound %s\n", filename);
  // Read into a record of our own, so that the file is not read with the lock held.
  Sound loaded;
  if (has_wav_extension(filename)) Soundsystem_LoadWAV(filename, &loaded);
  Hold hold(snd.lock);
  *sound = loaded;
  sound->stream = 0;
  sound->streamsize = 0;
  sound->callback = nullptr;
  sound->position = 0;
  set_default_gains(sound);
  sound->loop = 0;
  sound->playing = 0;
  sound->step = rate_step(sound->frequency, sound->channels);
  soundsystem.numsounds++;
}

int Soundsystem_SaveSound(const char *filename, Sound *sound) {
  return Soundsystem_SaveWAV(filename, sound);
}

void Soundsystem_CreateSoundStream(Sound *sound, SoundCallback callback, uint32_t frequency,
                                   uint32_t bits, uint32_t channels, uint32_t length) {
  const uint32_t size = channels * length * (bits / 8);
  void *block = wrap_malloc(size);
  if (block != nullptr) wrap_memclr(block, size);
  Hold hold(snd.lock);
  *sound = Sound{};
  sound->channels = static_cast<uint16_t>(channels);
  sound->bits = static_cast<uint16_t>(bits);
  sound->frequency = frequency;
  sound->length = length;
  sound->size = size;
  sound->data = block;
  sound->block = block;
  sound->stream = 1;
  sound->streamsize = size;
  sound->streamlength = length;
  sound->position = 0;
  sound->callback = callback;
  sound->playing = 0;
  set_default_gains(sound);
  sound->loop = 1;
  sound->step = rate_step(frequency, channels);
  soundsystem.numsounds++;
}

void Soundsystem_DeleteSound(Sound *sound) {
  void *block;
  {
    Hold hold(snd.lock);
    Soundsystem_StopSound(sound);
    // A record the sound system did not fill itself keeps its data pointer as the block.
    block = sound->block != nullptr ? sound->block : sound->data;
    sound->block = nullptr;
    sound->data = nullptr;
    sound->size = 0;
    sound->length = 0;
    if (soundsystem.numsounds > 0) soundsystem.numsounds--;
  }
  if (block != nullptr) wrap_free(block);
}

void Soundsystem_PlaySound(Sound *sound, uint32_t loop) {
  Hold hold(snd.lock);
  sound->playing = 1;
  sound->position = 0;
  if (loop) sound->loop = 1;
  bool listed = false;  // already in the table: it restarts
  for (int i = 0; i < soundsystem.numactive && !listed; ++i) listed = active_sounds[i] == sound;
  // A full table leaves the sound out: marked playing, but not heard.
  if (!listed && soundsystem.numactive < SOUNDSYSTEM_VOICES) active_sounds[soundsystem.numactive++] = sound;
  // Once the voice is in the table: a device closed while silent opens again for it.
  ZVL_audio_soundstarted();
}

void Soundsystem_StopSound(Sound *sound) {
  Hold hold(snd.lock);
  sound->position = 0;
  sound->playing = 0;
  for (int i = 0; i < soundsystem.numactive; ++i) {
    if (active_sounds[i] != sound) continue;
    for (int k = i + 1; k < soundsystem.numactive; ++k) active_sounds[k - 1] = active_sounds[k];
    soundsystem.numactive--;
    active_sounds[soundsystem.numactive] = nullptr;
    return;
  }
}

void Soundsystem_SetVolume(Sound *sound, uint32_t volume) {
  if (volume > 255) volume = 255;
  Hold hold(snd.lock);
  sound->volume = static_cast<uint8_t>(volume);
  sound->leftvolume = static_cast<uint8_t>(((255 - sound->panning) * volume) >> 8);
  sound->rightvolume = static_cast<uint8_t>((sound->panning * volume) >> 8);
}

void Soundsystem_SetPanning(Sound *sound, uint32_t panning) {
  if (panning > 255) panning = 255;
  Hold hold(snd.lock);
  sound->panning = static_cast<uint8_t>(panning);
  sound->leftvolume = static_cast<uint8_t>(((255 - panning) * sound->volume) >> 8);
  sound->rightvolume = static_cast<uint8_t>((sound->volume * panning) >> 8);
}

void Soundsystem_SetFrequency(Sound *sound, uint32_t frequency) {
  Hold hold(snd.lock);
  sound->step = rate_step(frequency, sound->channels);
}

int Soundsystem_Playing() {
  Hold hold(snd.lock);
  return soundsystem.numactive > 0 ? 1 : 0;
}

int32_t *Soundsystem_GetOutputBuffer() {
  Hold hold(snd.lock);
  return soundsystem.mixbuffer;
}

void ZVL_MixBuffers(void *buffer, uint32_t length) {
  Hold hold(snd.lock);
  auto *out = static_cast<uint8_t *>(buffer);
  const bool wide = soundsystem.bits == 16;
  const bool stereo = soundsystem.channels == 2;
  const uint32_t outchannels = stereo ? 2 : 1;
  const uint32_t bytes = wide ? 2 : 1;
  const uint32_t samples = wide ? length >> 1 : length;
  const uint32_t frames = stereo ? samples >> 1 : samples;
  // Frames the accumulators hold; a longer request is mixed in parts of that size.
  const uint32_t capacity =
      soundsystem.mixbuffer != nullptr ? soundsystem.mixsize / 4 / outchannels : 0;
  if (capacity == 0) {  // no accumulators yet (before Soundsystem_Init): silence
    write_silence(out, samples, wide);
    return;
  }
  int32_t *acc = soundsystem.mixbuffer;
  uint32_t done = 0;
  while (done < frames) {
    const uint32_t part = frames - done < capacity ? frames - done : capacity;
    std::memset(acc, 0, static_cast<size_t>(part) * outchannels * 4);
    mix_voices(acc, part, stereo);
    write_output(out + static_cast<size_t>(done) * outchannels * bytes, acc, part * outchannels,
                 wide);
    done += part;
  }
  // An odd sample left over in a stereo buffer has no frame: it is silent.
  const uint32_t tail = samples - frames * outchannels;
  if (tail != 0) write_silence(out + static_cast<size_t>(frames) * outchannels * bytes, tail, wide);
}

void ZVL_SoundCallback(void * /*userdata*/, void *buffer, uint32_t length) {
  ZVL_MixBuffers(buffer, length);
}

void Soundsystem_Reset() {
  int32_t *mixbuffer;
  {
    Hold hold(snd.lock);
    mixbuffer = soundsystem.mixbuffer;
    soundsystem = SoundSystemInfo{};
    for (Sound *&slot : active_sounds) slot = nullptr;
  }
  if (mixbuffer != nullptr) wrap_free(mixbuffer);
}
