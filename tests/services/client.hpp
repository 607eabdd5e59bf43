// A throw-away client for the services tests: a temporary application data directory, a resource
// directory (the assembled bundle, or an empty one), and a headless application with the service
// record registered. With `with_loop` the event loop runs on a thread of its own, so that status
// reports from the code under test reach the headless window `main`.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"

namespace velmora::testing {

struct ClientOptions {
  std::optional<std::filesystem::path> resource_dir;  // nothing: an empty temporary directory
  bool with_loop = false;
};

class Client {
 public:
  explicit Client(ClientOptions options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  platform::App app() { return application_->handle(); }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data_dir() const { return root_ / "data"; }
  std::filesystem::path workspace() const { return data_dir() / "workspace"; }
  std::filesystem::path logs() const { return data_dir() / "logs"; }

  // The lines of logs/tray.log without their "[<seconds>] " prefix.
  std::vector<std::string> tray_lines() const;
  // The scripts evaluated in the headless window `main` so far.
  std::vector<std::string> main_window_scripts();

 private:
  std::filesystem::path root_;
  std::unique_ptr<platform::headless::HeadlessApplication> application_;
  std::unique_ptr<platform::headless::LoopThread> loop_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view text);

// Whether the process runs no more: gone, or a zombie waiting to be reaped.
bool process_ended(const std::string& pid);

// Polls `done` every 20 ms until it holds or `limit` has passed; returns its last answer.
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace velmora::testing
