// A stand-in application handle for the workspace tests: fixed directories, version and
// preferred languages; every window or tray operation is a fatal error.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fatal.hpp"
#include "platform/platform.hpp"

namespace velmora::testing {

// Every handle from make_app keeps the default version below, because make_app sets only the
// directories and languages. An empty directory option makes the matching accessor fail instead of
// returning a path.
struct FakeAppOptions {
  std::optional<std::filesystem::path> app_data_dir;  // nothing: the directory is missing
  std::optional<std::filesystem::path> resource_dir;  // nothing: the directory is missing
  std::vector<std::string> preferred_languages;
  platform::SemVer version{0, 1, 150};
};

// Builds the context once in the constructor with a fixed identifier and the given version, so
// context() returns the same object on every call. Directory and language queries answer from the
// options. Window, tray, URL, posting and exit calls end the process.
class FakeCore : public platform::AppCore {
 public:
  explicit FakeCore(FakeAppOptions options) : options_(std::move(options)) {
    context_.config.identifier = "com.velmora.test";
    context_.identity.version = options_.version;
  }

  const platform::AppContext& context() const override { return context_; }
  Result<std::filesystem::path> app_data_dir() const override {
    // The error texts are fixed, so tests can compare against them exactly.
    if (!options_.app_data_dir) return fail("no home directory");
    return *options_.app_data_dir;
  }
  Result<std::filesystem::path> resource_dir() const override {
    if (!options_.resource_dir) return fail("no executable path");
    return *options_.resource_dir;
  }
  std::vector<std::string> preferred_languages() const override {
    return options_.preferred_languages;
  }
  std::string asset_origin() const override { return "velmora://localhost"; }
  // These overrides need no return statement because unused() is [[noreturn]] and never comes
  // back.
  std::shared_ptr<platform::Window> get_window(std::string_view) override { unused(); }
  Result<std::shared_ptr<platform::Window>> build_window(const platform::WindowConfig&) override {
    unused();
  }
  Result<std::shared_ptr<platform::TrayIcon>> build_tray(const platform::TrayConfig&) override {
    unused();
  }
  Result<void> open_url(const std::string&) override { unused(); }
  void post(std::function<void()>) override { unused(); }
  // Always reports true, so any check that the caller is on the main thread passes in these tests.
  bool on_main_thread() const override { return true; }
  void exit(int) override { unused(); }
  platform::StateRegistry& states() override { return states_; }

 private:
  // fatal() ends the run, so any test that reaches a window or tray path fails loudly instead of
  // getting a null result.
  [[noreturn]] static void unused() { fatal("not available in workspace tests"); }

  FakeAppOptions options_;
  platform::AppContext context_;
  platform::StateRegistry states_;
};

// An application handle on the given directories (nothing: that directory is missing).
inline platform::App make_app(std::optional<std::filesystem::path> app_data_dir,
                              std::optional<std::filesystem::path> resource_dir,
                              std::vector<std::string> preferred_languages = {}) {
  // The options are moved into the core, so each call to make_app gives a separate core with its
  // own context and state registry.
  FakeAppOptions options;
  options.app_data_dir = std::move(app_data_dir);
  options.resource_dir = std::move(resource_dir);
  options.preferred_languages = std::move(preferred_languages);
  return platform::App(std::make_shared<FakeCore>(std::move(options)));
}

}  // namespace velmora::testing
