// Speed of the Octo assembler over the shared sample sources: all of them in turn (sources and
// source bytes per second) and the largest alone (the bar is well under 50 ms per assembly).
// Skips when the samples are absent.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assembler/octo.h"

namespace {

namespace fs = std::filesystem;

// One sample source: its file name, passed to the assembler as the name used in its messages, and
// its whole contents.
struct Source {
  std::string name;
  std::string text;
};

// The samples are read once, on the first call, into a function-local static, and every later call
// returns the same vector. A missing directory leaves it empty, and directory errors land in ec
// instead of throwing.
const std::vector<Source> &sources() {
  static const std::vector<Source> all = [] {
    std::vector<Source> out;
    std::error_code ec;
    fs::path dir = fs::path(TELLARIX_OCTO_DIR) / "sources";
    if (!fs::is_directory(dir, ec)) return out;
    for (const auto &e : fs::directory_iterator(dir, ec)) {
      if (e.path().extension() != ".8o") continue;
      // Binary mode keeps line endings as they are, so the text size matches the file size.
      std::ifstream f(e.path(), std::ios::binary);
      out.push_back({e.path().filename().string(),
                     std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>())});
    }
    // directory_iterator gives no set order, so sorting by name makes every run assemble the
    // samples in the same order.
    std::sort(out.begin(), out.end(), [](const Source &a, const Source &b) { return a.name < b.name; });
    return out;
  }();
  return all;
}

// Each iteration assembles every sample once. The byte count is source text read, not program
// bytes produced.
void BM_AssembleAllSources(benchmark::State &state) {
  const auto &all = sources();
  if (all.empty()) {
    state.SkipWithError("no Octo sources");
    return;
  }
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const Source &s : all) {
      OctoProgram p;
      // One source that fails skips the whole benchmark, with the assembler's own message as the
      // reason.
      if (!octo_assemble(s.text, s.name, &p)) {
        state.SkipWithError(p.error.c_str());
        return;
      }
      benchmark::DoNotOptimize(p.bytes.data());
      bytes += static_cast<int64_t>(s.text.size());
    }
  }
  state.SetBytesProcessed(bytes);
  // The rate is iterations times sample count per second. For example, 3 samples and 100
  // iterations in 2 s report 150.
  state.counters["sources/s"] = benchmark::Counter(static_cast<double>(state.iterations() * all.size()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AssembleAllSources)->Unit(benchmark::kMillisecond);

void BM_AssembleLargestSource(benchmark::State &state) {
  const auto &all = sources();
  if (all.empty()) {
    state.SkipWithError("no Octo sources");
    return;
  }
  // On equal sizes max_element keeps the first one, which after the sort is the name that comes
  // first.
  const Source &big = *std::max_element(all.begin(), all.end(),
                                        [](const Source &a, const Source &b) { return a.text.size() < b.text.size(); });
  state.SetLabel(big.name);
  for (auto _ : state) {
    OctoProgram p;
    if (!octo_assemble(big.text, big.name, &p)) {
      state.SkipWithError(p.error.c_str());
      return;
    }
    benchmark::DoNotOptimize(p.bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(big.text.size()));
}
BENCHMARK(BM_AssembleLargestSource)->Unit(benchmark::kMillisecond);

}  // namespace
