// Process entry: the command line, the driver (headless or window), the application, and the
// outputs a run was asked to leave behind (state dump, screenshot, audio).
#include "app/app.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/cmdline.h"
#include "app/png.h"
#include "emulator/chip8.h"
#include "emulator/chip8dump.h"
#include "emulator/main.h"
#include "hw_common/timer.h"
#include "hw_common/video.h"
#include "hw_headless/headless.h"
#ifdef TELLARIX_HAVE_SDL
#include "hw_sdl/sdl_driver.h"
#endif

namespace {

AppOptions g_options;
bool g_outputs_written = false;

bool write_text(const std::string &path, const std::string &text) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

// Runs once at the end of every run: when the program is left, when the frame limit ends the
// run, and when the process exits from elsewhere (Escape on the selection screen).
void write_outputs() {
  if (g_outputs_written) return;
  g_outputs_written = true;
  if (!g_options.dump_state.empty()) {
    const std::string json =
        chip8_dumpstate(coremain_state.checksum, static_cast<int>(coremain_state.frames));
    if (!write_text(g_options.dump_state, json + "\n"))
      std::fprintf(stderr, "tellarix: could not write state dump '%s'\n", g_options.dump_state.c_str());
  }
  if (!g_options.screenshot.empty()) {
    int width = 0, height = 0;
    const std::vector<uint32_t> &frame = ZVL_video_lastframe(&width, &height);
    std::string why;
    if (!app_writepng(g_options.screenshot, frame.data(), width, height, &why))
      std::fprintf(stderr, "tellarix: could not write screenshot '%s': %s\n",
                   g_options.screenshot.c_str(), why.c_str());
  }
  std::fflush(stdout);
}

// The worker's work: the library around the application. coremain returns only when the video
// cannot be opened or a program named on the command line has been left.
int run_application() {
  ZVL_Initialise();
  coremain();
  write_outputs();
  ZVL_CloseDown();
  return 0;
}

}  // namespace

int app_main(int argc, const char *const *argv) {
  std::string problem;
  if (!app_parsecommandline(argc, argv, &g_options, &problem)) {
    std::fprintf(stderr, "tellarix: %s\n", problem.c_str());
    return 2;
  }
  if (g_options.help) {
    std::fputs(app_usage, stdout);
    return 0;
  }
  if (g_options.version) {
    std::printf("%s\n", app_version);
    return 0;
  }
  coremain_state.options.program = g_options.program;
  coremain_state.options.assets = app_locate(g_options.assets);
  coremain_state.options.resdir = app_locate(g_options.res);
  chip8settings.chip_emulationmode = g_options.variant;

  if (!g_options.headless) {
#ifdef TELLARIX_HAVE_SDL
    std::atexit(write_outputs);
    return sdl_run(g_options.scale, g_options.fullscreen, run_application);
#else
    std::fprintf(stderr, "tellarix: this build has no window driver; run with --headless\n");
    return 2;
#endif
  }

  headless_install();
  std::vector<HeadlessKeyEvent> events;
  headless_parsekeys(g_options.keys, &events, &problem);  // checked while parsing
  headless_setkeys(events);
  headless_setframelimit(g_options.frames, write_outputs);
  std::atexit(write_outputs);

  return run_application();
}
