#include "platform/gtk/desktop_core.hpp"

#include <fmt/format.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/fatal.hpp"
#include "platform/gtk/desktop_tray.hpp"
#include "platform/gtk/desktop_window.hpp"
#include "platform/gtk/event_channel.hpp"
#include "platform/gtk/url_opener.hpp"

namespace velmora::platform::gtk {
namespace {

// How long an exit waits at most for the pages to run their exit-requested handlers.
constexpr guint EXIT_EVENT_WAIT_MS = 1000;

std::string language_tag(std::string_view name) {
  std::string tag(name.substr(0, name.find_first_of(".@")));
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  return tag;
}

}  // namespace

DesktopCore::DesktopCore(AppContext context, Hooks hooks, std::shared_ptr<StateRegistry> states)
    : context_(std::move(context)),
      hooks_(std::move(hooks)),
      states_(std::move(states)),
      permissions_(context_.permissions, fmt::format("{}://{}", ASSET_SCHEME, ASSET_HOST)),
      main_thread_(std::this_thread::get_id()) {}

Result<std::filesystem::path> DesktopCore::app_data_dir() const {
  if (context_.config.identifier.empty()) return fail("no application identifier");
  const char* base = g_get_user_data_dir();
  if (!base || !*base) return fail("no user data directory");
  return std::filesystem::path(base) / context_.config.identifier;
}

Result<std::filesystem::path> DesktopCore::resource_dir() const {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail(fmt::format("failed to find the executable: {}", error.message()));
  return exe.parent_path();
}

std::vector<std::string> DesktopCore::preferred_languages() const {
  std::vector<std::string> out;
  for (const char* const* name = g_get_language_names(); name && *name; ++name) {
    const std::string tag = language_tag(*name);
    if (tag.empty() || tag == "C" || tag == "POSIX") continue;
    if (std::find(out.begin(), out.end(), tag) == out.end()) out.push_back(tag);
  }
  return out;
}

std::string DesktopCore::asset_origin() const {
  return fmt::format("{}://{}", ASSET_SCHEME, ASSET_HOST);
}

std::shared_ptr<Window> DesktopCore::get_window(std::string_view label) {
  return find_window(label);
}

std::shared_ptr<DesktopWindow> DesktopCore::find_window(std::string_view label) {
  std::lock_guard hold(mutex_);
  const auto found = windows_.find(label);
  if (found == windows_.end()) return nullptr;
  return found->second;
}

std::vector<std::shared_ptr<DesktopWindow>> DesktopCore::all_windows() {
  std::lock_guard hold(mutex_);
  std::vector<std::shared_ptr<DesktopWindow>> out;
  for (const auto& [label, window] : windows_) out.push_back(window);
  return out;
}

Result<std::shared_ptr<Window>> DesktopCore::build_window(const WindowConfig& config) {
  if (!on_main_thread()) {
    return handle().call_on_main([&] { return build_window(config); });
  }
  {
    std::lock_guard hold(mutex_);
    if (windows_.contains(config.label)) {
      return fail(fmt::format("a window labelled {} already exists", config.label));
    }
  }
  auto window = DesktopWindow::create(*this, config);
  if (!window) return std::unexpected(window.error());
  {
    std::lock_guard hold(mutex_);
    windows_.emplace(config.label, *window);
  }
  objects_.window_built(*this);
  return std::shared_ptr<Window>(*window);
}

Result<std::shared_ptr<TrayIcon>> DesktopCore::build_tray(const TrayConfig& config) {
  if (!on_main_thread()) {
    return handle().call_on_main([&] { return build_tray(config); });
  }
  auto tray = DesktopTray::create(*this, config);
  if (!tray) return std::unexpected(tray.error());
  // The holder may let go of the icon on any thread; its GTK objects are released on the main one.
  TrayIcon* icon = tray->get();
  auto release = [core = weak_from_this(), owned = std::move(*tray)](TrayIcon*) mutable {
    auto self = core.lock();
    if (!self || self->on_main_thread()) {
      owned.reset();
      return;
    }
    self->post([last = std::move(owned)]() mutable { last.reset(); });
  };
  return std::shared_ptr<TrayIcon>(icon, std::move(release));
}

Result<void> DesktopCore::open_url(const std::string& url) { return open_in_default_handler(url); }

void DesktopCore::forget_window(const std::string& label) {
  event_listeners_.forget_window(label);
  {
    std::lock_guard hold(mutex_);
    windows_.erase(label);
  }
  objects_.window_closed(*this, label);
}

void DesktopCore::remove_at_exit(std::filesystem::path path) {
  std::lock_guard hold(mutex_);
  leftovers_.push_back(std::move(path));
}

void DesktopCore::exit(int code) {
  if (exiting_.exchange(true)) return;
  // Delivered from the loop, so that a handler asking for the exit returns first. The pages that
  // listen hear of it first; the exit goes on once they have run their handlers, or after
  // EXIT_EVENT_WAIT_MS at most, so that a page that hangs cannot hold it up.
  post([self = shared_from_this(), code] {
    auto go_on = std::make_shared<std::function<void()>>([self, code, done = false]() mutable {
      if (std::exchange(done, true)) return;
      self->deliver_run_event(RunEventKind::ExitRequested, code);
      self->deliver_run_event(RunEventKind::Exit, code);
      self->finish(code);
    });
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, EXIT_EVENT_WAIT_MS,
        [](gpointer data) -> gboolean {
          (**static_cast<std::shared_ptr<std::function<void()>>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<std::function<void()>>(go_on),
        [](gpointer data) { delete static_cast<std::shared_ptr<std::function<void()>>*>(data); });
    emit_event(*self, std::nullopt, fmt::format("{}exit-requested", APP_EVENT_PREFIX),
               {{"code", code}}, [go_on] { (*go_on)(); });
  });
}

void DesktopCore::deliver_run_event(RunEventKind kind, int code) {
  if (!on_run_event_) return;
  RunEvent event{kind, code};
  App app = handle();
  run_main_body([&] { on_run_event_(app, event); });
}

namespace {

// The end of the desktop session (SIGHUP, SIGTERM) or an interrupt ends the application the way
// the quit action does, so that the run-event hook stops the local services on the way out.
gboolean on_end_signal(gpointer core) {
  static_cast<DesktopCore*>(core)->exit(0);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void DesktopCore::run(RunEventHandler on_run_event) {
  on_run_event_ = std::move(on_run_event);
  for (const int signal : {SIGHUP, SIGINT, SIGTERM}) {
    g_unix_signal_add(signal, &on_end_signal, this);  // the core lives as long as the process
  }
  post([self = shared_from_this()] {
    if (self->hooks_.on_setup) {
      auto ready = self->hooks_.on_setup(self->handle());
      if (!ready) fatal(fmt::format("application setup failed: {}", ready.error().text));
    }
    self->deliver_run_event(RunEventKind::Ready, 0);
  });
  gtk_main();
  finish(0);
}

void DesktopCore::finish(int code) {
  {
    std::lock_guard hold(mutex_);
    for (const auto& path : leftovers_) {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  }
  std::fflush(stdout);
  std::fflush(stderr);
  // Worker threads may still run; the process ends without running static destructors under them.
  std::_Exit(code);
}

}  // namespace velmora::platform::gtk
