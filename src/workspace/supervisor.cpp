/*
 * Drives the start-up of the two services on top of the ServiceState record and its start
 * generation. ensure_services_running decides under the record's lock whether to show the
 * services, report on them or begin a start. A begun start runs startup_worker, which goes through
 * prepare_and_spawn and finish_starting under the worker lock, waits for health without that lock,
 * and ends with the main window or a stop. Each helper that changes the record first compares the
 * worker's tag with the current generation under the same lock, so an overtaken worker changes
 * nothing. Waits and pings come after that lock is released.
 */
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

constexpr std::string_view OVERTAKEN_LINE =
    "start-up worker overtaken by a later stop or start; it ends";

// The worker's own stop before it spawns: like stop_services, but only while its start is
// current, and `starting` stays set since the start goes on.
bool stop_before_spawn(const platform::App& app, StartTag start) {
  std::optional<os::ProcessGroup> step;
  {
    auto state = lock_service_state(app);
    // The check and the stop happen under one lock, so no stop or start can come between them;
    // stop_recorded_services clears `starting`, which is set again because this start goes on.
    if (state->start_generation != start.generation) return false;
    step = stop_recorded_services(app, *state);
    state->starting = true;
  }
  await_stopped_step(step);
  ping_services(app);
  return true;
}

// Stores the spawned pair while the start is current; otherwise ends it again.
bool record_services(const platform::App& app, StartTag start, ServicePair& services) {
  bool current = false;
  {
    auto state = lock_service_state(app);
    // When the start is overtaken the newly spawned pair belongs to no record, so it is ended
    // below after the lock is released.
    current = state->start_generation == start.generation;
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
bool finish_starting(const platform::App& app, StartTag start, bool failed) {
  bool current = false;
  {
    auto state = lock_service_state(app);
    current = state->start_generation == start.generation;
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

// stop_services, made only while `start` is current when one is given. The generation that the
// stop set, or nothing when it was not made.
std::optional<StartTag> stop_unless_overtaken(const platform::App& app,
                                              std::optional<StartTag> start) {
  StartTag stopped;
  std::optional<os::ProcessGroup> step;
  {
    auto state = lock_service_state(app);
    if (start && state->start_generation != start->generation) return std::nullopt;
    step = stop_recorded_services(app, *state);
    // Raising the generation overtakes every running worker, including the one whose tag was just
    // checked; the new value tags what the caller shows next.
    stopped.generation = ++state->start_generation;
  }
  await_stopped_step(step);
  ping_services(app);
  return stopped;
}

void report_failure(const platform::App& app, StartTag start, const ShellTexts& texts,
                    const std::string& error) {
  append_tray_log(app, fmt::format("service initialization failed: {}", error));
  ping_services(app);
  show_status(app, start, texts.startup_failed_title, fmt::format("Startup failed: {}", error));
}

std::shared_ptr<std::mutex> worker_lock_of(const platform::App& app) {
  // The shared_ptr is copied out under the record's lock, so the worker can later lock the mutex
  // without holding that lock, and its copy keeps the mutex alive.
  return lock_service_state(app)->worker_lock;
}

// How the first part of a start ended.
struct SpawnOutcome {
  enum Kind { recorded, failed, overtaken } kind;
  std::string error;  // for `failed`
};

// Prepares and builds the workspace, replaces what runs, spawns and records both services.
SpawnOutcome prepare_and_spawn(const platform::App& app, StartTag start, const ShellTexts& texts) {
  // Each slow step is followed by a fresh currency check, so an overtaken worker stops before it
  // spawns; a failed prepare also counts as overtaken when a newer start came in meanwhile.
  if (!is_current(app, start)) return {SpawnOutcome::overtaken, {}};
  auto workspace = prepare_and_build(app, start);
  if (!is_current(app, start)) return {SpawnOutcome::overtaken, {}};
  if (!workspace) return {SpawnOutcome::failed, workspace.error().text};
  show_status(app, start, texts.starting_title, texts.starting_services);
  if (!stop_before_spawn(app, start)) return {SpawnOutcome::overtaken, {}};
  free_service_ports(app);
  if (!is_current(app, start)) return {SpawnOutcome::overtaken, {}};
  auto services = spawn_services(app, *workspace);
  if (!services) return {SpawnOutcome::failed, services.error().text};
  if (!record_services(app, start, *services)) return {SpawnOutcome::overtaken, {}};
  return {SpawnOutcome::recorded, {}};
}

}  // namespace

StartTag ensure_services_running(platform::App app) {
  const StartTag seen = current_start(app);
  const bool current = template_is_current(app);
  if (services_healthy(app) && current) {
    ping_services(app);
    show_main_window(app, seen);
    return seen;
  }
  // After this stop the decision below can begin a fresh start, unless another caller began one
  // meanwhile.
  if (services_healthy(app) && !current) {
    append_tray_log(app, "stale workspace detected on active service; restarting local services");
    stop_services_and_free_ports(app);
  }

  const ShellTexts& texts = current_texts();
  StartTag decided;
  bool begun = false;
  bool recorded = false;
  {
    auto state = lock_service_state(app);
    // A start under way reports init_in_progress, recorded services report waiting_ready, and only
    // otherwise does a new start begin, with a raised generation that the new worker carries.
    if (!state->starting) {
      recorded = state->main_process.has_value() || state->apps_process.has_value();
      if (!recorded) {
        state->starting = true;
        ++state->start_generation;
        begun = true;
      }
    }
    decided.generation = state->start_generation;
  }
  if (!begun && !recorded) {
    show_status(app, decided, texts.starting_title, texts.init_in_progress);
    return decided;
  }
  ping_services(app);
  if (recorded) {
    show_status(app, decided, texts.starting_title, texts.waiting_ready);
    return decided;
  }
  show_status(app, decided, texts.starting_title, texts.starting_message);
  spawn_detached([app, decided] { startup_worker(app, decided); });
  return decided;
}

StartTag stop_services_and_free_ports_tagged(const platform::App& app) {
  // With no tag to compare, stop_unless_overtaken always stops, so the optional always holds a
  // value.
  const StartTag stopped = *stop_unless_overtaken(app, std::nullopt);
  free_service_ports(app);
  return stopped;
}

void startup_worker(platform::App app, StartTag start) {
  const ShellTexts& texts = current_texts();
  const auto worker_lock = worker_lock_of(app);

  {
    std::unique_lock exclusive(*worker_lock);
    const SpawnOutcome outcome = prepare_and_spawn(app, start, texts);
    const bool failed = outcome.kind == SpawnOutcome::failed;
    // An overtaken worker neither reports nor shows anything, and this includes a failure found
    // overtaken by finish_starting.
    if (outcome.kind == SpawnOutcome::overtaken || !finish_starting(app, start, failed)) {
      append_tray_log(app, OVERTAKEN_LINE);
      return;
    }
    if (failed) {
      report_failure(app, start, texts, outcome.error);
      return;
    }
    show_status(app, start, texts.starting_title, texts.waiting_health);
  }

  // Without the worker lock: a newer start may prepare meanwhile. Once this start is overtaken
  // the wait ends at its next request.
  HealthWaitHooks hooks;
  // The probe counts an overtaken start as healthy so that the wait ends early; for this reason
  // currency is checked again below before `healthy` is trusted.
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
    show_main_window(app, start);
    return;
  }
  append_tray_log(app, "health check timed out");
  // The stop raises the generation, so the timeout status carries the new tag; if a newer start
  // has already overtaken this one, nothing is stopped or shown.
  if (const auto stopped = stop_unless_overtaken(app, start)) {
    show_status(app, *stopped, texts.startup_failed_title, texts.health_timeout);
  }
}

}  // namespace velmora
