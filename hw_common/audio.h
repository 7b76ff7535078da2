// Audio output: a ring of four 2048-frame buffers over the driver's audio device, refilled by
// the mixer each time the device has played one; or, for a device that asks for its sound, the
// mixer's output at the time of asking behind the ring's silent start.
#pragma once

#include <cstdint>

int ZVL_audio_setformat(uint32_t frequency, int bits, uint32_t length, uint32_t flags);
void ZVL_audio_closedown();
void ZVL_audio_stop();
void ZVL_audio_pause();
int ZVL_audio_resume();
int ZVL_audio_getbuffer(void **address, uint32_t *length);
void ZVL_audio_submitbuffer();
// The buffer-played notification: refills the next buffer of the ring and returns it.
void fillnextbuffer();
// For a device that reports each buffer it has played: copies the oldest queued buffer
// (ZVL_audio_buffersize() bytes) to out and refills it with the mixer.
void ZVL_audio_consume(void *out);
// For a device that asks for sound just before it plays it: fills out with `bytes` bytes (whole
// frames), the ring's silent lead-in first, then sound mixed at the time of asking.
void ZVL_audio_pull(void *out, uint32_t bytes);
uint32_t ZVL_audio_buffersize();  // 0 while the output is closed
// A sound started (Soundsystem_PlaySound): tells the driver, whose device may have closed after a
// long silence, so that it opens again. Does not block.
void ZVL_audio_soundstarted();
// The device runs again after such a break: what is left of the silent lead-in is not played, the
// next ZVL_audio_pull mixes at once. Called while no pull runs (the device is closed).
void ZVL_audio_skipleadin();
// Hand-outs to the device since the output was opened (for measurements). The buffer mixed during
// hand-out N goes out with hand-out N + 4 (ZVL_audio_consume); ZVL_audio_pull hands out what it
// mixes at once.
uint32_t ZVL_audio_consumed();
