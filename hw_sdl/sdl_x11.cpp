// Watching the window on X11: SDL's system events carry the server's destroy notification. The
// process-wide Xlib error handler is ours from before SDL starts (SDL keeps the handler it finds
// to chain to and puts it back when it quits), so that a request on a window that is gone is
// noted rather than fatal; while the window is watched a lost connection goes through the
// driver's orderly end.
#include "hw_sdl/sdl_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>

#include <atomic>
#include <cstdio>

namespace {

struct X11Watch {
  bool active = false;
  Display *display = nullptr;
  Window window = 0;
  bool installed = false;  // the error handler is in place
  XIOErrorHandler previous_io = nullptr;
  void (*on_lost)() = nullptr;
  std::atomic<bool> gone{false};
  bool reported = false;  // one line for errors on other resources
};
X11Watch watch;

int on_x_error(Display *display, XErrorEvent *e) {
  if (display == watch.display && e->resourceid == watch.window &&
      (e->error_code == BadWindow || e->error_code == BadDrawable)) {
    watch.gone = true;
    return 0;
  }
  // Anything else is not worth ending the process over on the UI thread.
  if (!watch.reported && !watch.gone) {
    watch.reported = true;
    std::fprintf(stderr, "tellarix: X error %d on request %d (ignored)\n", e->error_code, e->request_code);
  }
  return 0;
}

int on_x_io_error(Display *) {
  if (watch.on_lost) watch.on_lost();
  std::_Exit(0);  // not reached: on_lost does not return
}

}  // namespace

void sdl_x11_install() {
  if (watch.installed) return;
  watch.installed = true;
  XSetErrorHandler(on_x_error);
}

void sdl_x11_watch(SDL_Window *window, void (*on_connection_lost)()) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  watch.display = info.info.x11.display;
  watch.window = info.info.x11.window;
  watch.on_lost = on_connection_lost;
  watch.gone = false;
  watch.reported = false;
  watch.previous_io = XSetIOErrorHandler(on_x_io_error);
  watch.active = true;
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void sdl_x11_unwatch() {
  if (!watch.active) return;
  SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
  // The error handler stays: destroying a window that is already gone fails harmlessly.
  XSetIOErrorHandler(watch.previous_io);
  watch.on_lost = nullptr;
  watch.active = false;
}

bool sdl_x11_window_gone(const SDL_Event &ev) {
  if (ev.type == SDL_SYSWMEVENT && watch.active && ev.syswm.msg != nullptr &&
      ev.syswm.msg->subsystem == SDL_SYSWM_X11) {
    const XEvent &x = ev.syswm.msg->msg.x11.event;
    if (x.type == DestroyNotify && x.xdestroywindow.window == watch.window) watch.gone = true;
  }
  return watch.gone;
}

bool sdl_x11_window_gone() { return watch.gone; }

bool sdl_x11_window_manager(SDL_Window *window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  Display *display = info.info.x11.display;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                        &format, &count, &after, &data) == Success &&
                     data != nullptr && type == XA_WINDOW && format == 32 && count == 1;
  if (data) XFree(data);
  return found;
}
