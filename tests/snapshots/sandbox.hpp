// A throw-away client for the snapshot tests: temporary application data and resource
// directories (a tiny NAVO template, git linked from the system), a headless application with the
// service record registered, and helpers that look at the workspace with the system's git.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"

namespace velmora::testing {

// Text git copies into every repository it creates from the sandbox's template directory.
inline constexpr std::string_view TEMPLATE_MARKER = "velmora sandbox template\n";

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  platform::App app() { return application_->handle(); }
  platform::headless::HeadlessApplication& application() { return *application_; }

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data_dir() const { return root_ / "data"; }
  std::filesystem::path workspace() const { return data_dir() / "workspace"; }
  std::filesystem::path git_path() const;
  std::filesystem::path templates_dir() const;

  // logs/tray.log, empty when missing.
  std::string tray_log() const;

  // Runs the system's git in the workspace and returns its standard output as it is. A failing
  // run fails the current test.
  std::string git(const std::vector<std::string>& args) const;
  // Writes `text` to the workspace-relative path, creating parent directories.
  void write(const std::filesystem::path& relative, std::string_view text) const;
  // Adds everything and commits it with the system's git; returns the one-line log of the commit.
  std::string commit(const std::string& message) const;
  // Adds `count` commits named "<prefix> 1" to "<prefix> <count>" on top of HEAD (which must
  // exist) in one git run, each with HEAD's tree.
  void add_commits(int count, const std::string& prefix) const;
  std::size_t commit_count() const;

  // Status messages shown on the main window so far, as their payload texts.
  std::vector<std::string> shown_statuses();

 private:
  std::filesystem::path root_;
  std::unique_ptr<platform::headless::HeadlessApplication> application_;
};

std::string read_file(const std::filesystem::path& path);

// Polls `done` every 20 ms until it holds or `limit` has passed; returns its last answer.
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace velmora::testing
