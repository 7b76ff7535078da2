// The debugger window on the UI thread: Dear ImGui over SDL's renderer in a window of its own
// beside the game's. A toolbar runs, pauses and steps both ways; the panels show the registers,
// stack, timers and keypad, the disassembly around the program counter (labels, source lines,
// breakpoints: a click or F9 on the cursor's line sets or clears one), the memory around I with
// the watched bytes marked, both bit planes, and the lists of breakpoints, watchpoints, the trace,
// the profile and the session's answers, with a line for any script-mode command.
//
// Keys (while this window has the focus): F5 continue, F6 pause, F7 step, F8 next, F4 finish;
// with Shift, F7 / F8 / F5 step, step over a call and continue backwards; Up / Down / Page Up /
// Page Down move the cursor, F9 toggles a breakpoint on its line; ` closes the window.
//
// It draws when something changed: its own input, or a model the worker published. With
// TELLARIX_STATS set it says on standard error what it has put on the screen (the registers line
// and the stop line, each time they change), so that tests read back what a person sees.
#include "debugwindow/dbgwindow.h"

#include <SDL.h>
#include <imgui.h>
#include <backends/imgui_impl_sdl.h>
#include <backends/imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debugwindow/dbgview.h"
#include "hw_sdl/sdl_driver.h"

namespace {

constexpr int kWidth = 900;
constexpr int kHeight = 660;
constexpr int kMinWidth = 640;
constexpr int kMinHeight = 480;
constexpr int kGap = 8;  // between the game window and this one

struct DbgWindow {
  SDL_Window *window = nullptr;
  SDL_Renderer *renderer = nullptr;
  ImGuiContext *context = nullptr;
  SDL_Texture *planes = nullptr;  // both bit planes side by side
  int planew = 0, planeh = 0;
  DbgViewModel model;
  uint64_t serial = 0;
  int redraw = 0;             // frames still to draw (ImGui settles over two)
  uint32_t cursor = 0;        // address of the cursor's line
  uint32_t followedpc = ~0u;  // the cursor follows the program counter when it moves
  char command[256] = {};
  bool stats = false;
  std::string shownregs, shownstatus, shownpoints, rows, shownrows;
  uint32_t showncursor = ~0u;
  ImVec2 mouse{-FLT_MAX, -FLT_MAX};
};
DbgWindow win;

SDL_Renderer *make_renderer(SDL_Window *window) {
  SDL_Renderer *renderer = nullptr;
  if (SDL_GetHint(SDL_HINT_RENDER_DRIVER) == nullptr) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, 0);
  return renderer;
}

void post_move(const char *command) { dbgview_post(command); }

std::string hex(uint32_t address) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%03x", address);
  return b;
}

// The cursor's line in the disassembly, or -1.
int cursor_index() {
  for (size_t k = 0; k < win.model.disassembly.size(); k++)
    if (win.model.disassembly[k].address == win.cursor) return static_cast<int>(k);
  return -1;
}

void move_cursor(int by) {
  const auto &lines = win.model.disassembly;
  if (lines.empty()) return;
  int k = cursor_index();
  if (k < 0) k = 0;
  k += by;
  if (k < 0) k = 0;
  if (k >= static_cast<int>(lines.size())) k = static_cast<int>(lines.size()) - 1;
  win.cursor = lines[static_cast<size_t>(k)].address;
}

void toggle_at(uint32_t address) { dbgview_post("toggle " + hex(address)); }

