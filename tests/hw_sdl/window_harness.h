// Runs the SDL driver for a test in a child process (sdl_run takes over the process and may end
// it) and looks at its window from outside through the X server, as a user would: the window's
// caption and size, its picture, keys and mouse buttons sent with xdotool, a close request.
//
// The child's worker reports lines through a pipe and waits for single-byte commands on another;
// its standard output goes to a file the test reads afterwards.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hw_sdl/sdl_driver.h"

namespace sdltest {

// Every wait here is for an event (a line, a window, a size, the process's end); its deadline only
// bounds a fault. A sanitizer build starts, runs and ends its processes many times slower, more so
// on a busy machine, so its deadlines are longer.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kDeadlineScale = 6;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
constexpr int kDeadlineScale = 6;
#else
constexpr int kDeadlineScale = 1;
#endif
#else
constexpr int kDeadlineScale = 1;
#endif
// The deadline of a wait of timeout_ms.
inline std::chrono::milliseconds deadline_of(int timeout_ms) {
  return std::chrono::milliseconds(static_cast<int64_t>(timeout_ms) * kDeadlineScale);
}

// ---- Child side ----

struct ChildIo {
  int report_fd = -1;
  int command_fd = -1;
};
inline ChildIo g_child;

// One line to the parent.
inline void report(const char *format, ...) __attribute__((format(printf, 1, 2)));
inline void report(const char *format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  if (n < 0) return;
  if (n > static_cast<int>(sizeof line) - 2) n = sizeof line - 2;
  line[n++] = '\n';
  if (write(g_child.report_fd, line, static_cast<size_t>(n)) < 0) return;
}

// The parent's next command byte; -1 when none comes (time-out, or the parent is gone).
inline int await_command(int timeout_ms = 30000) {
  pollfd p{g_child.command_fd, POLLIN, 0};
  if (poll(&p, 1, timeout_ms * kDeadlineScale) <= 0) return -1;
  char c = 0;
  return read(g_child.command_fd, &c, 1) == 1 ? static_cast<unsigned char>(c) : -1;
}

// ---- Parent side ----

struct ChildOptions {
  int scale = 1;
  bool fullscreen = false;
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> unset;  // variables removed from the child's environment
};

struct Child {
  pid_t pid = -1;
  int lines = -1;     // the worker's reports
  int commands = -1;  // commands to the worker
  std::string output_path;
  std::string pending;
  std::string last_line;
  std::vector<std::string> seen;  // every report so far
};

inline std::string temp_path(const char *what) {
  char path[256];
  std::snprintf(path, sizeof path, "/tmp/tellarix-sdltest-%d-%s", static_cast<int>(getpid()), what);
  return path;
}

inline Child start_child(int (*worker)(), const ChildOptions &options) {
  Child child;
  int reports[2], commands[2];
  if (pipe(reports) != 0 || pipe(commands) != 0) return child;
  child.output_path = temp_path("stdout");
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(child.output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
      close(out);
    }
    close(reports[0]);
    close(commands[1]);
    for (const auto &[name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
    for (const std::string &name : options.unset) unsetenv(name.c_str());
    g_child = {reports[1], commands[0]};
    const int status = sdl_run(options.scale, options.fullscreen, worker);
    std::printf("sdl_run returned %d\n", status);
    std::fflush(stdout);
    std::exit(status);  // the way a program's main returns
  }
  close(reports[1]);
  close(commands[0]);
  child.pid = pid;
  child.lines = reports[0];
  child.commands = commands[1];
  return child;
}

// The next line the worker reports, waiting up to timeout_ms.
inline bool next_line(Child &child, std::string *line, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + deadline_of(timeout_ms);
  for (;;) {
    const size_t nl = child.pending.find('\n');
    if (nl != std::string::npos) {
      *line = child.pending.substr(0, nl);
      child.pending.erase(0, nl + 1);
      child.last_line = *line;
      child.seen.push_back(*line);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{child.lines, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[512];
    const ssize_t n = read(child.lines, buf, sizeof buf);
    if (n <= 0) return false;  // the child is gone
    child.pending.append(buf, static_cast<size_t>(n));
  }
}

// Skips reports until one equals `expected`.
inline bool wait_line(Child &child, const std::string &expected, int timeout_ms = 20000) {
  const auto deadline = std::chrono::steady_clock::now() + deadline_of(timeout_ms);
  std::string line;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !next_line(child, &line, static_cast<int>(left.count()))) return false;
    if (line == expected) return true;
  }
}

inline void command(Child &child, char c) {
  if (write(child.commands, &c, 1) != 1) return;
}

// The child's exit status; -1 when it had to be killed after the time-out, 128 + signal when a
// signal ended it.
inline int finish(Child &child, int timeout_ms = 20000) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + deadline_of(timeout_ms);
  int result = -1;
  for (;;) {
    const pid_t done = waitpid(child.pid, &status, WNOHANG);
    if (done == child.pid) {
      result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child.pid, SIGKILL);
      waitpid(child.pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(child.lines);
  close(child.commands);
  child.pid = -1;
  return result;
}

inline std::string output(const Child &child) {
  std::ifstream in(child.output_path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// ---- The X server ----

inline int g_last_x_error = 0;  // the last X error code, for messages

inline int ignore_x_errors(Display *, XErrorEvent *e) {
  g_last_x_error = e->error_code;
  return 0;
}

inline Display *open_display() {
  XSetErrorHandler(ignore_x_errors);  // a window that went away is no reason to abort
  return XOpenDisplay(nullptr);
}

inline bool xdotool_available() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }

// Runs xdotool with the arguments, bounded in time.
inline bool xdotool(const std::string &args) {
  return std::system(("timeout 10 xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

inline long window_pid(Display *dpy, Window w) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char *data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                         &format, &count, &after, &data) == Success &&
      data != nullptr && count == 1 && format == 32)
    pid = *reinterpret_cast<long *>(data);
  if (data) XFree(data);
  return pid;
}

inline bool window_viewable(Display *dpy, Window w) {
  XWindowAttributes a;
  return XGetWindowAttributes(dpy, w, &a) != 0 && a.map_state == IsViewable;
}

// The child's top-level window once it is on the screen, or 0.
inline Window find_window(Display *dpy, pid_t pid, int timeout_ms = 20000) {
  const auto deadline = std::chrono::steady_clock::now() + deadline_of(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) {
      for (unsigned int i = 0; i < count && !found; ++i)
        if (window_pid(dpy, children[i]) == pid && window_viewable(dpy, children[i])) found = children[i];
      if (children) XFree(children);
    }
    if (found) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

inline std::string window_name(Display *dpy, Window w) {
  char *name = nullptr;
  std::string text;
  if (XFetchName(dpy, w, &name) && name) text = name;
  if (name) XFree(name);
  return text;
}

inline bool wait_name(Display *dpy, Window w, const std::string &expected, int timeout_ms = 20000) {
  const auto deadline = std::chrono::steady_clock::now() + deadline_of(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (window_name(dpy, w) == expected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

inline std::pair<int, int> window_size(Display *dpy, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, w, &a)) return {0, 0};
  return {a.width, a.height};
}

inline bool wait_size(Display *dpy, Window w, int width, int height, int timeout_ms = 20000) {
  const auto deadline = std::chrono::steady_clock::now() + deadline_of(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (window_size(dpy, w) == std::make_pair(width, height)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The window's picture as the X server holds it (0xRRGGBB, top-down); empty when unreadable.
inline std::vector<uint32_t> grab(Display *dpy, Window w, int width, int height) {
  std::vector<uint32_t> pixels;
  XImage *image = XGetImage(dpy, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return pixels;
  pixels.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels[static_cast<size_t>(y) * width + x] = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
  XDestroyImage(image);
  return pixels;
}

// Polls the window's picture until it equals `expected`; on failure `why` names the first
// differing pixel.
inline bool wait_picture(Display *dpy, Window w, int width, int height, const std::vector<uint32_t> &expected,
                         std::string *why, int timeout_ms = 20000) {
  const auto deadline = std::chrono::steady_clock::now() + deadline_of(timeout_ms);
  for (;;) {
    const std::vector<uint32_t> shown = grab(dpy, w, width, height);
    if (shown == expected) return true;
    if (std::chrono::steady_clock::now() > deadline) {
      char text[200];
      XWindowAttributes a{};
      const int ok = XGetWindowAttributes(dpy, w, &a);
      std::snprintf(text, sizeof text, "window %lx could not be read (X error %d; attributes %d: %dx%d at %d,%d, %s)",
                    w, g_last_x_error, ok, a.width, a.height, a.x, a.y,
                    a.map_state == IsViewable ? "viewable" : "not viewable");
      for (size_t i = 0; i < shown.size() && i < expected.size(); ++i)
        if (shown[i] != expected[i]) {
          std::snprintf(text, sizeof text, "pixel (%d, %d) is %06X, expected %06X", static_cast<int>(i % width),
                        static_cast<int>(i / width), shown[i], expected[i]);
          break;
        }
      *why = text;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// What the window manager sends when the user clicks the close button.
inline void request_close(Display *dpy, Window w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, w, False, NoEventMask, &ev);
  XFlush(dpy);
}

// A path as a file URI ("file:///a%20b"): bytes outside the unreserved set and '/' are escaped.
inline std::string file_uri(const std::string &path) {
  std::string uri = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      uri += hex;
    }
  }
  return uri;
}

// Drops a file on the window as a file manager does, through the drag-and-drop protocol of X
// (XDND, version 5): a window of ours owns the drag selection and offers the file as a
// text/uri-list; the target is entered, hovered over its middle, dropped on, asks for the data
// and says it has finished. `why` says which step failed.
inline bool xdnd_drop(Display *dpy, Window target, const std::string &path, std::string *why,
                      int timeout_ms = 10000) {
  const Atom aware = XInternAtom(dpy, "XdndAware", False);
  const Atom enter = XInternAtom(dpy, "XdndEnter", False);
  const Atom position = XInternAtom(dpy, "XdndPosition", False);
  const Atom status = XInternAtom(dpy, "XdndStatus", False);
  const Atom drop = XInternAtom(dpy, "XdndDrop", False);
  const Atom finished = XInternAtom(dpy, "XdndFinished", False);
  const Atom selection = XInternAtom(dpy, "XdndSelection", False);
  const Atom copy = XInternAtom(dpy, "XdndActionCopy", False);
  const Atom uri_list = XInternAtom(dpy, "text/uri-list", False);
  {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    const bool ok = XGetWindowProperty(dpy, target, aware, 0, 1, False, AnyPropertyType, &type, &format, &count,
                                       &after, &data) == Success &&
                    data != nullptr && count == 1;
    if (data) XFree(data);
    if (!ok) {
      *why = "the window does not take drops (no XdndAware)";
      return false;
    }
  }
  const Window source = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(dpy, selection, source, CurrentTime);
  auto send = [&](Atom type, long l1, long l2, long l3, long l4) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = target;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(source);
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    ev.xclient.data.l[4] = l4;
    XSendEvent(dpy, target, False, NoEventMask, &ev);
    XFlush(dpy);
  };
  // Waits for a client message of the given type to our window, serving requests for the data.
  const std::string data = file_uri(path) + "\r\n";
  auto await = [&](Atom type, XEvent *got) {
    const auto deadline = std::chrono::steady_clock::now() + deadline_of(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
      while (XPending(dpy)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == SelectionRequest && ev.xselectionrequest.owner == source) {
          const XSelectionRequestEvent &req = ev.xselectionrequest;
          XEvent reply{};
          reply.xselection.type = SelectionNotify;
          reply.xselection.requestor = req.requestor;
          reply.xselection.selection = req.selection;
          reply.xselection.target = req.target;
          reply.xselection.time = req.time;
          reply.xselection.property = None;
          if (req.target == uri_list && req.property != None) {
            XChangeProperty(dpy, req.requestor, req.property, uri_list, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(data.data()), static_cast<int>(data.size()));
            reply.xselection.property = req.property;
          }
          XSendEvent(dpy, req.requestor, False, NoEventMask, &reply);
          XFlush(dpy);
        } else if (ev.type == ClientMessage && ev.xclient.window == source && ev.xclient.message_type == type) {
          *got = ev;
          return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };
  XWindowAttributes a{};
  XGetWindowAttributes(dpy, target, &a);
  int rx = 0, ry = 0;
  Window child = 0;
  XTranslateCoordinates(dpy, target, DefaultRootWindow(dpy), a.width / 2, a.height / 2, &rx, &ry, &child);
  bool ok = false;
  XEvent reply{};
  send(enter, 5L << 24, static_cast<long>(uri_list), 0, 0);
  send(position, 0, (static_cast<long>(rx) << 16) | ry, CurrentTime, static_cast<long>(copy));
  if (!await(status, &reply)) {
    *why = "no answer to the drag over the window";
  } else if ((reply.xclient.data.l[1] & 1) == 0) {
    *why = "the window refused the drag";
  } else {
    send(drop, 0, CurrentTime, 0, 0);
    ok = await(finished, &reply);
    if (!ok) *why = "the drop was not finished";
  }
  XDestroyWindow(dpy, source);
  XFlush(dpy);
  return ok;
}

// An X server of a given screen size of the test's own (Xvfb), for what depends on the screen's
// size. display is empty when none could be started (no Xvfb).
struct OwnServer {
  pid_t pid = -1;
  std::string display;  // ":N"
};

inline OwnServer start_server(int width, int height, int timeout_ms = 20000) {
  OwnServer server;
  if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) return server;
  int fds[2];
  if (pipe(fds) != 0) return server;
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
           static_cast<char *>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  server.pid = pid;
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + deadline_of(timeout_ms);
  while (number.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[32];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  const size_t nl = number.find('\n');
  if (nl != std::string::npos) server.display = ":" + number.substr(0, nl);
  return server;
}

inline void stop_server(OwnServer &server) {
  if (server.pid <= 0) return;
  kill(server.pid, SIGTERM);
  int status = 0;
  waitpid(server.pid, &status, 0);
  server.pid = -1;
}

// Where the window's client area lies on the screen.
inline std::pair<int, int> window_origin(Display *dpy, Window w) {
  int x = -1, y = -1;
  Window unused = 0;
  XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &unused);
  return {x, y};
}

}  // namespace sdltest
