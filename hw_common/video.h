// Video output: the screen bitmap everything is drawn into, presentation, and frame pacing.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/bitmap.h"

extern ZVL_Bitmap ZVL_screenbitmap;
extern uint32_t ZVL_video_updatespeed;  // ms per refresh tick
extern uint32_t ZVL_video_time;         // ms at which the last wait ended
extern uint32_t ZVL_video_numframes;
extern uint32_t ZVL_video_fps;
extern uint32_t ZVL_video_oldtime;
// Counts the video modes opened over the life of the process (never reset): a picture composed
// into the screen bitmap of an earlier mode is gone.
extern uint32_t ZVL_video_modes;

int ZVL_InitVideo(int width, int height, int bpp, uint32_t flags);
void ZVL_CloseVideo();
void *ZVL_GetVideoBuffer();
// Hands the frame drawn in the screen bitmap to the driver when it differs from the one shown.
// The screen bitmap then moves to the other of two frame stores (ZVL_screenbitmap.data changes:
// read it again for every frame), which holds an older frame: a frame drawn whole needs nothing
// else; one drawn over part of the last frame calls ZVL_KeepFrame first.
int ZVL_SwapBuffers();
// The next frame is drawn over the last one presented, all but the rectangle x, y, w x h, which
// the caller draws over itself (w or h 0: none): brings the screen bitmap up to that frame outside
// the rectangle, copying only where it is behind. Call it before drawing anything of the frame.
void ZVL_KeepFrame(int x, int y, int w, int h);
// Clears the screen bitmap to black; a frame drawn over part of it keeps the black.
void ZVL_ClearScreen();
// Waits until at least one refresh tick has passed since the last return; returns the ticks
// that have passed (>= 1.0).
float ZVL_WaitRefresh();
int ZVL_SetRefreshRate(int rate);
uint32_t ZVL_GetFPS();

// Palette entries first .. first + count - 1 of `rgb` (3 bytes an entry, indexed by entry number)
// packed in the video pixel format; entries outside 0..255 are left out.
extern uint32_t ZVL_colortab[256];
void ZVL_SetColors(const uint8_t *rgb, int count, int first);

// The last presented frame as 0x00RRGGBB pixels, top-down (empty before the first): the store the
// driver holds.
const std::vector<uint32_t> &ZVL_video_lastframe(int *width, int *height);

// Puts the video module back to its start-up state (tests only).
void ZVL_video_reset();
