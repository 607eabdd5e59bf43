/*
 * Probes the two services' health URLs with libcurl and waits for both to answer with a 2xx
 * status. health_ok makes one bounded GET that bypasses any proxy for loopback hosts and discards
 * the body. wait_for_health loops over the probe supplied by its hooks, logs progress, and under
 * the service-state lock checks whether a recorded process has exited, until both answer or the
 * time limit passes. The hooks also supply the clock and the pause, so the loop can be driven
 * without real time or network.
 */
#include "workspace/health.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "state/service_state.hpp"
#include "workspace/log.hpp"

namespace velmora {
namespace {

// Hosts that are always asked without a proxy, followed by whatever the environment exempts.
std::string no_proxy_hosts() {
  // Loopback names always bypass the proxy, so a proxy set in the environment never receives these
  // local requests.
  std::string hosts = "127.0.0.1,localhost,::1";
  // The lower-case name is tried first, and only the first non-empty value is appended.
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
      hosts += ',';
      hosts += value;
      break;
    }
  }
  return hosts;
}

// The body is not wanted: the first bytes of it end the transfer (the status is known by then).
std::size_t refuse_body(char*, std::size_t, std::size_t, void*) { return 0; }

std::string_view bool_text(bool value) { return value ? "true" : "false"; }

}  // namespace

bool health_ok(std::string_view url) {
  static std::once_flag global_init;
  // curl_global_init must not run concurrently, so call_once runs it a single time even when
  // several threads probe at once.
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                                   curl_easy_cleanup);
  // A failed curl_easy_init is reported as not healthy.
  if (!curl) return false;
  const std::string url_text(url);
  const std::string no_proxy = no_proxy_hosts();
  curl_easy_setopt(curl.get(), CURLOPT_URL, url_text.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPGET, 1L);
  // NOSIGNAL keeps libcurl from using signals for its timeout, which matters because probes run on
  // threads other than the main one.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::chrono::milliseconds(HEALTH_REQUEST_TIMEOUT).count()));
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, no_proxy.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, refuse_body);

  const CURLcode result = curl_easy_perform(curl.get());
  // CURLE_WRITE_ERROR is expected here, since refuse_body aborts at the first body bytes after the
  // status has been read; a response without a body ends with CURLE_OK.
  if (result != CURLE_OK && result != CURLE_WRITE_ERROR) return false;
  long status = 0;
  if (curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return false;
  // Only 200 through 299 count, so a redirect, an error status or 0 for no response is unhealthy.
  return status >= 200 && status <= 299;
}

bool services_healthy(const platform::App&) {
  // The && skips the apps probe when the main one fails.
  return health_ok(MAIN_HEALTH_URL) && health_ok(APPS_HEALTH_URL);
}

// The empty block only takes and releases the service lock, so a poisoned lock is fatal here; the
// probes run after it is released, as the lock rules require.
void ping_services(const platform::App& app) {
  { auto guard = lock_service_state(app); }
  (void)health_ok(MAIN_HEALTH_URL);
  (void)health_ok(APPS_HEALTH_URL);
}

void check_child_exit(const platform::App& app, std::string_view label, os::Child& child,
                      bool& reported) {
  // Each service is reported at most once per wait, since reported stays set afterwards.
  if (reported) return;
  auto exited = child.try_wait();
  if (!exited) {
    // A failure to poll the child also counts as reported, so the same error is not logged on
    // every round.
    reported = true;
    append_tray_log(app, fmt::format("failed to inspect {} service during health check: {}",
                                     label, exited.error().text));
  } else if (*exited) {
    reported = true;
    append_tray_log(app, fmt::format("{} service exited before health check passed: {}", label,
                                     format_exit_status(**exited)));
  }
}

bool wait_for_health(const platform::App& app, const HealthWaitHooks& hooks) {
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  const auto start = hooks.now();
  // Elapsed time is truncated to whole seconds, so 1.9 s counts as 1.
  const auto elapsed_seconds = [&] { return duration_cast<seconds>(hooks.now() - start).count(); };
  long long last_logged = 0;
  bool main_reported = false;
  bool apps_reported = false;

  while (elapsed_seconds() < HEALTH_WAIT_LIMIT.count()) {
    const bool main_ready = hooks.probe(MAIN_HEALTH_URL);
    const bool apps_ready = hooks.probe(APPS_HEALTH_URL);
    if (main_ready && apps_ready) return true;

    const long long elapsed = elapsed_seconds();
    // Every round in the first second logs, then a line follows whenever the interval has passed
    // since the last one; with an interval of 10, lines appear at 0 and then at 10 s or later.
    if (elapsed == 0 || elapsed >= last_logged + HEALTH_PROGRESS_INTERVAL.count()) {
      append_tray_log(app,
                      fmt::format("waiting for health check: elapsed={}s main_ready={} apps_ready={}",
                                  elapsed, bool_text(main_ready), bool_text(apps_ready)));
      last_logged = elapsed;
    }
    {
      // Only the process polling happens under the lock; probes and the pause stay outside it, and
      // the guard is dropped at the block end before pausing.
      auto state = lock_service_state(app);
      // A service with no recorded process is skipped.
      if (state->main_process) check_child_exit(app, "main", *state->main_process, main_reported);
      if (state->apps_process) check_child_exit(app, "apps", *state->apps_process, apps_reported);
    }
    hooks.pause(HEALTH_POLL_INTERVAL);
  }

  // A final probe lets the timeout line report the last state, but false is returned even if both
  // services answer now.
  const bool main_ready = hooks.probe(MAIN_HEALTH_URL);
  const bool apps_ready = hooks.probe(APPS_HEALTH_URL);
  append_tray_log(app, fmt::format("health check timed out after {}s: main_ready={} apps_ready={}",
                                   HEALTH_WAIT_LIMIT.count(), bool_text(main_ready),
                                   bool_text(apps_ready)));
  return false;
}

}  // namespace velmora
