// Times prepare_and_build against the assembled bundle: a first start from an empty data
// directory (the template is copied in) and a repeated start on the current workspace. Compare
// with by_hand.sh, whose start and build columns are the same two child steps without the client.
//
//   prepare_bench <build-dir>/bundle [runs]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless/headless.hpp"
#include "state/service_state.hpp"
#include "workspace/prepare.hpp"

namespace fs = std::filesystem;
using namespace velmora;

namespace {

// Takes the vector by value, so sorting leaves the caller's series alone. An even count yields the
// upper middle: four samples give index 2. runs is at least 1, so the vectors are never empty
// here.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: prepare_bench <bundle dir> [runs]\n");
    return 2;
  }
  const fs::path bundle = fs::absolute(argv[1]);
  // A non-numeric or negative count from atoi is clamped to one run.
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

  std::string pattern = (fs::temp_directory_path() / "velmora-prepare-bench-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, which is why the pattern is a mutable string passed by
  // its data pointer.
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path root = pattern;

  std::vector<double> first, again;
  for (int run = 0; run < runs; ++run) {
    platform::headless::HeadlessOptions options;
    // Each run gets its own new directory ("data0", "data1", ...), so the first prepare of every
    // run starts from an empty data directory.
    options.app_data_dir = root / ("data" + std::to_string(run));
    options.resource_dir = bundle;
    options.end_process = false;
    fs::create_directories(options.app_data_dir);
    auto builder = platform::headless::make_headless_builder(std::move(options));
    builder->manage(std::make_shared<ServiceStateLock>());
    platform::AppContext context;
    context.identity.version = {0, 1, 150};
    auto built = builder->build(std::move(context));
    if (!built) return 1;
    auto& application = platform::headless::as_headless(**built);
    platform::headless::LoopThread loop(application);
    // Blocks until the core reports running, so loop start-up is not part of either timing.
    application.core().wait_until_running();

    // Order matters: the first call fills `first` from the empty directory, and the second, on the
    // same application, reuses the workspace the first one left behind.
    for (auto* series : {&first, &again}) {
      const auto start = std::chrono::steady_clock::now();
      auto prepared = prepare_and_build(application.handle());
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
      if (!prepared) {
        std::fprintf(stderr, "prepare_and_build failed: %s\n", prepared.error().text.c_str());
        return 1;
      }
      series->push_back(took.count());
    }
    std::printf("run %d: first start %.0f ms, repeated start %.0f ms\n", run + 1, first.back(),
                again.back());
  }
  std::printf("median: first start %.0f ms, repeated start %.0f ms over %d runs\n", median(first),
              median(again), runs);
  // The error_code overload keeps a failed cleanup from throwing; the exit status stays 0.
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
