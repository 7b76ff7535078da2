// Running the tellarix executable and reading what the run leaves behind: a file's bytes and
// plain numbers out of the state dump's JSON. Shared by the tests that run the whole program.
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

namespace testrun {

inline std::string read_file(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One plain number of the state dump, or -1 when the key is missing.
inline long json_number(const std::string &json, const std::string &key) {
  const size_t at = json.find("\"" + key + "\":");
  if (at == std::string::npos) return -1;
  return std::stol(json.substr(at + key.size() + 3));
}

// V register n from the dump's "chip_vreg" array, or -1 when it is missing.
inline long json_vreg(const std::string &json, int n) {
  size_t at = json.find("\"chip_vreg\":[");
  if (at == std::string::npos) return -1;
  at += 13;
  for (int i = 0; i < n; ++i) at = json.find(',', at) + 1;
  return std::stol(json.substr(at));
}

// Writes a program of 16-bit instruction words (big-endian) and returns its path.
inline std::string write_program(const std::filesystem::path &p, std::initializer_list<uint16_t> words) {
  std::ofstream out(p, std::ios::binary);
  for (uint16_t w : words) out.put(static_cast<char>(w >> 8)).put(static_cast<char>(w & 0xFF));
  return p.string();
}

// Environment that keeps a run's settings and pictures in the test's folder.
inline std::string own_folders(const std::filesystem::path &dir) {
  return "XDG_CONFIG_HOME='" + (dir / "config").string() + "' XDG_PICTURES_DIR='" + (dir / "pictures").string() + "' ";
}

struct RunResult {
  int status = -1;        // exit status; 124 when the time limit ended the run; -1 no exit
  std::string out, err;   // standard output and error (out holds both when merged)
};

#ifdef TELLARIX_BINARY_DIR
// What a run gets besides its arguments.
struct RunOptions {
  std::string env;        // VAR='value' assignments the run gets ("" none)
  bool merge;             // standard error goes with standard output
  int seconds;            // a run still going after this is ended (status 124)
};
inline RunOptions with(const std::string &env, bool merge = false, int seconds = 60) { return {env, merge, seconds}; }

// Runs the executable with args (quoted as the shell reads them) in folder dir, standard input
// empty; its output is caught in files of that folder.
inline RunResult run_tellarix(const std::filesystem::path &dir, const std::string &args,
                              const RunOptions &o = with("")) {
  const std::filesystem::path out = dir / "stdout.txt", err = dir / "stderr.txt";
  std::filesystem::remove(err);
  const std::string cmd = "cd '" + dir.string() + "' && " + o.env + "timeout " + std::to_string(o.seconds) +
                          " '" TELLARIX_BINARY_DIR "/tellarix' " + args + " >'" + out.string() + "' " +
                          (o.merge ? std::string("2>&1") : "2>'" + err.string() + "'") + " </dev/null";
  RunResult r;
  const int raw = std::system(cmd.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = read_file(out);
  if (!o.merge) r.err = read_file(err);
  return r;
}
#endif

}  // namespace testrun
