// Side by side with a peer interpreter: our instruction step and the peer's core run the same two
// loops (arithmetic and jumps; a draw every fourth instruction) in one process, one call per
// instruction, in interleaved rounds, each profile in a process of its own. The bench prints each
// side's median rate, the median of the rounds' ratios ours / peer (a round of each side back to
// back, so that a change of the machine's load falls on both sides of a pair) and the lowest and
// highest of them. The peer's core is used from ../shared/peers when that folder is present;
// without it the bench says so and exits 0.
//
// bench_peer [INSTRUCTIONS [ROUNDS [PROFILE [LOOP]]]] runs rounds of another length, or one profile
// or loop only: `valgrind --tool=callgrind bench_peer 1000000 1 designed draw` counts the host
// instructions of each side (seconds_ours and seconds_peer, inclusive, over 1,000,000).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

#include "machine/chip8.h"
#include "machine/chip8profile.h"
#include "hw_common/timer.h"
#include "bench/bench_machine.h"
#include "emulator/chip8host.h"
#include "hw_headless/headless.h"
#include "sound/soundsystem.h"

// Without the peer there is nothing to run side by side (main says so).
#ifdef TELLARIX_PEER
extern "C" {
void peer_load(const unsigned char *program, unsigned size, int quirk_clip);
void peer_run(long n);
unsigned peer_register(int n);
}

namespace {

using Clock = std::chrono::steady_clock;

struct Loop {
  const char *name;
  std::vector<uint16_t> words;
};

const Loop kLoops[] = {
    // V1 += 1; V2 += V1 (carry); V3 = V2 >> 1; skip if V1 == 0xFF; V4 ^= V2; jump back.
    {"arithmetic", {0x6001, 0x7101, 0x8214, 0x8326, 0x31FF, 0x8423, 0x7201, 0x1202}},
    // Point I at a 3-row sprite, draw it, move it, jump back: a draw every fourth instruction.
    {"draw", {0xA300, 0xD013, 0x7003, 0x7101, 0x1202}},
};

struct Profile {
  const char *name;
  Chip8Platform platform;
};

const Profile kProfiles[] = {
    {"designed", CHIP8_PLATFORM_SCHIP},
    {"modern", CHIP8_PLATFORM_MODERN},
    {"xochip", CHIP8_PLATFORM_XOCHIP},
};

long kInstructions = 20'000'000;  // a round of each side
int kRounds = 5;

void load_ours(const Loop &loop, Chip8Platform platform) {
  bench_loadmachine(loop.words, platform);
  chip8_memwrite(0x100, 0xF0);
  chip8_memwrite(0x101, 0x90);
  chip8_memwrite(0x102, 0xF0);
}

[[gnu::noinline]] double seconds_ours(long n) {
  const Clock::time_point start = Clock::now();
  constexpr long kBatch = 1000;
  for (long done = 0; done < n; done += kBatch) {
    for (long k = 0; k < kBatch; k++) chip8_runcpu(1.0f);
    chip8.chip_currenttick = 0;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void load_peer(const Loop &loop, Chip8Platform platform) {
  std::vector<unsigned char> bytes(0x103, 0);
  for (size_t k = 0; k < loop.words.size(); k++) {
    bytes[2 * k] = static_cast<unsigned char>(loop.words[k] >> 8);
    bytes[2 * k + 1] = static_cast<unsigned char>(loop.words[k] & 0xFF);
  }
  bytes[0x100] = 0xF0;  // the sprite at 0x300, where A300 points on the peer
  bytes[0x101] = 0x90;
  bytes[0x102] = 0xF0;
  peer_load(bytes.data(), static_cast<unsigned>(bytes.size()), platform == CHIP8_PLATFORM_MODERN);
}

[[gnu::noinline]] double seconds_peer(long n) {
  const Clock::time_point start = Clock::now();
  peer_run(n);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs this bench again for one profile, in a process of its own, and returns its rows of the
// table (empty when it failed). A profile measured after another one in the same process ran
// slower in most runs, whichever profile came later (the first one never did), so each
// profile gets a fresh process.
std::string run_alone(const char *self, const Profile &profile, const std::string &onlyloop) {
  const std::string count = std::to_string(kInstructions), rounds = std::to_string(kRounds);
  std::vector<char *> args = {const_cast<char *>(self), const_cast<char *>(count.c_str()),
                              const_cast<char *>(rounds.c_str()), const_cast<char *>(profile.name)};
  if (!onlyloop.empty()) args.push_back(const_cast<char *>(onlyloop.c_str()));
  args.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return std::string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, self, &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
  close(out[0]);
  if (spawned != 0) return std::string();
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::string();
  // Its rows are the lines that start with the profile's name and a space.
  std::string rows;
  const std::string lead = std::string(profile.name) + " ";
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, lead.size(), lead) == 0) rows += text.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return rows;
}

void print_table(const std::string &rows) {
  std::printf("\n%-10s %-10s %14s %14s %8s %12s\n%s", "profile", "loop", "ours M/s", "peer M/s", "ratio", "pairs",
              rows.c_str());
}

}  // namespace
#endif  // TELLARIX_PEER

int main(int argc, char **argv) {
#ifndef TELLARIX_PEER
  (void)argc;
  (void)argv;
  std::printf("bench_peer: the peer's core (../shared/peers/c-octo) is not here; nothing to compare\n");
  return 0;
#else
  if (argc > 1) kInstructions = std::max(1000L, std::atol(argv[1]) / 1000 * 1000);
  if (argc > 2) kRounds = std::max(1, std::atoi(argv[2]));
  const std::string only = argc > 3 ? argv[3] : "";
  const std::string onlyloop = argc > 4 ? argv[4] : "";
  // Loading prints the machine's own messages; the table comes after them, in one piece.
  std::string table;
  char line[128];
  if (only.empty()) {
    for (const Profile &profile : kProfiles) {
      const std::string rows = run_alone(argv[0], profile, onlyloop);
      if (rows.empty()) {
        std::fprintf(stderr, "bench_peer: the run for %s failed\n", profile.name);
        return 1;
      }
      table += rows;
    }
    print_table(table);
    return 0;
  }
  for (const Profile &profile : kProfiles) {
    if (only != profile.name) continue;
    for (const Loop &loop : kLoops) {
      if (!onlyloop.empty() && onlyloop != loop.name) continue;
      std::vector<double> ours, peer;
      for (int round = 0; round < kRounds; round++) {
        load_ours(loop, profile.platform);
        ours.push_back(seconds_ours(kInstructions));
        load_peer(loop, profile.platform);
        peer.push_back(seconds_peer(kInstructions));
      }
      const double ours_rate = kInstructions / median(ours) / 1e6;
      const double peer_rate = kInstructions / median(peer) / 1e6;
      // Each round's pair ran back to back, under the same load: the ratio is taken pair by pair.
      std::vector<double> ratios;
      for (size_t r = 0; r < ours.size(); r++) ratios.push_back(peer[r] / ours[r]);
      const auto [lowest, highest] = std::minmax_element(ratios.begin(), ratios.end());
      std::snprintf(line, sizeof line, "%-10s %-10s %14.1f %14.1f %7.2fx %6.2f-%.2fx\n", profile.name, loop.name,
                    ours_rate, peer_rate, median(ratios), *lowest, *highest);
      table += line;
    }
  }
  print_table(table);
  // Keep both machines' results alive.
  std::printf("(v2: ours %u, peer %u)\n", chip8.chip_vreg[2], peer_register(2));
  return 0;
#endif
}
