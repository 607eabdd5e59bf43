// File operations that another program blocks for a moment are tried again briefly. On Windows a
// virus scanner or the search indexer opens a file that has just been written, and until it lets
// go a rename or delete of the file, or of a directory above it, is refused.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace velmora::os {

// The pauses between attempts, 350 ms in all: after these the operation's error counts.
inline constexpr std::array<std::chrono::milliseconds, 6> TRANSIENT_RETRY_PAUSES{
    std::chrono::milliseconds(10), std::chrono::milliseconds(20),  std::chrono::milliseconds(40),
    std::chrono::milliseconds(80), std::chrono::milliseconds(100), std::chrono::milliseconds(100)};

// One attempt: 0 on success, otherwise the system's error code.
using Attempt = std::function<std::uint32_t()>;
using IsTransient = std::function<bool(std::uint32_t code)>;
using Pause = std::function<void(std::chrono::milliseconds)>;

// Runs `attempt` until it succeeds, fails with an error that `is_transient` does not accept, or
// has failed once more after the last of TRANSIENT_RETRY_PAUSES; `pause` waits between attempts.
// Returns the last attempt's code.
std::uint32_t retry_transient(
    const Attempt& attempt, const IsTransient& is_transient,
    const Pause& pause = [](std::chrono::milliseconds span) { std::this_thread::sleep_for(span); });

}  // namespace velmora::os
