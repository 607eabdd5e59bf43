/*
 * Provides the probe's shared machinery. check prints an ok or FAILED line and counts failures.
 * push stores reports under a mutex and wakes waiters, and wait_for takes out the first report of
 * a kind before a deadline. finish turns the failure count into the exit code. Small helpers build
 * window configs, reach the GTK core and run async script in a page.
 */
#include <cstdio>

#include <fmt/format.h>

#include "platform/gtk/desktop_core.hpp"
#include "probe.hpp"

namespace velmora::probe {

void Probe::check(bool condition, std::string_view what) {
  std::fprintf(stdout, "%s: %.*s\n", condition ? "ok" : "FAILED", static_cast<int>(what.size()), what.data());
  std::fflush(stdout);
  if (!condition) ++failures_;
}

void Probe::push(Report report) {
  {
    std::lock_guard hold(mutex_);
    reports_.push_back(std::move(report));
  }
  // Waiters are notified after the lock is released, so a woken waiter does not block on the mutex
  // straight away.
  changed_.notify_all();
}

// A report's kind is args["kind"] when args is an object holding it, and otherwise the command
// name, as with 'whoami'. The first match in arrival order is removed, so each report is consumed
// only once.
std::optional<Report> Probe::wait_for(std::string_view kind, std::chrono::milliseconds timeout) {
  std::unique_lock hold(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (auto it = reports_.begin(); it != reports_.end(); ++it) {
      const bool has_kind = it->args.is_object() && it->args.contains("kind");
      const std::string name = has_kind ? it->args["kind"].get<std::string>() : it->command;
      if (name == kind) {
        Report found = std::move(*it);
        reports_.erase(it);
        return found;
      }
    }
    // After any wakeup, spurious or not, the loop rescans. The deadline stays fixed, so the total
    // wait never exceeds the timeout.
    if (changed_.wait_until(hold, deadline) == std::cv_status::timeout) return std::nullopt;
  }
}

platform::WindowConfig probe_window(std::string label, std::string page, double width, double height) {
  platform::WindowConfig config;
  config.label = std::move(label);
  config.page = std::move(page);
  config.title = "probe-" + config.label;
  config.width = width;
  config.height = height;
  return config;
}

platform::gtk::DesktopCore& desktop(Probe& probe) {
  // A reference dynamic_cast throws std::bad_cast if the core is not a DesktopCore.
  return dynamic_cast<platform::gtk::DesktopCore&>(probe.app().core());
}

// Wraps the body in an async function that provides api, settle and report. The doubled braces are
// fmt escapes, while braces inside the body are untouched because it is passed as an argument. The
// result of eval is discarded.
void run_in_page(platform::Window& window, std::string_view body) {
  (void)window.eval(fmt::format(R"((async function () {{
  const api = window.__VELMORA__;
  const settle = async (promise) => {{
    try {{ return {{ ok: true, value: await promise }}; }} catch (error) {{ return {{ ok: false, error }}; }}
  }};
  const report = (kind, data) => api.core.invoke('report', Object.assign({{ kind }}, data));
  {}
}})();)",
                                body));
}

void Probe::finish() {
  std::fprintf(stdout, "%s\n", failures_ == 0 ? "all checks passed" : "some checks failed");
  std::fflush(stdout);
  // The exit code is 0 only when no check failed, and 1 otherwise.
  app_.exit(failures_ == 0 ? 0 : 1);
}

}  // namespace velmora::probe
