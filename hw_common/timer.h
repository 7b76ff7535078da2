// Library start-up and close-down, and the millisecond timer.
#pragma once

#include <cstdint>

int ZVL_Initialise();
void ZVL_CloseDown();
// Milliseconds since ZVL_Initialise, modulo 2^32.
uint32_t ZVL_timer_getmillis();
void ZVL_SetTitle(const char *title);

extern uint32_t ZVL_timer_starttick;
