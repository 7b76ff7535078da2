// The debugger window: a second SDL window beside the game's, drawn by Dear ImGui on SDL's
// renderer (software, like the game window, unless SDL_RENDER_DRIVER names another). It lives on
// the UI thread and sees the machine only through the model the worker publishes (dbgview.h).
#pragma once

#include <cstdint>

struct SdlSideWindow;

// The record the SDL driver calls the window through (sdl_setsidewindow).
const SdlSideWindow *dbgwindow_side();