void handle_key(const SDL_KeyboardEvent &key) {
  if (ImGui::GetIO().WantTextInput) return;  // typing a command
  const bool shift = (key.keysym.mod & KMOD_SHIFT) != 0;
  switch (key.keysym.scancode) {
    case SDL_SCANCODE_F5: post_move(shift ? "rcontinue" : "continue"); break;
    case SDL_SCANCODE_F6: post_move("pause"); break;
    case SDL_SCANCODE_F7: post_move(shift ? "rstep" : "step"); break;
    case SDL_SCANCODE_F8: post_move(shift ? "rnext" : "next"); break;
    case SDL_SCANCODE_F4: post_move("finish"); break;
    case SDL_SCANCODE_F9: toggle_at(win.cursor); break;
    case SDL_SCANCODE_UP: move_cursor(-1); break;
    case SDL_SCANCODE_DOWN: move_cursor(1); break;
    case SDL_SCANCODE_PAGEUP: move_cursor(-8); break;
    case SDL_SCANCODE_PAGEDOWN: move_cursor(8); break;
    default: break;
  }
}

void update_planes() {
  const DbgViewModel &m = win.model;
  if (m.plane1.empty()) return;
  const int w = m.width * 2 + 4, h = m.height;
  if (!win.planes || win.planew != w || win.planeh != h) {
    if (win.planes) SDL_DestroyTexture(win.planes);
    win.planes = SDL_CreateTexture(win.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    win.planew = win.planes ? w : 0;
    win.planeh = win.planes ? h : 0;
    if (!win.planes) return;
  }
  void *pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(win.planes, nullptr, &pixels, &pitch) != 0) return;
  for (int y = 0; y < h; y++) {
    uint32_t *row = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(pixels) + y * pitch);
    for (int x = 0; x < w; x++) row[x] = 0xFF303030;
    for (int x = 0; x < m.width; x++) {
      const size_t at = static_cast<size_t>(y * m.width + x);
      row[x] = m.plane1[at] ? 0xFFE0E0E0 : 0xFF000000;
      row[m.width + 4 + x] = m.plane2[at] ? 0xFFFFA040 : 0xFF000000;
    }
  }
  SDL_UnlockTexture(win.planes);
}

void toolbar() {
  const DbgViewModel &m = win.model;
  const bool stopped = m.on && m.stopped;
  ImGui::BeginDisabled(!stopped);
  if (ImGui::Button("Continue (F5)")) post_move("continue");
  ImGui::SameLine();
  ImGui::EndDisabled();
  ImGui::BeginDisabled(stopped || !m.on);
  if (ImGui::Button("Pause (F6)")) post_move("pause");
  ImGui::EndDisabled();
  ImGui::BeginDisabled(!stopped);
  ImGui::SameLine();
  if (ImGui::Button("Step (F7)")) post_move("step");
  ImGui::SameLine();
  if (ImGui::Button("Next (F8)")) post_move("next");
  ImGui::SameLine();
  if (ImGui::Button("Finish (F4)")) post_move("finish");
  ImGui::SameLine();
  ImGui::TextUnformatted("|");
  ImGui::SameLine();
  if (ImGui::Button("Step back (Shift+F7)")) post_move("rstep");
  ImGui::SameLine();
  if (ImGui::Button("Next back (Shift+F8)")) post_move("rnext");
  ImGui::SameLine();
  if (ImGui::Button("Continue back (Shift+F5)")) post_move("rcontinue");
  ImGui::EndDisabled();
  ImGui::TextUnformatted(m.status.c_str());
  if (m.position != m.seq) {
    ImGui::SameLine();
    ImGui::TextDisabled("(in the past: %llu of %llu instructions)", static_cast<unsigned long long>(m.position),
                        static_cast<unsigned long long>(m.seq));
  }
}

