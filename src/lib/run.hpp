// The program's start: configure the application (services, managed records, hooks, in a fixed
// order), build its context on a thread of its own, build it and hand the calling (main) thread
// to the event loop for good.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "lib/run_events.hpp"
#include "lib/setup.hpp"
#include "platform/platform.hpp"

namespace velmora {

inline constexpr std::size_t CONTEXT_THREAD_STACK_SIZE = 8388608;  // 8 MiB
inline constexpr const char* CONTEXT_THREAD_NAME = "velmora-context";
inline constexpr int CONTEXT_FAILURE_EXIT_CODE = 101;

// Runs `body` on a new thread with an 8 MiB stack and waits for it. Returns its context, or the
// text of its failure. A thread that cannot be started is the fatal error "unable to create thread
// with 8MiB stack: <error>".
Result<platform::AppContext> run_on_context_thread(
    const std::function<platform::AppContext()>& body);

// Builds the application context on the context thread, by default from the compiled-in page
// table; when that fails, writes one line to standard error and ends the process with code 101.
platform::AppContext build_context_on_thread(
    const std::function<platform::AppContext()>& body = {});

// Registers the services, records and hooks on `builder`, builds the application ("error while
// building Velmora: <error>" is fatal) and runs its event loop, which ends the process.
[[noreturn]] void run(std::unique_ptr<platform::Builder> builder);

}  // namespace velmora
