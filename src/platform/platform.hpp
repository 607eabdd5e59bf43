// The seam between the program and the desktop: windows with web views, a tray icon, the pages'
// own origin, the command bridge, single-instance handling and the main-thread event loop.
// Backends: `gtk` (GTK 3 + WebKitGTK) for the real program, `headless` (in-memory) for tests.
//
// Threading: the event loop runs on the process main thread. Every operation of App, Window and
// TrayIcon may be called from any thread; backends forward window work to the main thread in call
// order and wait there only where a value comes back (Window::url).
#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/context.hpp"
#include "platform/icon.hpp"
#include "platform/result.hpp"
#include "platform/state_registry.hpp"
#include "platform/url.hpp"

namespace velmora::platform {

class App;

struct WindowConfig {
  std::string label;
  std::string page;  // a page of the own origin with its query, e.g. "index.html?locale=en"
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<std::pair<double, double>> min_size;
  bool resizable = true;
  bool skip_taskbar = false;
  bool visible = false;
  std::optional<Icon> icon;
  // The framework's file-drop handler: on, it takes files dragged in from elsewhere and the page
  // hears of them only as framework events; off, the web view keeps its own drag and drop.
  bool drag_drop = true;
  std::optional<std::string> init_script;  // top-level document only, before the page's scripts
  // Asked before every top-level navigation; false refuses it. Runs on the main thread.
  std::function<bool(const Url&)> on_navigation;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  virtual Result<void> show() = 0;
  virtual Result<void> unminimize() = 0;
  virtual Result<void> set_focus() = 0;
  virtual Result<void> hide() = 0;
  // The web view's current address; waits for the main thread when called elsewhere.
  virtual Result<std::string> url() = 0;
  virtual Result<void> navigate(const Url& url) = 0;
  virtual Result<void> eval(const std::string& script) = 0;
};

struct TrayMenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
};

struct TrayConfig {
  std::string tooltip;
  Icon icon;
  bool icon_as_template = false;
  bool menu_on_left_click = true;
  std::vector<TrayMenuItem> menu;
  std::function<void(App app, const std::string& id)> on_menu;  // main thread
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
};

enum class WindowEventKind { CloseRequested, Other };

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::Other;
  bool close_vetoed = false;
  void prevent_close() { close_vetoed = true; }
};

enum class RunEventKind { Ready, ExitRequested, Exit, Other };

struct RunEvent {
  RunEventKind kind = RunEventKind::Other;
  int exit_code = 0;
};

// One page call of a command that is neither the framework's nor a service's.
struct InvokeCall {
  std::string command;
  // The argument object, or raw bytes when the page sent no JSON object.
  std::variant<nlohmann::json, std::vector<std::uint8_t>> args = nlohmann::json::object();
  std::string caller_url;    // address of the document that posted the call
  std::string window_label;  // label of the calling window
  std::function<void(nlohmann::json)> resolve;
  std::function<void(std::string)> reject;
};

// The backend's side of an application handle.
class AppCore {
 public:
  virtual ~AppCore() = default;
  virtual const AppContext& context() const = 0;
  virtual Result<std::filesystem::path> app_data_dir() const = 0;
  virtual Result<std::filesystem::path> resource_dir() const = 0;
  virtual std::vector<std::string> preferred_languages() const = 0;
  // The pages' own origin: scheme "://" host, no port, no trailing slash.
  virtual std::string asset_origin() const = 0;
  virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
  virtual Result<std::shared_ptr<Window>> build_window(const WindowConfig& config) = 0;
  virtual Result<std::shared_ptr<TrayIcon>> build_tray(const TrayConfig& config) = 0;
  // Opens the address in the system's default handler.
  virtual Result<void> open_url(const std::string& url) = 0;
  // Queues `task` for the main thread (fire and forget), in call order.
  virtual void post(std::function<void()> task) = 0;
  virtual bool on_main_thread() const = 0;
  // Asks the event loop to end the application with `code` (exit request, then exit).
  virtual void exit(int code) = 0;
  virtual StateRegistry& states() = 0;
};

// The application handle: cheap to copy, usable from any thread.
class App {
 public:
  App() = default;
  explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  std::string version() const;  // "major.minor.patch"
  std::string identifier() const { return core_->context().config.identifier; }
  Result<std::filesystem::path> app_data_dir() const { return core_->app_data_dir(); }
  Result<std::filesystem::path> resource_dir() const { return core_->resource_dir(); }
  std::optional<Icon> default_window_icon() const { return core_->context().default_window_icon; }
  std::vector<std::string> preferred_languages() const { return core_->preferred_languages(); }
  std::string asset_origin() const { return core_->asset_origin(); }

  std::shared_ptr<Window> get_window(std::string_view label) const {
    return core_->get_window(label);
  }
  Result<std::shared_ptr<Window>> build_window(const WindowConfig& config) const {
    return core_->build_window(config);
  }
  Result<std::shared_ptr<TrayIcon>> build_tray(const TrayConfig& config) const {
    return core_->build_tray(config);
  }
  Result<void> open_url(const std::string& url) const { return core_->open_url(url); }
  void exit(int code) const { core_->exit(code); }

  // Managed state registered on the builder; an unregistered type is a fatal error.
  template <class T>
  T& state() const {
    return core_->states().get<T>();
  }

  void post(std::function<void()> task) const { core_->post(std::move(task)); }
  bool on_main_thread() const { return core_->on_main_thread(); }

  // Runs `fn` on the main thread and waits for its value; inline when already there.
  template <class F>
  auto call_on_main(F&& fn) const -> decltype(fn()) {
    using R = decltype(fn());
    if (on_main_thread()) return fn();
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
    auto future = task->get_future();
    post([task] { (*task)(); });
    return future.get();
  }

  AppCore& core() const { return *core_; }

 private:
  std::shared_ptr<AppCore> core_;
};

using SecondInstanceHandler =
    std::function<void(App app, std::vector<std::string> args, std::string cwd)>;
using WindowEventHandler = std::function<void(Window& window, WindowEvent& event)>;
using InvokeHandler = std::function<bool(App app, InvokeCall& call)>;
using SetupHandler = std::function<Result<void>(App app)>;
using RunEventHandler = std::function<void(App app, RunEvent& event)>;

// A built application: run() hands the calling (main) thread to the event loop for good and ends
// the process with the requested exit code.
class Application {
 public:
  virtual ~Application() = default;
  virtual App handle() = 0;
  [[noreturn]] virtual void run(RunEventHandler on_run_event) = 0;
};

class Builder {
 public:
  virtual ~Builder() = default;
  // Single-instance service: a second launch hands over and exits with code 0 during build().
  virtual Builder& single_instance(SecondInstanceHandler on_second_instance) = 0;
  // URL opener service; with link handling on, every page gets the opener's click handler.
  virtual Builder& url_opener(bool link_handling) = 0;
  virtual Builder& on_window_event(WindowEventHandler handler) = 0;
  virtual Builder& invoke_handler(InvokeHandler handler) = 0;
  virtual Builder& setup(SetupHandler handler) = 0;

  // Registers one managed record per type; a second record of one type is a fatal error.
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    states().add<T>(std::move(value));
    return *this;
  }

  virtual Result<std::unique_ptr<Application>> build(AppContext context) = 0;

 protected:
  virtual StateRegistry& states() = 0;
};

}  // namespace velmora::platform
