/*
 * Implements the in-memory application core: windows, trays and opened URLs are recorded under one
 * mutex, and work for the main thread goes through call_on_main or post onto a MainLoop.
 * run_until_exit drives that loop, running setup and delivering Ready first, while exit posts the
 * shutdown. Test controls such as request_close and invoke call the builder's hooks on the main
 * thread, and deliver records every run event before passing it to the run-event hook.
 */
#include "platform/headless/headless_core.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "platform/fatal.hpp"

namespace velmora::platform::headless {

// The failure switches start from the options and can then be changed by the setters; they read
// options_, which is declared and so initialized before them.
HeadlessCore::HeadlessCore(HeadlessOptions options, AppContext context,
                           std::shared_ptr<StateRegistry> states, Hooks hooks)
    : options_(std::move(options)),
      context_(std::move(context)),
      states_(std::move(states)),
      hooks_(std::move(hooks)),
      fail_build_window_(options_.fail_build_window),
      fail_build_tray_(options_.fail_build_tray),
      fail_open_url_(options_.fail_open_url) {}

Result<std::filesystem::path> HeadlessCore::app_data_dir() const {
  if (options_.app_data_dir.empty()) return fail("no app data directory");
  return options_.app_data_dir;
}

Result<std::filesystem::path> HeadlessCore::resource_dir() const {
  if (options_.resource_dir.empty()) return fail("no resource directory");
  return options_.resource_dir;
}

std::vector<std::string> HeadlessCore::preferred_languages() const {
  return options_.preferred_languages;
}

// Searches only open windows, so a closed label gives null.
std::shared_ptr<HeadlessWindow> HeadlessCore::window(std::string_view label) {
  std::lock_guard hold(mutex_);
  for (auto& [name, window] : windows_) {
    if (name == label) return window;
  }
  return nullptr;
}

std::shared_ptr<Window> HeadlessCore::get_window(std::string_view label) { return window(label); }

Result<std::shared_ptr<Window>> HeadlessCore::build_window(const WindowConfig& config) {
  // Runs on the main thread; config is captured by reference, which relies on call_on_main waiting
  // for the result it returns.
  return app().call_on_main([&]() -> Result<std::shared_ptr<Window>> {
    tell("build_window " + config.label);
    std::lock_guard hold(mutex_);
    const auto& refused = options_.fail_window_labels;
    if (fail_build_window_ ||
        std::find(refused.begin(), refused.end(), config.label) != refused.end()) {
      return fail(fmt::format("failed to build window '{}'", config.label));
    }
    // Only open windows count, so a label can be built again after request_close removed it.
    for (auto& entry : windows_) {
      if (entry.first == config.label) {
        return fail(fmt::format("a window labelled '{}' already exists", config.label));
      }
    }
    auto window = std::make_shared<HeadlessWindow>(
        config, options_.asset_origin + "/" + config.page, loop_, options_.on_activity);
    windows_.emplace_back(config.label, window);
    built_windows_.push_back(config.label);
    return window;
  });
}

Result<std::shared_ptr<TrayIcon>> HeadlessCore::build_tray(const TrayConfig& config) {
  return app().call_on_main([&]() -> Result<std::shared_ptr<TrayIcon>> {
    tell("build_tray");
    std::lock_guard hold(mutex_);
    if (fail_build_tray_) return fail("failed to build the tray icon");
    auto tray = std::make_shared<HeadlessTray>(config, weak_from_this(), loop_);
    trays_.push_back(tray);
    return tray;
  });
}

Result<void> HeadlessCore::open_url(const std::string& url) {
  tell("open_url " + url);
  std::lock_guard hold(mutex_);
  if (fail_open_url_) return fail("failed to open " + url);
  opened_urls_.push_back(url);
  return {};
}

void HeadlessCore::deliver(RunEvent event) {
  RunEventHandler handler;
  {
    std::lock_guard hold(mutex_);
    run_events_.push_back(event);
    // The handler is copied under the lock and called after it is released, so the hook can call
    // back into this core without deadlocking on mutex_.
    handler = on_run_event_;
  }
  if (handler) handler(app(), event);
}

void HeadlessCore::exit(int code) {
  tell("exit " + std::to_string(code));
  // Posted, so the exit happens on the loop; while no loop runs the task waits in the queue.
  post([this, code] {
    {
      std::lock_guard hold(mutex_);
      // Only the first exit counts: exit(3) followed by exit(0) ends with code 3 and one pair of
      // exit events.
      if (exiting_) return;
      exiting_ = true;
      exit_code_ = code;
    }
    deliver(RunEvent{RunEventKind::ExitRequested, code});
    deliver(RunEvent{RunEventKind::Exit, code});
    loop_->quit();
  });
}

int HeadlessCore::run_until_exit(RunEventHandler on_run_event) {
  {
    std::lock_guard hold(mutex_);
    if (loop_used_) fatal("the event loop has already run");
    loop_used_ = true;
    on_run_event_ = std::move(on_run_event);
  }
  loop_->run([this] {
    if (hooks_.setup) {
      auto done = hooks_.setup(app());
      {
        std::lock_guard hold(mutex_);
        // Set before the result is checked, so a failed setup still counts as run.
        setup_ran_ = true;
      }
      if (!done) fatal("application setup failed: " + done.error().text);
    }
    deliver(RunEvent{RunEventKind::Ready, 0});
  });
  std::lock_guard hold(mutex_);
  return exit_code_;
}

void HeadlessCore::sync() {
  if (loop_->on_main_thread()) {
    // Inside a task of the running loop it returns at once, since waiting there for tasks queued
    // behind the current one could not finish.
    if (!loop_->running()) loop_->run_pending();
    return;
  }
  app().call_on_main([] {});
}

std::vector<std::string> HeadlessCore::built_windows() const {
  std::lock_guard hold(mutex_);
  return built_windows_;
}

int HeadlessCore::window_builds(std::string_view label) const {
  std::lock_guard hold(mutex_);
  return static_cast<int>(std::count(built_windows_.begin(), built_windows_.end(), label));
}

std::shared_ptr<HeadlessTray> HeadlessCore::tray() const {
  std::lock_guard hold(mutex_);
  return trays_.empty() ? nullptr : trays_.back();
}

int HeadlessCore::trays_built() const {
  std::lock_guard hold(mutex_);
  return static_cast<int>(trays_.size());
}

std::vector<std::string> HeadlessCore::opened_urls() const {
  std::lock_guard hold(mutex_);
  return opened_urls_;
}

std::vector<RunEvent> HeadlessCore::run_events() const {
  std::lock_guard hold(mutex_);
  return run_events_;
}

bool HeadlessCore::setup_ran() const {
  std::lock_guard hold(mutex_);
  return setup_ran_;
}

void HeadlessCore::set_fail_build_window(bool fail) {
  std::lock_guard hold(mutex_);
  fail_build_window_ = fail;
}

void HeadlessCore::set_fail_build_tray(bool fail) {
  std::lock_guard hold(mutex_);
  fail_build_tray_ = fail;
}

void HeadlessCore::set_fail_open_url(bool fail) {
  std::lock_guard hold(mutex_);
  fail_open_url_ = fail;
}

bool HeadlessCore::request_close(std::string_view label) {
  std::string name(label);
  return app().call_on_main([this, name] {
    auto target = window(name);
    if (!target) return false;
    WindowEvent event{WindowEventKind::CloseRequested};
    if (hooks_.window_event) hooks_.window_event(*target, event);
    // A veto leaves the window open and listed.
    if (event.close_vetoed) return false;
    {
      std::lock_guard hold(mutex_);
      // Removed before mark_closed, so the label is free for a new build.
      std::erase_if(windows_, [&](const auto& entry) { return entry.first == name; });
    }
    target->mark_closed();
    return true;
  });
}

void HeadlessCore::second_instance(std::vector<std::string> args, std::string cwd) {
  app().call_on_main([&] {
    // Arguments are captured by reference and moved from; this relies on call_on_main returning
    // only after the task ran.
    if (hooks_.second_instance) hooks_.second_instance(app(), std::move(args), std::move(cwd));
  });
}

InvokeAnswer HeadlessCore::invoke(std::string command,
                                  std::variant<nlohmann::json, std::vector<std::uint8_t>> args,
                                  std::string caller_url, std::string window_label) {
  return app().call_on_main([&] {
    // Shared with resolve and reject, which the hook may keep and call later; such later calls
    // change only the shared object, not the copy returned below.
    auto answer = std::make_shared<InvokeAnswer>();
    auto answered = std::make_shared<std::mutex>();
    InvokeCall call;
    call.command = command;
    call.args = std::move(args);
    call.caller_url = std::move(caller_url);
    call.window_label = std::move(window_label);
    call.resolve = [answer, answered](nlohmann::json value) {
      std::lock_guard hold(*answered);
      // Only the first answer is kept, yet each is counted: resolve then reject leaves resolved
      // set, rejected empty and answers at 2.
      if (answer->answers++ == 0) answer->resolved = std::move(value);
    };
    call.reject = [answer, answered](std::string text) {
      std::lock_guard hold(*answered);
      if (answer->answers++ == 0) answer->rejected = std::move(text);
    };
    bool handled = hooks_.invoke && hooks_.invoke(app(), call);
    std::lock_guard hold(*answered);
    answer->handled = handled;
    // An unhandled call that still answered keeps that answer; only a silent one gets the
    // not-found rejection.
    if (!handled && answer->answers == 0) {
      answer->rejected = fmt::format("command {} not found", command);
    }
    return *answer;
  });
}

HeadlessCore& headless_core(const App& app) {
  auto* core = dynamic_cast<HeadlessCore*>(&app.core());
  if (core == nullptr) fatal("not a headless application");
  return *core;
}

}  // namespace velmora::platform::headless
