// Library start-up and close-down, the millisecond timer and the window caption.
#include "hw_common/timer.h"

#include "hw_common/audio.h"
#include "hw_common/input.h"
#include "hw_common/video.h"
#include "hw_common/zvl_ll.h"

uint32_t ZVL_timer_starttick = 0;

int ZVL_Initialise() {
  // Bitmaps made before the video opens are 32-bit.
  ZVL_video.flags = 0;
  ZVL_video.bpp = 32;
  ZVL_input_reset();
  ZVL_timer_starttick = ZVL_ll_timer_get_ticks();
  return 1;
}

void ZVL_CloseDown() {
  ZVL_audio_stop();
  ZVL_CloseVideo();
}

uint32_t ZVL_timer_getmillis() { return ZVL_ll_timer_get_ticks() - ZVL_timer_starttick; }

void ZVL_SetTitle(const char *title) { ZVL_ll_set_title(title); }
