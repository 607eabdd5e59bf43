// Page lookups as the framework makes them for every request: find the entry, decompress it.
#include <benchmark/benchmark.h>

#include "context/app_context.hpp"
#include "context/page_provider.hpp"

namespace velmora {
namespace {

// Builds the page set once, outside the timed loop, so each iteration times only the lookup. The
// size from the last lookup times the iteration count gives the bytes-per-second figure.
void lookup(benchmark::State& state, const char* path) {
  const EmbeddedPages pages(page_table_descriptor());
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto page = pages.lookup(path);
    // A missing page marks the benchmark as failed, and the return ends it before any throughput
    // is recorded.
    if (!page) {
      state.SkipWithError("page missing");
      return;
    }
    bytes = page->size();
    benchmark::DoNotOptimize(page->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_LookupBrandImage(benchmark::State& state) { lookup(state, "/brand-icon.png"); }
void BM_LookupAboutPage(benchmark::State& state) { lookup(state, "/about.html"); }

void BM_FindMissingPath(benchmark::State& state) {
  const PageTableDescriptor table = page_table_descriptor();
  for (auto _ : state) {
    // The path differs from "/about.html" only in its capital letter, and the benchmark's name
    // counts that as a miss. It times find_page on the raw table, with no EmbeddedPages around it.
    benchmark::DoNotOptimize(find_page(table, "/About.html"));
  }
}

BENCHMARK(BM_LookupBrandImage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupAboutPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindMissingPath);

}  // namespace
}  // namespace velmora