void registers_panel() {
  const DbgViewModel &m = win.model;
  ImGui::TextUnformatted("Registers");
  ImGui::Separator();
  for (int r = 0; r < 16; r++) {
    ImGui::Text("v%X %02x", r, m.v[r]);
    if (r % 4 != 3) ImGui::SameLine();
  }
  ImGui::Text("pc %s  i %s", hex(m.pc).c_str(), hex(m.i).c_str());
  ImGui::Text("dt %d  st %d  sp %d", m.dt, m.st, m.sp);
  ImGui::Spacing();
  ImGui::TextUnformatted("Stack");
  ImGui::Separator();
  if (m.stack.empty()) ImGui::TextDisabled("(empty)");
  for (size_t k = m.stack.size(); k-- > 0;) ImGui::Text("%zu: %s", k, hex(m.stack[k]).c_str());
  ImGui::Spacing();
  ImGui::TextUnformatted("Keypad");
  ImGui::Separator();
  static const int layout[16] = {1, 2, 3, 0xC, 4, 5, 6, 0xD, 7, 8, 9, 0xE, 0xA, 0, 0xB, 0xF};
  for (int k = 0; k < 16; k++) {
    const int key = layout[k];
    if (m.keys[key])
      ImGui::TextColored(ImVec4(1, 0.8f, 0.2f, 1), "[%X]", key);
    else
      ImGui::TextDisabled(" %X ", key);
    if (k % 4 != 3) ImGui::SameLine();
  }
}

void disassembly_panel() {
  const DbgViewModel &m = win.model;
  ImGui::TextUnformatted("Disassembly (click or F9: breakpoint)");
  win.rows.clear();
  ImGui::Separator();
  for (const DbgViewLine &l : m.disassembly) {
    if (!l.label.empty()) ImGui::TextColored(ImVec4(0.5f, 0.8f, 1, 1), "%s:", l.label.c_str());
    char text[256];
    std::snprintf(text, sizeof text, "%s %s %s  %-9s %s", l.breakpoint ? "*" : " ", l.current ? ">" : " ",
                  hex(l.address).c_str(), l.bytes.c_str(), l.text.c_str());
    std::string row = text;
    if (l.sourceline > 0) row += "   ; line " + std::to_string(l.sourceline);
    if (l.breakpoint) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 0.4f, 0.4f, 1));
    else if (l.current) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 0.4f, 1));
    ImGui::PushID(static_cast<int>(l.address));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    char place[48];
    std::snprintf(place, sizeof place, " %s:%d,%d", hex(l.address).c_str(), static_cast<int>(at.x),
                  static_cast<int>(at.y + ImGui::GetTextLineHeight() / 2));
    win.rows += place;
    if (ImGui::Selectable(row.c_str(), l.address == win.cursor)) {
      win.cursor = l.address;
      toggle_at(l.address);
    }
    ImGui::PopID();
    if (l.breakpoint || l.current) ImGui::PopStyleColor();
  }
}

void memory_panel() {
  const DbgViewModel &m = win.model;
  ImGui::TextUnformatted("Memory at I (watched bytes in red)");
  ImGui::Separator();
  for (size_t row = 0; row * 16 < m.memory.size(); row++) {
    const uint32_t at = m.memorystart + static_cast<uint32_t>(row * 16);
    ImGui::Text("%05x", at);
    for (size_t k = row * 16; k < row * 16 + 16 && k < m.memory.size(); k++) {
      ImGui::SameLine();
      const bool isi = m.memorystart + k == m.i;
      if (m.watched[k])
        ImGui::TextColored(ImVec4(1, 0.35f, 0.35f, 1), "%02x", m.memory[k]);
      else if (isi)
        ImGui::TextColored(ImVec4(1, 1, 0.4f, 1), "%02x", m.memory[k]);
      else
        ImGui::Text("%02x", m.memory[k]);
    }
  }
  ImGui::Spacing();
  ImGui::Text("Planes (%dx%d): 1 and 2", m.width, m.height);
  ImGui::Separator();
  if (win.planes) {
    const float scale = m.width > 64 ? 2.0f : 4.0f;
    ImGui::Image(reinterpret_cast<ImTextureID>(win.planes),
                 ImVec2(static_cast<float>(win.planew) * scale, static_cast<float>(win.planeh) * scale));
  }
}

void list(const char *title, const std::vector<std::string> &lines) {
  if (!ImGui::BeginTabItem(title)) return;
  ImGui::BeginChild(title, ImVec2(0, 0), false);
  if (lines.empty()) ImGui::TextDisabled("(none)");
  for (const std::string &l : lines) ImGui::TextUnformatted(l.c_str());
  ImGui::EndChild();
  ImGui::EndTabItem();
}

