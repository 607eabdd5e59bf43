// How fast the workspace is copied and refreshed.
//
// - CopyTemplate/copy_dir_recursive against CopyTemplate/cp_r: a template of 10,000 small files
//   in 100 directories copied into a new directory.
// - Refresh/user_data_mib: a stale workspace refreshed from a 2,000-file template while its
//   "database" holds 0 or 1024 MiB of allocated data. The preserved entries leave and return by
//   renames, so both should take the same time.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "os/fs_tree.hpp"
#include "os/process.hpp"
#include "platform/headless/headless.hpp"
#include "workspace/provision.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;

fs::path make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "velmora-bench-XXXXXX").string();
  // Aborts when no directory can be made; every benchmark here needs one.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// Writes dirs × files_per_dir files of 256 bytes: (100, 100) gives 10,000 files in module-000/src
// through module-099/src.
void make_tree(const fs::path& root, int dirs, int files_per_dir) {
  const std::string body(256, 'x');
  for (int d = 0; d < dirs; ++d) {
    const fs::path dir = root / fmt::format("module-{:03}", d) / "src";
    fs::create_directories(dir);
    for (int f = 0; f < files_per_dir; ++f) {
      std::ofstream(dir / fmt::format("file-{:03}.js", f)) << body;
    }
  }
}

// The template of 10,000 files, made once for the process.
const fs::path& copy_source() {
  // A function-local static, so the tree is built on the first call only and shared by both copy
  // benchmarks. It is never removed.
  static const fs::path root = [] {
    const fs::path dir = make_temp_dir();
    make_tree(dir / "navo", 100, 100);
    return dir;
  }();
  return root;
}

void CopyTemplate_copy_dir_recursive(benchmark::State& state) {
  const fs::path source = copy_source() / "navo";
  int round = 0;
  for (auto _ : state) {
    // A new target name each iteration means a leftover can never be merged into. Removal runs
    // with the timer paused.
    const fs::path target = copy_source() / fmt::format("copy-{}", round++);
    auto copied = os::copy_dir_recursive(source, target);
    if (!copied) state.SkipWithError(copied.error().text.c_str());
    state.PauseTiming();
    fs::remove_all(target);
    state.ResumeTiming();
  }
  // Fixed at 10,000 to match make_tree(100, 100) in copy_source.
  state.counters["files"] = 10000;
}

void CopyTemplate_cp_r(benchmark::State& state) {
  const fs::path source = copy_source() / "navo";
  int round = 0;
  for (auto _ : state) {
    const fs::path target = copy_source() / fmt::format("cp-{}", round++);
    os::SpawnOptions cp;
    cp.program = "cp";
    cp.args = {"-r", source.string(), target.string()};
    auto run = os::run_captured(cp);
    if (!run || !run->status.success()) state.SkipWithError("cp -r failed");
    state.PauseTiming();
    fs::remove_all(target);
    state.ResumeTiming();
  }
  state.counters["files"] = 10000;
}

void Refresh(benchmark::State& state) {
  // 0 or 1024, the two registered arguments.
  const auto mib = static_cast<std::size_t>(state.range(0));
  const fs::path root = make_temp_dir();
  // 20 × 100 = 2,000 template files, with package.json written in among them below.
  make_tree(root / "res/resources/navo", 20, 100);
  std::ofstream(root / "res/resources/navo/package.json")
      << R"({"scripts":{"build":"b","start":"s","start:apps":"a"}})";

  platform::headless::HeadlessOptions options;
  options.app_data_dir = root / "data";
  options.resource_dir = root / "res";
  options.context.identity.version = {0, 1, 150};
  auto application = platform::headless::make_headless_application(options);
  const platform::App app = application->handle();
  // The first provisioning runs outside the timed loop; the loop then times only refreshes.
  if (!ensure_workspace(app)) state.SkipWithError("first provisioning failed");

  // The user's data: 64 MiB files with their blocks allocated.
  const fs::path database = root / "data/workspace/database";
  // One 64 MiB file per 64 MiB: 1024 gives part-00 to part-15, and 0 gives none.
  for (std::size_t i = 0; i < mib / 64; ++i) {
    const int fd = ::open((database / fmt::format("part-{:02}.db", i)).c_str(),
                          O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    // posix_fallocate returns its error number instead of setting errno, so the result is checked
    // against 0. 64 << 20 is 64 MiB.
    if (fd < 0 || ::posix_fallocate(fd, 0, 64 << 20) != 0) state.SkipWithError("fallocate failed");
    ::close(fd);
  }

  for (auto _ : state) {
    state.PauseTiming();
    // Rewriting the version mark with the timer paused makes the workspace stale again, so each
    // timed call does a full refresh.
    std::ofstream(root / "data/workspace/.template-version") << "0.0.0";
    state.ResumeTiming();
    auto refreshed = ensure_workspace(app);
    if (!refreshed) state.SkipWithError(refreshed.error().text.c_str());
  }
  std::error_code ec;
  // After all refreshes, the first part must still be its full 64 MiB. The check runs only when
  // data was written.
  if (mib > 0 && fs::file_size(database / "part-00.db", ec) != 64u << 20) {
    state.SkipWithError("user data lost");
  }
  fs::remove_all(root);
}

BENCHMARK(CopyTemplate_copy_dir_recursive)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(CopyTemplate_cp_r)->Unit(benchmark::kMillisecond)->Iterations(10);
// A fixed ten iterations; each one writes the version mark untimed and then refreshes.
BENCHMARK(Refresh)->ArgName("user_data_mib")->Arg(0)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
