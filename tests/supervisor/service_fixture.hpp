// A headless application with ServiceState, a fresh application data directory and the build's
// resource bundle (or a variant of it), for tests that start the real NAVO stand-in services.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/scripts.hpp"
#include "lib/status.hpp"
#include "os/process.hpp"
#include "platform/headless/headless.hpp"
#include "state/service_state.hpp"
#include "temp_dir.hpp"
#include "workspace/texts.hpp"

namespace velmora::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The resource directory that the build assembles (resources/ inside it).
inline fs::path bundle_dir() { return VELMORA_TEST_BUNDLE_DIR; }

// A resource directory of its own whose tree links the bundle's files (hard links), so that a
// test can replace a template file without touching the bundle. Replace files, never edit them.
inline void link_bundle_into(const fs::path& target) {
  fs::create_directories(target);
  fs::copy(bundle_dir() / "resources", target / "resources",
           fs::copy_options::recursive | fs::copy_options::create_hard_links |
               fs::copy_options::copy_symlinks);
}

inline void replace_file(const fs::path& path, const std::string& text) {
  fs::remove(path);
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The messages of tray.log, without their "[seconds] " prefix.
inline std::vector<std::string> log_messages(const fs::path& tray_log) {
  std::vector<std::string> messages;
  std::istringstream in(read_text(tray_log));
  for (std::string line; std::getline(in, line);) {
    const auto close = line.find("] ");
    messages.push_back(close == std::string::npos ? line : line.substr(close + 2));
  }
  return messages;
}

inline int count_starting_with(const std::vector<std::string>& lines, std::string_view prefix) {
  int count = 0;
  for (const auto& line : lines) count += line.starts_with(prefix) ? 1 : 0;
  return count;
}

// Polls `ready` every 50 ms until it holds or `limit` has passed.
inline bool eventually(const std::function<bool()>& ready, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// The window operation of one status.
inline std::string status_op(std::string_view title, std::string_view message) {
  return "eval " + status_script(status_payload(title, message));
}

class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Child processes never see the real home directory.
    ::setenv("HOME", (root_.path() / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_.path() / "home" / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_.path() / "runtime").c_str(), 1);
    fs::create_directories(root_.path() / "home");
    fs::create_directories(root_.path() / "runtime");
  }

  // Builds and runs the application with `resource_dir` (the bundle unless given).
  void start_app(fs::path resource_dir = bundle_dir()) {
    platform::headless::HeadlessOptions options;
    options.app_data_dir = data_dir();
    options.resource_dir = std::move(resource_dir);
    auto builder = platform::headless::make_headless_builder(options);
    builder->manage(std::make_shared<ServiceStateLock>());
    platform::AppContext context;
    context.identity.version = {0, 1, 150};
    auto built = builder->build(std::move(context));
    ASSERT_TRUE(built.has_value());
    application_ = std::move(*built);
    loop_ = std::make_unique<platform::headless::LoopThread>(headless());
  }

  void TearDown() override {
    loop_.reset();
    application_.reset();
  }

  platform::headless::HeadlessApplication& headless() {
    return platform::headless::as_headless(*application_);
  }
  platform::App app() { return headless().handle(); }
  fs::path data_dir() const { return root_.path() / "data"; }
  fs::path tray_log() const { return data_dir() / "logs" / "tray.log"; }
  std::vector<std::string> log() const { return log_messages(tray_log()); }
  const fs::path& root() const { return root_.path(); }

  bool log_has(std::string_view prefix) const { return count_starting_with(log(), prefix) > 0; }
  bool wait_for_log(std::string_view prefix, std::chrono::seconds limit = 240s) const {
    return eventually([&] { return log_has(prefix); }, limit);
  }

  std::vector<std::string> main_ops() {
    headless().core().sync();
    auto window = headless().core().window("main");
    return window ? window->operations() : std::vector<std::string>{};
  }
  bool wait_for_op(const std::string& op, std::chrono::seconds limit = 30s) {
    return eventually(
        [&] {
          const auto ops = main_ops();
          return std::find(ops.begin(), ops.end(), op) != ops.end();
        },
        limit);
  }

  // A snapshot of the record, taken under its lock.
  struct Snapshot {
    bool starting;
    std::optional<pid_t> main_pid, apps_pid;
    std::uint64_t generation;
  };
  Snapshot snapshot() {
    auto state = lock_service_state(app());
    return {state->starting,
            state->main_process ? std::optional(state->main_process->id()) : std::nullopt,
            state->apps_process ? std::optional(state->apps_process->id()) : std::nullopt,
            state->start_generation};
  }

 private:
  TempDir root_;
  std::unique_ptr<platform::Application> application_;
  std::unique_ptr<platform::headless::LoopThread> loop_;
};

}  // namespace velmora::testing
