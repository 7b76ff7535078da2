// Reading what a whole-program run leaves behind: a file's bytes and plain numbers out of the
// state dump's JSON. Shared by the tests that run the tellarix executable.
#pragma once

#include <filesystem>
#include <fstream>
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

}  // namespace testrun
