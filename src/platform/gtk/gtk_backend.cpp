/*
 * Builds the GTK application. The builder only collects hooks. build() claims single-instance
 * ownership first, and the process ends at once when another instance already holds it. It then
 * initialises GTK, the web context, the asset scheme and the default icon, and creates the
 * DesktopCore. For the primary instance, the listening socket is then watched, and each hand-over
 * read from it reaches the on_second_instance hook on the main loop. DesktopApplication only
 * forwards handle() and run() to the core.
 */
#include "platform/gtk/gtk_backend.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/fatal.hpp"
#include "platform/gtk/asset_scheme.hpp"
#include "platform/gtk/desktop_core.hpp"
#include "platform/gtk/pixbuf.hpp"
#include "platform/gtk/single_instance.hpp"
#include "platform/gtk/web_context.hpp"

namespace velmora::platform {
namespace gtk {
namespace {

// The lock and socket of the primary instance, held until the process ends.
struct InstanceService {
  InstanceLock lock;
  std::weak_ptr<DesktopCore> core;
};

// Accepts every connection waiting on the listening socket in one wakeup.
gboolean on_hand_over(gint fd, GIOCondition, gpointer data) {
  auto& service = *static_cast<InstanceService*>(data);
  for (;;) {
    os::UniqueFd connection(::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) break;  // EAGAIN: nothing more waiting
    auto hand_over = read_hand_over(connection.get());
    // Each connection is closed once its hand-over is read, before the hook runs.
    connection.reset();
    auto core = service.core.lock();
    // A hand-over that fails to read is dropped, and so is one that arrives after the core is gone
    // or while no hook is set. The loop goes on to the next connection.
    if (!hand_over || !core || !core->hooks().on_second_instance) continue;
    App app = core->handle();
    // The arguments and working directory are moved into the hook.
    run_main_body([&] {
      core->hooks().on_second_instance(app, std::move(hand_over->args), std::move(hand_over->cwd));
    });
  }
  // Returning CONTINUE keeps the watch on the socket for the life of the process.
  return G_SOURCE_CONTINUE;
}

class DesktopApplication final : public Application {
 public:
  explicit DesktopApplication(std::shared_ptr<DesktopCore> core) : core_(std::move(core)) {}
  App handle() override { return core_->handle(); }
  // Never returns: the core's run owns the rest of the process.
  [[noreturn]] void run(RunEventHandler on_run_event) override { core_->run(std::move(on_run_event)); }

 private:
  std::shared_ptr<DesktopCore> core_;
};

class DesktopBuilder final : public Builder {
 public:
  // Besides storing the handler, this is the only call that turns the single-instance check on in
  // build().
  Builder& single_instance(SecondInstanceHandler handler) override {
    hooks_.on_second_instance = std::move(handler);
    single_instance_ = true;
    return *this;
  }
  Builder& url_opener(bool link_handling) override {
    hooks_.link_handling = link_handling;
    return *this;
  }
  Builder& on_window_event(WindowEventHandler handler) override {
    hooks_.on_window_event = std::move(handler);
    return *this;
  }
  Builder& invoke_handler(InvokeHandler handler) override {
    hooks_.on_invoke = std::move(handler);
    return *this;
  }
  Builder& setup(SetupHandler handler) override {
    hooks_.on_setup = std::move(handler);
    return *this;
  }

  Result<std::unique_ptr<Application>> build(AppContext context) override {
    // The single-instance check comes first: a second launch needs no display and shows nothing.
    std::unique_ptr<InstanceService> instance;
    if (single_instance_) {
      auto claimed = claim_single_instance(context.config.identifier, current_hand_over());
      if (!claimed) return fail(fmt::format("single instance: {}", claimed.error().text));
      // A second launch ends with status 0 here, so build never returns to its caller in that
      // case.
      if (std::holds_alternative<SecondLaunch>(*claimed)) {
        std::fflush(stdout);
        std::exit(0);
      }
      instance = std::make_unique<InstanceService>();
      instance->lock = std::move(std::get<InstanceLock>(*claimed));
    }
    if (!gtk_init_check(nullptr, nullptr)) return fail("failed to initialise GTK: cannot open the display");
    make_web_context(context.config.identifier);
    register_asset_scheme(context.pages);
    // Every window without an icon of its own shows the application's default window icon.
    if (context.default_window_icon) {
      auto icon = pixbuf_from_icon(*context.default_window_icon);
      if (!icon) return fail(fmt::format("default window icon: {}", icon.error().text));
      gtk_window_set_default_icon(icon->get());
    }
    // hooks_ is moved into the core, so a later build from this builder would have no hooks.
    // states_ is shared, so states() and the core reach the same registry.
    auto core = std::make_shared<DesktopCore>(std::move(context), std::move(hooks_), states_);
    if (instance) {
      core->remove_at_exit(instance->lock.socket_path);
      // The service holds the core only weakly, so the socket watch never keeps it alive; after it
      // is gone, hand-overs are dropped in on_hand_over.
      instance->core = core;
      const int fd = instance->lock.listen_fd.get();
      g_unix_fd_add(fd, G_IO_IN, &on_hand_over, instance.release());  // lives as long as the process
    }
    return std::unique_ptr<Application>(new DesktopApplication(std::move(core)));
  }

 protected:
  StateRegistry& states() override { return *states_; }

 private:
  Hooks hooks_;
  bool single_instance_ = false;
  std::shared_ptr<StateRegistry> states_ = std::make_shared<StateRegistry>();
};

}  // namespace
}  // namespace gtk

// The returned builder does nothing until build() is called on the thread that will run the loop.
std::unique_ptr<Builder> make_gtk_builder() { return std::make_unique<gtk::DesktopBuilder>(); }

}  // namespace velmora::platform
