#include "workspace/supervisor.hpp"

#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lib/windows.hpp"
#include "platform/fatal.hpp"
#include "state/service_state.hpp"
#include "workspace/health.hpp"
#include "workspace/log.hpp"
#include "workspace/prepare.hpp"
#include "workspace/provision.hpp"
#include "workspace/service_processes.hpp"
#include "workspace/texts.hpp"

namespace velmora {
namespace {

constexpr std::string_view OVERTAKEN_LINE = "start-up worker overtaken by a later stop or start; it ends";

bool is_current(const platform::App& app, std::uint64_t start) {
  return lock_service_state(app)->start_generation == start;
}

// The worker's own stop before it spawns: like stop_services, but only while its start is
// current, and `starting` stays set since the start goes on.
bool stop_before_spawn(const platform::App& app, std::uint64_t start) {
  {
    auto state = lock_service_state(app);
    if (state->start_generation != start) return false;
    stop_recorded_services(app, *state);
    state->starting = true;
  }
  ping_services(app);
  return true;
}

// Stores the spawned pair while the start is current; otherwise ends it again.
bool record_services(const platform::App& app, std::uint64_t start, ServicePair& services) {
  bool current = false;
  {
    auto state = lock_service_state(app);
    current = state->start_generation == start;
    if (current) {
      state->main_process = std::move(services.main);
      state->apps_process = std::move(services.apps);
      append_tray_log(app, "server processes spawned");
    }
  }
  if (!current) {
    end_service_process(services.main);
    end_service_process(services.apps);
    return false;
  }
  ping_services(app);
  return true;
}

// Clears `starting` (and, after an error, forgets the recorded services) while the start is
// current. False when it was overtaken.
bool finish_starting(const platform::App& app, std::uint64_t start, bool failed) {
  bool current = false;
  {
    auto state = lock_service_state(app);
    current = state->start_generation == start;
    if (current) {
      state->starting = false;
      if (failed) {
        state->main_process.reset();
        state->apps_process.reset();
      }
    }
  }
  ping_services(app);
  return current;
}

// The health time-out's stop, made only while the start is current.
bool stop_after_timeout(const platform::App& app, std::uint64_t start) {
  {
    auto state = lock_service_state(app);
    if (state->start_generation != start) return false;
    stop_recorded_services(app, *state);
    ++state->start_generation;
  }
  ping_services(app);
  return true;
}

void report_failure(const platform::App& app, const ShellTexts& texts, const std::string& error) {
  append_tray_log(app, fmt::format("service initialization failed: {}", error));
  ping_services(app);
  show_status(app, texts.startup_failed_title, fmt::format("Startup failed: {}", error));
}

std::shared_ptr<std::mutex> worker_lock_of(const platform::App& app) {
  return lock_service_state(app)->worker_lock;
}

// How the first part of a start ended.
struct SpawnOutcome {
  enum Kind { recorded, failed, overtaken } kind;
  std::string error;  // for `failed`
};

// Prepares and builds the workspace, replaces what runs, spawns and records both services.
SpawnOutcome prepare_and_spawn(const platform::App& app, std::uint64_t start,
                               const ShellTexts& texts) {
  if (!is_current(app, start)) return {SpawnOutcome::overtaken, {}};
  auto workspace = prepare_and_build(app, [&app, start] { return is_current(app, start); });
  if (!is_current(app, start)) return {SpawnOutcome::overtaken, {}};
  if (!workspace) return {SpawnOutcome::failed, workspace.error().text};
  show_status(app, texts.starting_title, texts.starting_services);
  if (!stop_before_spawn(app, start)) return {SpawnOutcome::overtaken, {}};
  free_service_ports(app);
  if (!is_current(app, start)) return {SpawnOutcome::overtaken, {}};
  auto services = spawn_services(app, *workspace);
  if (!services) return {SpawnOutcome::failed, services.error().text};
  if (!record_services(app, start, *services)) return {SpawnOutcome::overtaken, {}};
  return {SpawnOutcome::recorded, {}};
}

}  // namespace

void ensure_services_running(platform::App app) {
  const bool current = template_is_current(app);
  if (services_healthy(app) && current) {
    ping_services(app);
    show_main_window(app);
    return;
  }
  if (services_healthy(app) && !current) {
    append_tray_log(app, "stale workspace detected on active service; restarting local services");
    stop_services_and_free_ports(app);
  }

  const ShellTexts& texts = current_texts();
  std::optional<std::uint64_t> start;
  bool recorded = false;
  {
    auto state = lock_service_state(app);
    if (!state->starting) {
      recorded = state->main_process.has_value() || state->apps_process.has_value();
      if (!recorded) {
        state->starting = true;
        start = ++state->start_generation;
      }
    }
  }
  if (!start && !recorded) {
    show_status(app, texts.starting_title, texts.init_in_progress);
    return;
  }
  ping_services(app);
  if (recorded) {
    show_status(app, texts.starting_title, texts.waiting_ready);
    return;
  }
  show_status(app, texts.starting_title, texts.starting_message);
  spawn_detached([app, tag = *start] { startup_worker(app, tag); });
}

void startup_worker(platform::App app, std::uint64_t start) {
  const ShellTexts& texts = current_texts();
  const auto worker_lock = worker_lock_of(app);

  {
    std::unique_lock exclusive(*worker_lock);
    const SpawnOutcome outcome = prepare_and_spawn(app, start, texts);
    const bool failed = outcome.kind == SpawnOutcome::failed;
    if (outcome.kind == SpawnOutcome::overtaken || !finish_starting(app, start, failed)) {
      append_tray_log(app, OVERTAKEN_LINE);
      return;
    }
    if (failed) {
      report_failure(app, texts, outcome.error);
      return;
    }
    show_status(app, texts.starting_title, texts.waiting_health);
  }

  // Without the worker lock: a newer start may prepare meanwhile. Once this start is overtaken
  // the wait ends at its next request.
  HealthWaitHooks hooks;
  hooks.probe = [&app, start](std::string_view url) {
    return !is_current(app, start) || health_ok(url);
  };
  const bool healthy = wait_for_health(app, hooks);

  std::unique_lock exclusive(*worker_lock);
  if (!is_current(app, start)) {
    append_tray_log(app, OVERTAKEN_LINE);
    return;
  }
  if (healthy) {
    append_tray_log(app, "health check passed");
    ping_services(app);
    show_main_window(app);
    return;
  }
  append_tray_log(app, "health check timed out");
  if (stop_after_timeout(app, start)) show_status(app, texts.startup_failed_title, texts.health_timeout);
}

}  // namespace velmora
