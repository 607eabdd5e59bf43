// A health endpoint that holds its answer: once listening on a port, it accepts one connection,
// stops listening at once (every later request is refused, and nothing of the test listens on
// the port when a start frees it), reads the request and answers "503" only when released.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <string_view>
#include <thread>

#include "os/unique_fd.hpp"

namespace velmora::testing {

class HeldAnswer {
 public:
  explicit HeldAnswer(std::uint16_t port) : port_(port) {}
  HeldAnswer(const HeldAnswer&) = delete;
  HeldAnswer& operator=(const HeldAnswer&) = delete;
  ~HeldAnswer() {
    release();
    if (thread_.joinable()) thread_.join();
  }

  // Starts listening; false when the port cannot be bound. Any thread, once.
  bool listen() {
    os::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener) return false;
    const int on = 1;
    ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 1) != 0) {
      return false;
    }
    thread_ = std::thread([this, listener = std::move(listener)]() mutable { serve(listener); });
    return true;
  }

  // Waits until a request has arrived and is being held.
  bool wait_held(std::chrono::seconds limit) {
    return held_future_.wait_for(limit) == std::future_status::ready;
  }

  void release() {
    if (!released_) {
      released_ = true;
      release_.set_value();
    }
  }

 private:
  void serve(os::UniqueFd& listener) {
    os::UniqueFd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    listener.reset();
    if (connection) {
      char buffer[4096];
      (void)::recv(connection.get(), buffer, sizeof buffer, 0);
    }
    held_.set_value();
    released_future_.wait();
    constexpr std::string_view ANSWER =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    if (connection) (void)::send(connection.get(), ANSWER.data(), ANSWER.size(), MSG_NOSIGNAL);
  }

  const std::uint16_t port_;
  std::thread thread_;
  std::promise<void> held_;
  std::future<void> held_future_ = held_.get_future();
  std::promise<void> release_;
  std::shared_future<void> released_future_ = release_.get_future().share();
  bool released_ = false;  // the test thread's own
};

}  // namespace velmora::testing
