/*
 * Tests the os text helpers and the injectable clock: trimming Unicode white space, replacing
 * ill-formed UTF-8 and checking validity, lowering ASCII, and unix_seconds and unix_nanos under
 * ScopedClock, including from other threads.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "os/clock.hpp"
#include "os/text.hpp"

namespace velmora::os {
namespace {

// Also reused for the UTF-8 cases, as an input paired with the expected output.
struct TrimCase {
  std::string input;
  std::string expected;
};

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  const TrimCase cases[] = {
      {"", ""},
      {"   ", ""},
      {"0.1.150", "0.1.150"},
      {"0.1.150\n", "0.1.150"},
      {"0.1.150\r\n", "0.1.150"},
      {" \t0.1.150  ", "0.1.150"},
      {"\v\f a b \x1C", "a b \x1C"},                        // U+001C is not White_Space
      {"\xC2\x85" "x" "\xC2\xA0", "x"},                      // NEL, NO-BREAK SPACE
      {"\xE3\x80\x80" "zh" "\xE2\x80\x83", "zh"},            // IDEOGRAPHIC SPACE, EM SPACE
      {"\xE2\x80\xA8\xE2\x80\xA9" "en" "\xE2\x80\xAF", "en"},  // LS, PS, NNBSP
      {"\xE1\x9A\x80" "a" "\xE2\x81\x9F", "a"},              // OGHAM SPACE MARK, MMSP
      {"\xE2\x80\x8B" "a" "\xE2\x80\x8B", "\xE2\x80\x8B" "a" "\xE2\x80\x8B"},  // ZWSP is not
      {"\xEF\xBB\xBF" "a", "\xEF\xBB\xBF" "a"},              // nor is the byte order mark
      {" \xFF ", "\xFF"},                                    // invalid bytes stay
      {"a \xE2\x80\x80 b", "a \xE2\x80\x80 b"},              // inner white space stays
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space(c.input), c.expected) << "input: " << c.input;
  }
}

TEST(Utf8Lossy, ReplacesEachMaximalIllFormedSubsequence) {
  // R is what utf8_lossy puts in place of each ill-formed subsequence.
  const std::string R = "\xEF\xBF\xBD";
  const TrimCase cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"\xE4\xBD\xA0\xE5\xA5\xBD", "\xE4\xBD\xA0\xE5\xA5\xBD"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + R + "b"},
      {"\x80\x80", R + R},                       // lone continuation bytes: one each
      {"\xC0\xAF", R + R},                       // overlong lead
      {"\xE0\x80\xAF", R + R + R},               // E0 needs A0..BF next
      {"\xED\xA0\x80", R + R + R},               // surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},       // past U+10FFFF
      {"\xE4\xBD", R},                           // truncated sequence: one
      {"\xF0\x9F\x98" "x", R + "x"},             // truncated 4-byte then ASCII
      {"\xE4\xBD\xE5\xA5\xBD", R + "\xE5\xA5\xBD"},
      {"\xF5\x80", R + R},
  };
  for (const auto& c : cases) {
    // Only the size is printed, since the input bytes may not be printable text.
    EXPECT_EQ(utf8_lossy(c.input), c.expected) << "input bytes: " << c.input.size();
    // The input is valid exactly when utf8_lossy leaves it unchanged, which holds for every case
    // here.
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected);
  }
}

TEST(AsciiLower, LowersOnlyAsciiLetters) {
  // Only the ASCII letters change; the two-byte sequence at the end stays as is.
  EXPECT_EQ(ascii_lower("ZH-Hans_TW \xC3\x84"), "zh-hans_tw \xC3\x84");
}

TEST(Clock, CountsFromTheEpochAndGivesZeroBeforeIt) {
  using std::chrono::system_clock;
  {
    // A reading 5 s before the epoch gives 0 for both counts instead of a negative or wrapped
    // value.
    ScopedClock clock([] { return system_clock::time_point(std::chrono::seconds(-5)); });
    EXPECT_EQ(unix_seconds(), 0u);
    EXPECT_EQ(unix_nanos(), 0u);
  }
  {
    ScopedClock clock([] {
      return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
          std::chrono::nanoseconds(1'700'000'000'123'456'789)));
    });
    // The seconds count drops the 123'456'789 ns fraction, while the nanosecond count keeps it.
    EXPECT_EQ(unix_seconds(), 1'700'000'000u);
    EXPECT_EQ(unix_nanos(), 1'700'000'000'123'456'789u);
  }
  // Back on the system clock.
  const auto expected = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(system_clock::now().time_since_epoch())
          .count());
  // Once both scopes end, the system clock is back; this allows 2 s between the two readings.
  EXPECT_NEAR(static_cast<double>(unix_seconds()), static_cast<double>(expected), 2.0);
  // That is, no more than 2 s below expected × 1'000'000'000.
  EXPECT_GT(unix_nanos(), expected * 1'000'000'000u - 2'000'000'000u);
}

TEST(Clock, ReadersOnOtherThreadsSeeTheInjectedClock) {
  using std::chrono::system_clock;
  ScopedClock clock([] { return system_clock::time_point(std::chrono::seconds(42)); });
  std::uint64_t seen = 0;
  // The injected clock is visible on a new thread, so it is not kept per thread.
  std::thread([&] { seen = unix_seconds(); }).join();
  EXPECT_EQ(seen, 42u);
}

}  // namespace
}  // namespace velmora::os
