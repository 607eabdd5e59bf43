// A small fuzzing driver for targets written against the libFuzzer entry point
// (LLVMFuzzerTestOneInput). It replays a seed corpus, then mutates corpus entries at random
// (bit flips, byte changes, insertions, deletions, splices) for a bounded time. Built with
// AddressSanitizer and UndefinedBehaviorSanitizer, a finding aborts the run; the input that
// caused it is written to the working directory first.
//   fuzz_<target> [-max_total_time=SECONDS] [-seed=N] CORPUS_DIR...
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Provided by the target this driver is linked with.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Global so the signal handler can save the input that was being run when the fault hit.
std::vector<std::uint8_t> current_input;

// Overwrites "crash-input" in the working directory on each call.
void write_crash_input() {
  std::ofstream out("crash-input", std::ios::binary);
  out.write(reinterpret_cast<const char*>(current_input.data()),
            static_cast<std::streamsize>(current_input.size()));
}

// Restores the default action and raises again, so the process still ends by the same signal after
// the input is saved.
void on_abort(int signal) {
  write_crash_input();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// The input is stored before the call, so a crash inside the target finds it already recorded.
void run_one(const std::vector<std::uint8_t>& input) {
  current_input = input;
  LLVMFuzzerTestOneInput(input.data(), input.size());
}

std::vector<std::uint8_t> mutate(std::vector<std::uint8_t> input,
                                 const std::vector<std::vector<std::uint8_t>>& corpus,
                                 std::mt19937_64& rng) {
  // Uniform in [0, n-1], and 0 when n is 0, so empty sizes never build an invalid range.
  auto pick = [&](std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  static constexpr std::uint8_t kInteresting[] = {0, 1, 0x7f, 0x80, 0xff, '"', '\\', ' ', '\n', '\t', ':',
                                                  '-', '.', '/', '[', ']', '{', '}', 0xc3, 0xe4, 0xf0};
  // One to four mutations are applied to the same input.
  const int rounds = 1 + static_cast<int>(pick(4));
  for (int r = 0; r < rounds; ++r) {
    switch (pick(6)) {
      case 0:
        if (!input.empty()) input[pick(input.size())] ^= static_cast<std::uint8_t>(1u << pick(8));
        break;
      case 1:
        if (!input.empty()) input[pick(input.size())] = kInteresting[pick(std::size(kInteresting))];
        break;
      case 2:
        // size + 1 choices, so the byte can also go after the last one.
        input.insert(input.begin() + static_cast<long>(pick(input.size() + 1)),
                     static_cast<std::uint8_t>(pick(256)));
        break;
      case 3:
        if (!input.empty()) input.erase(input.begin() + static_cast<long>(pick(input.size())));
        break;
      case 4: {
        // A slice of a random corpus entry: len runs from 1 to size − from, so from + len never
        // passes the end. For size 5 and from 3, len is 1 or 2.
        const auto& other = corpus[pick(corpus.size())];
        if (other.empty()) break;
        const std::size_t from = pick(other.size());
        const std::size_t len = 1 + pick(other.size() - from);
        input.insert(input.begin() + static_cast<long>(pick(input.size() + 1)), other.begin() + static_cast<long>(from),
                     other.begin() + static_cast<long>(from + len));
        break;
      }
      default:
        // Cuts to a random shorter length from 0 to size − 1, and only when more than one byte is
        // left.
        if (input.size() > 1) input.resize(pick(input.size()));
        break;
    }
  }
  // Every mutated input is capped at 4,096 bytes.
  if (input.size() > 4096) input.resize(4096);
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  std::uint64_t seed = 1;
  std::vector<std::vector<std::uint8_t>> corpus;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // rfind with position 0 is a prefix test; 16 is the length of "-max_total_time=".
    if (arg.rfind("-max_total_time=", 0) == 0) {
      seconds = std::atof(arg.c_str() + 16);
    } else if (arg.rfind("-seed=", 0) == 0) {
      // 6 is the length of "-seed=".
      seed = std::strtoull(arg.c_str() + 6, nullptr, 10);
    } else if (std::filesystem::is_directory(arg)) {
      for (const auto& entry : std::filesystem::directory_iterator(arg)) {
        std::ifstream in(entry.path(), std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
    }
  }
  // One empty input, so an empty corpus still gives the random index a valid range and mutate
  // something to start from.
  if (corpus.empty()) corpus.emplace_back();
  std::signal(SIGABRT, on_abort);
  std::signal(SIGSEGV, on_abort);

  // Seeds run once each, unmutated, before any mutation.
  for (const auto& input : corpus) run_one(input);
  std::mt19937_64 rng(seed);
  // The deadline is checked only between batches of 256, so a run can overshoot it by one batch.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::uint64_t runs = corpus.size();
  while (std::chrono::steady_clock::now() < deadline) {
    for (int batch = 0; batch < 256; ++batch, ++runs) {
      auto input = mutate(corpus[std::uniform_int_distribution<std::size_t>(0, corpus.size() - 1)(rng)],
                          corpus, rng);
      run_one(input);
      // Every 97th run's input joins the corpus, up to 4,096 entries, so later mutations can build
      // on it. runs also counts the seed replays.
      if (runs % 97 == 0 && corpus.size() < 4096) corpus.push_back(std::move(input));
    }
  }
  // Reached only when no signal ended the process.
  std::printf("%s: %llu runs, no findings\n", argv[0], static_cast<unsigned long long>(runs));
  return 0;
}
