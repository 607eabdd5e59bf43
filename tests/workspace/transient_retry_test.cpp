// The retry rule of file operations that another program blocks for a moment, driven by an
// injected operation that fails a given number of times. Built for Linux and for Windows.
#include "os/transient_retry.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

namespace velmora {
namespace {

using std::chrono::milliseconds;

constexpr std::uint32_t HELD = 32;      // a code the rule is told to wait out
constexpr std::uint32_t NOT_FOUND = 2;  // a code it is not
constexpr std::size_t NEVER = 1000;     // failures that outlast every retry

TEST(TransientRetry, WaitsOutABriefHolderAndNothingElse) {
  struct Case {
    std::string name;
    std::size_t failures;  // attempts that fail before one succeeds
    std::uint32_t code;    // the code of each failure
    std::uint32_t result;
    std::size_t attempts;
  };
  const std::size_t all = os::TRANSIENT_RETRY_PAUSES.size() + 1;
  const Case cases[] = {
      {"succeeds at once", 0, HELD, 0, 1},
      {"held for one attempt", 1, HELD, 0, 2},
      {"held until the last attempt", all - 1, HELD, 0, all},
      {"held longer than the retries", NEVER, HELD, HELD, all},
      {"another error is not retried", NEVER, NOT_FOUND, NOT_FOUND, 1},
  };
  for (const Case& c : cases) {
    std::size_t attempts = 0;
    std::vector<milliseconds> pauses;
    const std::uint32_t result =
        os::retry_transient([&]() -> std::uint32_t { return attempts++ < c.failures ? c.code : 0; },
                            [](std::uint32_t code) { return code == HELD; },
                            [&](milliseconds span) { pauses.push_back(span); });
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(attempts, c.attempts) << c.name;
    // One pause before each further attempt, growing, in the fixed order.
    ASSERT_EQ(pauses.size(), c.attempts - 1) << c.name;
    for (std::size_t i = 0; i < pauses.size(); ++i) {
      EXPECT_EQ(pauses[i], os::TRANSIENT_RETRY_PAUSES[i]) << c.name;
    }
  }
}

TEST(TransientRetry, GivesUpWithinAFewHundredMilliseconds) {
  const milliseconds total = std::accumulate(os::TRANSIENT_RETRY_PAUSES.begin(),
                                             os::TRANSIENT_RETRY_PAUSES.end(), milliseconds(0));
  EXPECT_GE(total, milliseconds(200));
  EXPECT_LE(total, milliseconds(500));

  // With the real pause, a holder that never lets go costs that long and not much more.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(os::retry_transient([] { return HELD; }, [](std::uint32_t) { return true; }), HELD);
  const auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_GE(spent, total);
  EXPECT_LT(spent, total + milliseconds(400));
}

}  // namespace
}  // namespace velmora
