// The emulator itself in its window, for the window tests: started in a folder of the test's own
// on the test's X server, its output and state dump read back, keys sent as a person types them.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/run_util.h"
#include "window_harness.h"

namespace sdltest {

// Runs the tellarix binary in its window on the test's X server, as a person starts it from a
// folder (the test's own), and looks at it and its output from outside.
class EmulatorRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kBinary)) GTEST_SKIP() << "the emulator is not built: " << kBinary;
    dpy_ = open_display();
    if (!dpy_) GTEST_SKIP() << "no X display (run through with_xvfb.sh, or install Xvfb)";
    dir_ = std::filesystem::temp_directory_path() / ("tellarix-run-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (dpy_) XCloseDisplay(dpy_);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  void write(const std::string &name, const std::vector<uint8_t> &bytes) {
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  Window run(const std::string &args) {
    std::filesystem::remove(dir_ / "state.json");
    const std::string cmd = "cd '" + dir_.string() + "' && exec '" + kBinary + "' --dump-state state.json " + args +
                            " >'" + (dir_ / "out.txt").string() + "' 2>&1";
    // libdbus, which SDL uses for the screen saver and input methods, keeps a buffer for the life
    // of the process: a sanitizer build's leak checker is told so, and checks everything else.
    const std::string suppressions = (dir_ / "lsan.supp").string();
    std::ofstream(suppressions) << "leak:libdbus-1.so\n";
    const char *lsan = std::getenv("LSAN_OPTIONS");
    const std::string lsan_options =
        (lsan && *lsan ? std::string(lsan) + ":" : std::string()) + "suppressions=" + suppressions;
    pid_ = fork();
    if (pid_ == 0) {
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      setenv("TELLARIX_STATS", "1", 1);  // the lines the tests wait for (the list's highlight, ...)
      setenv("LSAN_OPTIONS", lsan_options.c_str(), 1);
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    return pid_ > 0 ? find_window(dpy_, pid_) : 0;
  }

  std::string out() const { return testrun::read_file(dir_ / "out.txt"); }

  bool wait_output(const std::string &what, int timeout_ms = 10000) const {
    const auto deadline = std::chrono::steady_clock::now() + deadline_of(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
      if (out().find(what) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  void press(Window w, const char *key) {
    const std::string id = std::to_string(w);
    xdotool("mousemove --window " + id + " 100 100");
    xdotool("windowfocus --sync " + id);
    xdotool(std::string("key --delay 100 ") + key);
  }

  // Taps a key (down and up within a few milliseconds: the next key read takes it all the same,
  // once, and a key that is not held cannot repeat however slow the machine) and waits until the
  // output holds a text once more than before (what the tap brings about, as the emulator reports
  // it). False when that does not come.
  bool tap_until(Window w, const char *key, const std::string &what) {
    const size_t before = count_output(what);
    const std::string id = std::to_string(w);
    xdotool("mousemove --window " + id + " 100 100");
    xdotool("windowfocus --sync " + id);
    xdotool(std::string("keydown ") + key + " sleep 0.005 keyup " + key);
    return wait_count(what, before + 1);
  }

  // How often the output holds a text.
  size_t count_output(const std::string &what) const {
    const std::string text = out();
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  // Waits until the output holds a text n times.
  bool wait_count(const std::string &what, size_t n, int timeout_ms = 10000) const {
    const auto deadline = std::chrono::steady_clock::now() + deadline_of(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
      if (count_output(what) >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  int finish_run(int timeout_ms = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + deadline_of(timeout_ms);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

  std::string state() const { return testrun::read_file(dir_ / "state.json"); }

  const std::string kBinary = TELLARIX_BINARY_DIR "/tellarix";
  Display *dpy_ = nullptr;
  std::filesystem::path dir_;
  pid_t pid_ = -1;
};

}  // namespace sdltest
