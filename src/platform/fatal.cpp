/*
 * Turns fatal errors into an exception and decides, at each thread's top level, what they end: the
 * worker thread alone, or the whole process through die().
 */
#include "platform/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace velmora {

void fatal(std::string message) { throw FatalError(std::move(message)); }

void die(const std::string& message) {
  // Flushed by hand because _Exit skips stdio flushing, atexit handlers and destructors.
  std::fprintf(stderr, "fatal error: %s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

void run_thread_body(const std::function<void()>& body) noexcept {
  try {
    body();
  } catch (const FatalError& error) {
    std::fprintf(stderr, "thread ended by fatal error: %s\n", error.message().c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "thread ended by error: %s\n", error.what());
  }
}

void run_main_body(const std::function<void()>& body) noexcept {
  try {
    body();
  } catch (const FatalError& error) {
    die(error.message());
  } catch (const std::exception& error) {
    die(error.what());
  }
}

void spawn_detached(std::function<void()> body) {
  try {
    std::thread([body = std::move(body)] { run_thread_body(body); }).detach();
  } catch (const std::system_error&) {
    fatal("failed to spawn thread");
  }
}

}  // namespace velmora