void draw() {
  ImGui::SetCurrentContext(win.context);
  ImGui_ImplSDLRenderer_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::GetIO().MousePos = win.mouse;
  ImGui::NewFrame();
  const ImGuiViewport *vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::Begin("debugger", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  if (!win.model.on) {
    ImGui::TextUnformatted("The debugger starts with the next frame of a running program.");
  } else {
    toolbar();
    ImGui::Separator();
    const float top = ImGui::GetContentRegionAvail().y * 0.62f;
    ImGui::BeginChild("regs", ImVec2(200, top), true);
    registers_panel();
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("disasm", ImVec2(400, top), true);
    disassembly_panel();
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("memory", ImVec2(0, top), true);
    memory_panel();
    ImGui::EndChild();
    ImGui::SetNextItemWidth(-1);
    if (ImGui::InputTextWithHint("##command", "command (break ADDR, watch ADDR LEN, print EXPR, ...)", win.command,
                                 sizeof win.command, ImGuiInputTextFlags_EnterReturnsTrue)) {
      if (win.command[0]) dbgview_post(win.command);
      win.command[0] = '\0';
      ImGui::SetKeyboardFocusHere(-1);
    }
    if (ImGui::BeginTabBar("lists")) {
      list("Breakpoints", win.model.breakpoints);
      list("Watchpoints", win.model.watchpoints);
      list("Trace", win.model.trace);
      list("Profile", win.model.profile);
      list("Log", win.model.log);
      ImGui::EndTabBar();
    }
  }
  ImGui::End();
  ImGui::Render();
  SDL_SetRenderDrawColor(win.renderer, 20, 20, 24, 255);
  SDL_RenderClear(win.renderer);
  ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
  SDL_RenderPresent(win.renderer);
  if (win.stats && win.model.on) {
    // What is on the screen now, for tests reading it back.
    if (win.model.regsline != win.shownregs) {
      win.shownregs = win.model.regsline;
      std::fprintf(stderr, "debugger window: %s\n", win.shownregs.c_str());
    }
    if (win.cursor != win.showncursor) {
      win.showncursor = win.cursor;
      std::fprintf(stderr, "debugger window: cursor %s\n", hex(win.cursor).c_str());
    }
    if (win.rows != win.shownrows) {
      // Where each line of the disassembly is (its left edge and middle, window pixels).
      win.shownrows = win.rows;
      std::fprintf(stderr, "debugger window: rows%s\n", win.rows.c_str());
    }
    std::string points;
    for (const std::string &l : win.model.breakpoints) points += (points.empty() ? "" : "; ") + l;
    if (points != win.shownpoints) {
      win.shownpoints = points;
      std::fprintf(stderr, "debugger window: breakpoints: %s\n", points.c_str());
    }
    if (win.model.status != win.shownstatus) {
      win.shownstatus = win.model.status;
      std::fprintf(stderr, "debugger window: %s\n", win.shownstatus.c_str());
    }
  }
}

void close_window() {
  if (!win.window) return;
  dbgview_request(false, false);
  ImGui::SetCurrentContext(win.context);
  ImGui_ImplSDLRenderer_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext(win.context);
  if (win.planes) SDL_DestroyTexture(win.planes);
  if (win.renderer) SDL_DestroyRenderer(win.renderer);
  SDL_DestroyWindow(win.window);
  win = DbgWindow{};
  if (std::getenv("TELLARIX_STATS")) std::fprintf(stderr, "debugger window: closed\n");
}

bool open_window(void *beside) {
  if (win.window) return true;
  int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED, width = kWidth, height = kHeight;
  if (beside) {
    // To the right of the game window; when the two do not fit so, the game window moves left
    // to make room (the pair centred), and the debugger window is made narrower if it must.
    SDL_Window *game = static_cast<SDL_Window *>(beside);
    int gx = 0, gy = 0, gw = 0, gh = 0;
    SDL_GetWindowPosition(game, &gx, &gy);
    SDL_GetWindowSize(game, &gw, &gh);
    SDL_Rect area{};
    const int display = SDL_GetWindowDisplayIndex(game);
    const bool known = display >= 0 && SDL_GetDisplayUsableBounds(display, &area) == 0 && area.w > 0 && area.h > 0;
    if (known) {
      if (width > area.w - gw - kGap) width = std::max(kMinWidth, area.w - gw - kGap);
      if (height > area.h) height = std::max(kMinHeight, area.h);
      if (gx + gw + kGap + width > area.x + area.w && gw + kGap + width <= area.w) {
        gx = area.x + (area.w - gw - kGap - width) / 2;
        SDL_SetWindowPosition(game, gx, gy);
      }
    }
    x = gx + gw + kGap;
    y = gy;
    if (known && y + height > area.y + area.h) y = std::max(area.y, area.y + area.h - height);
  }
  // A click on the window while another has the focus counts at once, as a person expects of a
  // button beside the game.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  win.window = SDL_CreateWindow("Tellarix debugger", x, y, width, height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (win.window) win.renderer = make_renderer(win.window);
  if (!win.window || !win.renderer) {
    if (win.window) SDL_DestroyWindow(win.window);
    win = DbgWindow{};
    return false;
  }
  win.context = ImGui::CreateContext();
  ImGui::SetCurrentContext(win.context);
  ImGuiIO &io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing written beside the program
  io.LogFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;  // the game window hides the pointer
  ImGui::StyleColorsDark();
  ImGui_ImplSDL2_InitForSDLRenderer(win.window);
  ImGui_ImplSDLRenderer_Init(win.renderer);
  SDL_ShowWindow(win.window);
  win.stats = std::getenv("TELLARIX_STATS") != nullptr;
  win.redraw = 2;
  dbgview_request(true, false);
  if (win.stats) std::fprintf(stderr, "debugger window: open\n");
  return true;
}

uint32_t window_id() { return win.window ? SDL_GetWindowID(win.window) : 0; }

void on_event(const void *event) {
  if (!win.window) return;
  const SDL_Event &ev = *static_cast<const SDL_Event *>(event);
  ImGui::SetCurrentContext(win.context);
  ImGui_ImplSDL2_ProcessEvent(&ev);
  if (ev.type == SDL_KEYDOWN) handle_key(ev.key);
  // The pointer as the window's own events place it (the platform backend reads the screen's
  // pointer less the window's position, which need not agree with the window's events).
  if (ev.type == SDL_MOUSEMOTION) win.mouse = ImVec2(static_cast<float>(ev.motion.x), static_cast<float>(ev.motion.y));
  if (ev.type == SDL_MOUSEBUTTONDOWN || ev.type == SDL_MOUSEBUTTONUP)
    win.mouse = ImVec2(static_cast<float>(ev.button.x), static_cast<float>(ev.button.y));
  if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_LEAVE) win.mouse = ImVec2(-FLT_MAX, -FLT_MAX);
  // The game window hides the pointer; here it is needed.
  if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_ENTER) SDL_ShowCursor(SDL_ENABLE);
  if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_LEAVE) SDL_ShowCursor(SDL_DISABLE);
  win.redraw = 2;
}

void on_refresh() {
  if (!win.window) return;
  if (dbgview_take(win.serial, &win.model)) {
    win.serial = win.model.serial;
    if (win.model.pc != win.followedpc) {
      win.followedpc = win.model.pc;
      win.cursor = win.model.pc;
    }
    update_planes();
    win.redraw = win.redraw < 1 ? 1 : win.redraw;
  }
  if (win.redraw <= 0) return;
  --win.redraw;
  draw();
}

const SdlSideWindow kSide = {open_window, close_window, window_id, on_event, on_refresh};

}  // namespace

const SdlSideWindow *dbgwindow_side() { return &kSide; }
