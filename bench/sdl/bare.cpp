// A bare SDL2 program presenting a 320x240 streaming texture at 50 Hz, the yardstick for the
// driver: the same window, renderer, texture and frame work, nothing else. Usage: bare [seconds].
#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "report.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char **argv) {
  const auto start = std::chrono::steady_clock::now();
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  // The emulator's own path: SDL's software renderer drawing straight into the window surface,
  // no GL context (SDL_RENDER_DRIVER in the environment chooses another for both).
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window *window = SDL_CreateWindow("bare", 200, 200, 320, 240, SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
  SDL_Renderer *renderer = nullptr;
  if (window && SDL_GetHint(SDL_HINT_RENDER_DRIVER) == nullptr) {
    for (int i = 0, n = SDL_GetNumRenderDrivers(); i < n && renderer == nullptr; ++i) {
      SDL_RendererInfo info{};
      if (SDL_GetRenderDriverInfo(i, &info) == 0 && info.name && std::strcmp(info.name, "software") == 0)
        renderer = SDL_CreateRenderer(window, i, SDL_RENDERER_SOFTWARE);
    }
  }
  if (window && renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, 0);
  SDL_Texture *texture =
      renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, 320, 240) : nullptr;
  if (!texture) return 1;
  std::vector<uint32_t> frame(320 * 240);
  double startup_ms = 0;
  uint32_t frames = 0;
  const auto run_start = std::chrono::steady_clock::now();
  auto next = run_start;
  bool quit = false;
  while (!quit && ms_since(run_start) < seconds * 1000) {
    SDL_Event ev;
    while (SDL_PollEvent(&ev))
      if (ev.type == SDL_QUIT) quit = true;
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) frame[y * 320 + x] = static_cast<uint32_t>((x + frames) & 0xFF) << 16 | (y & 0xFF) << 8;
    SDL_UpdateTexture(texture, nullptr, frame.data(), 320 * 4);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    if (frames++ == 0) {
      startup_ms = ms_since(start);
      if (std::getenv("TELLARIX_STATS") != nullptr) bench_report_first_frame(startup_ms);
    }
    next += std::chrono::milliseconds(20);
    std::this_thread::sleep_until(next);
  }
  bench_report("bare", ms_since(run_start) / 1000, startup_ms, frames);
  SDL_Quit();
  return 0;
}
