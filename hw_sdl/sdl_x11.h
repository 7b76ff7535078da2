// The window's life on an X server, as far as SDL does not follow it: another client (a window
// manager's close, xdotool windowclose) may destroy the window or cut the connection. Xlib's own
// handlers would end the process on the UI thread while the worker still runs; these report the
// loss to the driver instead. Does nothing on other video drivers.
#pragma once

union SDL_Event;
struct SDL_Window;

// Puts the non-fatal X error handler in place; called before SDL starts its video.
void sdl_x11_install();
// Starts watching `window` (UI thread, after it is created). `on_connection_lost` is called on
// the UI thread when the connection to the X server breaks; it must not return.
void sdl_x11_watch(SDL_Window *window, void (*on_connection_lost)());
// Stops watching (before the window is destroyed by the driver itself).
void sdl_x11_unwatch();
// True once the watched window has been destroyed from outside: `ev` is its destroy
// notification, or an X request on it failed because it no longer exists.
bool sdl_x11_window_gone(const SDL_Event &ev);
bool sdl_x11_window_gone();
// Whether a window manager runs on the window's screen (one that follows the desktop standard
// announces itself on the root window). True off X11: full screen is then SDL's business.
bool sdl_x11_window_manager(SDL_Window *window);
