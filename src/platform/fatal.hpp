// Fatal errors end the thread that hits them: on a worker the worker ends, on the main thread the
// process. They travel as an exception so that every PoisonMutex guard on the way is poisoned.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "platform/result.hpp"

namespace velmora {

class FatalError : public std::exception {
 public:
  explicit FatalError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// Raises a fatal error with the given message.
[[noreturn]] void fatal(std::string message);

// Writes "fatal error: <message>" to standard error and ends the process at once with code 1.
[[noreturn]] void die(const std::string& message);

// Runs `body` as the whole of a thread: a fatal error escaping it ends the thread quietly (after a
// line on standard error); the process goes on.
void run_thread_body(const std::function<void()>& body) noexcept;

// Runs `body` on the main thread: a fatal error escaping it ends the process through die().
void run_main_body(const std::function<void()>& body) noexcept;

// Starts a detached thread running `body` under run_thread_body. A thread that cannot be started
// is the fatal error "failed to spawn thread".
void spawn_detached(std::function<void()> body);

}  // namespace velmora
