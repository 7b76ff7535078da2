// Speed of resource-image lookups: opening a name among 1,000 entries (the bar is 20 us per
// open), both the last entry of the directory and a name that is not there, and the mount.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "corefile/corefile.h"

namespace {

void put32(std::vector<uint8_t> &out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::string entry_name(int i) { return "games/program" + std::to_string(i) + ".ch8"; }

// An image of `count` entries of 16 bytes each, named games/program<i>.ch8.
std::vector<uint8_t> make_image(int count) {
  uint32_t dirsize = 12;
  for (int i = 0; i < count; ++i) dirsize += 12 + static_cast<uint32_t>(entry_name(i).size());
  std::vector<uint8_t> out = {'C', 'O', 'R', 'E'};
  put32(out, static_cast<uint32_t>(count));
  put32(out, dirsize + 16u * static_cast<uint32_t>(count));
  for (int i = 0; i < count; ++i) {
    std::string name = entry_name(i);
    put32(out, static_cast<uint32_t>(name.size()));
    put32(out, static_cast<uint32_t>(corefile_gethash(name.c_str())));
    out.insert(out.end(), name.begin(), name.end());
    put32(out, dirsize + 16u * static_cast<uint32_t>(i));
  }
  out.resize(out.size() + 16u * static_cast<size_t>(count), 0x5A);
  return out;
}

// The layer reports every lookup on standard output; while timing, that goes to /dev/null.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  int saved_;
};

void BM_OpenLastOf1000(benchmark::State &state) {
  std::vector<uint8_t> image = make_image(1000);
  QuietStdout quiet;
  corefile_mountmemory(image.data(), image.size());
  const std::string name = "Games/Program999.CH8";
  for (auto _ : state) {
    COREFILE file;
    benchmark::DoNotOptimize(corefile_open(name.c_str(), &file, 0));
    corefile_close(&file);
  }
  corefile_reset();
}
BENCHMARK(BM_OpenLastOf1000);

void BM_OpenMissingAmong1000(benchmark::State &state) {
  std::vector<uint8_t> image = make_image(1000);
  QuietStdout quiet;
  corefile_mountmemory(image.data(), image.size());
  for (auto _ : state) {
    COREFILE file;
    benchmark::DoNotOptimize(corefile_open("games/absent.ch8", &file, 0));
  }
  corefile_reset();
}
BENCHMARK(BM_OpenMissingAmong1000);

void BM_Mount1000(benchmark::State &state) {
  std::vector<uint8_t> image = make_image(1000);
  QuietStdout quiet;
  for (auto _ : state) benchmark::DoNotOptimize(corefile_mountmemory(image.data(), image.size()));
  corefile_reset();
}
BENCHMARK(BM_Mount1000);

}  // namespace
