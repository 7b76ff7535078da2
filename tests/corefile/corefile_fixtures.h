// Fixtures for the file-layer tests: a scratch directory tree on disk and a resource-image builder
// that lays out the format independently of the packer.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "corefile/corefile.h"
#include "runtime/coremem.h"

namespace cftest {

struct ImageFile {
  std::string name;
  std::string data;
};

inline void put32(std::vector<uint8_t> &out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void set32(std::vector<uint8_t> &out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The image for the given files, data in the given order right after the directory. Positions
// count from the first byte of the host file, which holds `base` bytes before the image.
inline std::vector<uint8_t> build_image(const std::vector<ImageFile> &files, uint32_t base = 0) {
  std::vector<uint8_t> out = {'C', 'O', 'R', 'E'};
  put32(out, static_cast<uint32_t>(files.size()));
  put32(out, 0);  // romsize, set below
  uint32_t dirsize = 12;
  for (const auto &f : files) dirsize += 12 + static_cast<uint32_t>(f.name.size());
  uint32_t pos = base + dirsize;
  for (const auto &f : files) {
    put32(out, static_cast<uint32_t>(f.name.size()));
    int32_t hash = 0;
    for (char c : f.name) hash += static_cast<int8_t>(c);
    put32(out, static_cast<uint32_t>(hash));
    out.insert(out.end(), f.name.begin(), f.name.end());
    put32(out, pos);
    pos += static_cast<uint32_t>(f.data.size());
  }
  set32(out, 8, pos);
  for (const auto &f : files) out.insert(out.end(), f.data.begin(), f.data.end());
  return out;
}

// A host file of `hostsize` filler bytes, then the image, then the four-byte trailer.
inline std::vector<uint8_t> host_with_image(size_t hostsize, const std::vector<uint8_t> &image,
                                            uint32_t trailer) {
  std::vector<uint8_t> out(hostsize + image.size() + 4, 'H');
  std::copy(image.begin(), image.end(), out.begin() + static_cast<ptrdiff_t>(hostsize));
  set32(out, hostsize + image.size(), trailer);
  return out;
}

// A scratch directory, removed with everything in it at the end of the test; the file layer is
// put back to its start-up state before and after.
class CorefileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corefile_reset();
    char tmpl[] = "/tmp/corefile-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    baseline_ = g_mem_in_use.load();
  }
  void TearDown() override {
    corefile_reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::string path(const std::string &rel) const { return (root_ / rel).string(); }

  void write_file(const std::string &rel, const std::string &data) const {
    std::filesystem::path p = root_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
  }
  void write_bytes(const std::string &rel, const std::vector<uint8_t> &data) const {
    write_file(rel, std::string(data.begin(), data.end()));
  }
  std::string read_file(const std::string &rel) const {
    std::ifstream in(root_ / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Reads a whole file through the layer; empty optional-like pair on failure.
  static std::pair<bool, std::string> slurp(const char *name) {
    COREFILE f;
    if (!corefile_open(name, &f, 0)) return {false, ""};
    std::string data(static_cast<size_t>(corefile_fsize(&f)), '\0');
    corefile_read(data.data(), 1, static_cast<int>(data.size()), &f);
    corefile_close(&f);
    return {true, data};
  }

  std::filesystem::path root_;
  uint32_t baseline_ = 0;
};

// Lines a piece of code printed on standard output.
template <typename F>
std::vector<std::string> printed_lines(F &&body) {
  ::testing::internal::CaptureStdout();
  body();
  std::string out = ::testing::internal::GetCapturedStdout();
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    lines.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace cftest
