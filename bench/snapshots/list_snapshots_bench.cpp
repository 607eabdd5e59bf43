// How much the snapshot list costs on top of the git run it wraps: list_snapshots_command on a
// repository of 60 commits against a bare `git log --oneline -50` in the same directory.
// Prints the median of each and their ratio (goal: at most 1.20).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/process.hpp"
#include "platform/headless/headless.hpp"
#include "workspace/git.hpp"
#include "workspace/snapshots.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// More commits than the 50 that git log is asked for, so both sides really truncate, and the list
// can be checked for exactly 50 entries.
constexpr int COMMITS = 60;
// Timed rounds; the loop below runs 10 extra rounds first as warm-up.
constexpr int ROUNDS = 300;

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // Binary mode writes the text unchanged, and an existing file is overwritten.
  std::ofstream(path, std::ios::binary) << text;
}

double median_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// Exits at once with status 1, leaving the temporary directory in place.
[[noreturn]] void give_up(const std::string& why) {
  std::fprintf(stderr, "benchmark failed: %s\n", why.c_str());
  std::exit(1);
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "velmora-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) give_up("no temporary directory");
  // root then becomes HOME, and GIT_CONFIG_NOSYSTEM switches off the system git config, so both
  // git runs read no user or system configuration.
  const fs::path root = pattern;
  ::setenv("HOME", root.c_str(), 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);

  // A minimal resource tree: a package.json with the three scripts, and a vendored git that is a
  // symlink to the same binary the bare run uses, with an empty templates directory.
  const fs::path resources = root / "res" / "resources";
  write_file(resources / "navo" / "package.json",
             R"({"scripts":{"build":"b","start":"s","start:apps":"a"}})");
  fs::create_directories(resources / "vendor" / "git" / "bin");
  fs::create_symlink(VELMORA_BENCH_GIT, resources / "vendor" / "git" / "bin" / "git");
  fs::create_directories(resources / "vendor" / "git" / "share" / "git-core" / "templates");
  fs::create_directories(root / "data");

  velmora::platform::headless::HeadlessOptions options;
  options.app_data_dir = root / "data";
  options.resource_dir = root / "res";
  auto application = velmora::platform::headless::make_headless_application(std::move(options));
  const velmora::platform::App app = application->handle();

  auto workspace = velmora::ensure_workspace_repo(app);
  if (!workspace) give_up(workspace.error().text);
  // Each commit writes a new number into counter.txt, so every snapshot has a change to record.
  for (int i = 1; i <= COMMITS; ++i) {
    write_file(*workspace / "apps" / "counter.txt", std::to_string(i));
    if (!velmora::create_snapshot_command(app, "change " + std::to_string(i))) give_up("commit");
  }

  // Same binary and same working directory as the wrapped run, so the only difference is the
  // wrapper.
  velmora::os::SpawnOptions bare;
  bare.program = VELMORA_BENCH_GIT;
  bare.args = {"log", "--oneline", "-50"};
  bare.cwd = *workspace;

  std::vector<double> listed, logged;
  for (int round = 0; round < ROUNDS + 10; ++round) {
    // Both commands are timed back to back within one round, so machine drift hits both samples
    // alike.
    const auto t0 = Clock::now();
    auto list = velmora::list_snapshots_command(app);
    const auto t1 = Clock::now();
    auto log = velmora::os::run_captured(bare);
    const auto t2 = Clock::now();
    // Results are checked after the clocks are read, so validation is not counted; 50 matches the
    // -50 limit.
    if (!list || list->size() != 50) give_up("list");
    if (!log || !log->status.success()) give_up("git log");
    if (round < 10) continue;  // warm-up
    listed.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    logged.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }

  const double list_ms = median_ms(listed);
  const double log_ms = median_ms(logged);
  std::printf("list_snapshots_command: %.3f ms (median of %d)\n", list_ms, ROUNDS);
  std::printf("git log --oneline -50:  %.3f ms (median of %d)\n", log_ms, ROUNDS);
  // Above 1.00 is the wrapper's overhead: 1.20 means the list takes 20 % longer than the bare log.
  std::printf("ratio: %.2fx (goal <= 1.20x)\n", list_ms / log_ms);

  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
