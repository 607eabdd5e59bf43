// The GTK backend's application core: context, hooks, windows by label, the main-thread queue,
// the permission authority and the exit sequence. One per process, alive until the process ends.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/event_listeners.hpp"
#include "platform/gtk/main_queue.hpp"
#include "platform/gtk/page_objects.hpp"
#include "platform/gtk/permission_authority.hpp"
#include "platform/platform.hpp"

namespace velmora::platform::gtk {

class DesktopWindow;

// What the builder registered.
struct Hooks {
  SecondInstanceHandler on_second_instance;
  WindowEventHandler on_window_event;
  InvokeHandler on_invoke;
  SetupHandler on_setup;
  bool link_handling = false;
};

// The origin of the embedded pages on this backend: a custom URI scheme.
inline constexpr std::string_view ASSET_SCHEME = "velmora";
inline constexpr std::string_view ASSET_HOST = "localhost";

class DesktopCore final : public AppCore, public std::enable_shared_from_this<DesktopCore> {
 public:
  DesktopCore(AppContext context, Hooks hooks, std::shared_ptr<StateRegistry> states);

  const AppContext& context() const override { return context_; }
  Result<std::filesystem::path> app_data_dir() const override;
  Result<std::filesystem::path> resource_dir() const override;
  std::vector<std::string> preferred_languages() const override;
  std::string asset_origin() const override;
  std::shared_ptr<Window> get_window(std::string_view label) override;
  Result<std::shared_ptr<Window>> build_window(const WindowConfig& config) override;
  Result<std::shared_ptr<TrayIcon>> build_tray(const TrayConfig& config) override;
  Result<void> open_url(const std::string& url) override;
  void post(std::function<void()> task) override { queue_.post(std::move(task)); }
  bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  void exit(int code) override;
  StateRegistry& states() override { return *states_; }

  App handle() { return App(shared_from_this()); }
  const Hooks& hooks() const { return hooks_; }
  const PermissionAuthority& permissions() const { return permissions_; }
  EventListeners& event_listeners() { return event_listeners_; }
  // The window with this label, or null.
  std::shared_ptr<DesktopWindow> find_window(std::string_view label);
  // Every open window, by label.
  std::vector<std::shared_ptr<DesktopWindow>> all_windows();

  // Main thread: the event loop is ready; runs setup, then the ready event, then the loop.
  [[noreturn]] void run(RunEventHandler on_run_event);
  // Main thread: a window was destroyed.
  void forget_window(const std::string& label);
  // Main thread: what the windows' pages made.
  PageObjects& objects() { return objects_; }
  // Something to remove when the process ends (the single-instance socket, the tray image).
  void remove_at_exit(std::filesystem::path path);

 private:
  void deliver_run_event(RunEventKind kind, int code);
  [[noreturn]] void finish(int code);

  AppContext context_;
  Hooks hooks_;
  std::shared_ptr<StateRegistry> states_;
  PermissionAuthority permissions_;
  EventListeners event_listeners_;
  MainQueue queue_;
  std::thread::id main_thread_;
  RunEventHandler on_run_event_;
  std::atomic<bool> exiting_{false};

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<DesktopWindow>, std::less<>> windows_;
  std::vector<std::filesystem::path> leftovers_;
  PageObjects objects_;
};

}  // namespace velmora::platform::gtk
