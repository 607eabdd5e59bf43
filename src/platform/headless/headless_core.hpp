// The application side of the headless backend: directories, windows, tray, the event loop with
// its hooks, and the controls through which tests act as the desktop (close a window, launch a
// second instance, call a command from a page, choose a tray item).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/headless/headless_options.hpp"
#include "platform/headless/headless_tray.hpp"
#include "platform/headless/headless_window.hpp"
#include "platform/headless/main_loop.hpp"
#include "platform/platform.hpp"

namespace velmora::platform::headless {

// What the builder collected.
struct Hooks {
  std::vector<std::string> registrations;  // "single_instance", "url_opener", "manage", ...
  std::optional<bool> link_handling;       // set by url_opener
  SecondInstanceHandler second_instance;
  WindowEventHandler window_event;
  InvokeHandler invoke;
  SetupHandler setup;
};

// How a command call from a page was answered.
struct InvokeAnswer {
  bool handled = false;                   // the invoke hook took the call
  std::optional<nlohmann::json> resolved;
  std::optional<std::string> rejected;    // also the "not found" answer of an unhandled call
  int answers = 0;                        // how often resolve/reject were called
};

class HeadlessCore : public AppCore, public std::enable_shared_from_this<HeadlessCore> {
 public:
  HeadlessCore(HeadlessOptions options, AppContext context, std::shared_ptr<StateRegistry> states,
               Hooks hooks);

  const AppContext& context() const override { return context_; }
  Result<std::filesystem::path> app_data_dir() const override;
  Result<std::filesystem::path> resource_dir() const override;
  std::vector<std::string> preferred_languages() const override;
  std::string asset_origin() const override { return options_.asset_origin; }
  std::shared_ptr<Window> get_window(std::string_view label) override;
  Result<std::shared_ptr<Window>> build_window(const WindowConfig& config) override;
  Result<std::shared_ptr<TrayIcon>> build_tray(const TrayConfig& config) override;
  Result<void> open_url(const std::string& url) override;
  void post(std::function<void()> task) override { loop_->post(std::move(task)); }
  bool on_main_thread() const override { return loop_->on_main_thread(); }
  void exit(int code) override;
  StateRegistry& states() override { return *states_; }

  App app() { return App(shared_from_this()); }
  const HeadlessOptions& options() const { return options_; }

  // Runs the event loop on the calling thread (which becomes the main thread): the setup hook,
  // the Ready event, then queued tasks until exit(code); returns the code. A fatal error of a hook
  // or task (or of a failing setup hook: "application setup failed: <error>") propagates.
  int run_until_exit(RunEventHandler on_run_event);
  // Waits until a thread runs the loop; false when `limit` passed first.
  bool wait_until_running(std::chrono::milliseconds limit = std::chrono::milliseconds::max()) {
    return loop_->wait_until_started(limit);
  }
  // Waits until everything queued for the main thread so far has run (runs it when called on the
  // main thread while no loop runs).
  void sync();

  // --- what happened ---
  const std::vector<std::string>& registrations() const { return hooks_.registrations; }
  std::optional<bool> link_handling() const { return hooks_.link_handling; }
  std::shared_ptr<HeadlessWindow> window(std::string_view label);
  std::vector<std::string> built_windows() const;  // labels, in build order
  int window_builds(std::string_view label) const;  // successful builds of that label
  std::shared_ptr<HeadlessTray> tray() const;       // the last tray built, or null
  int trays_built() const;
  std::vector<std::string> opened_urls() const;
  std::vector<RunEvent> run_events() const;         // as delivered to the run-event hook
  bool setup_ran() const;

  // --- the desktop's side ---
  void set_fail_build_window(bool fail);
  void set_fail_build_tray(bool fail);
  void set_fail_open_url(bool fail);
  // The user closes the window: the window-event hook may veto it. True when it closed.
  bool request_close(std::string_view label);
  // A second launch hands over its arguments and working directory.
  void second_instance(std::vector<std::string> args, std::string cwd);
  // A page at `caller_url` in window `window_label` calls `command`; runs on the main thread.
  InvokeAnswer invoke(std::string command,
                      std::variant<nlohmann::json, std::vector<std::uint8_t>> args,
                      std::string caller_url, std::string window_label = "main");

 private:
  void deliver(RunEvent event);
  void tell(const std::string& activity) const {
    if (options_.on_activity) options_.on_activity(activity);
  }

  const HeadlessOptions options_;
  const AppContext context_;
  const std::shared_ptr<StateRegistry> states_;
  const Hooks hooks_;
  const std::shared_ptr<MainLoop> loop_ = std::make_shared<MainLoop>();

  mutable std::mutex mutex_;
  bool fail_build_window_;
  bool fail_build_tray_;
  bool fail_open_url_;
  std::vector<std::pair<std::string, std::shared_ptr<HeadlessWindow>>> windows_;  // open ones
  std::vector<std::string> built_windows_;
  std::vector<std::shared_ptr<HeadlessTray>> trays_;
  std::vector<std::string> opened_urls_;
  std::vector<RunEvent> run_events_;
  RunEventHandler on_run_event_;
  bool loop_used_ = false;
  bool setup_ran_ = false;
  bool exiting_ = false;
  int exit_code_ = 0;
};

// The headless core behind an application handle made by this backend.
HeadlessCore& headless_core(const App& app);

}  // namespace velmora::platform::headless
