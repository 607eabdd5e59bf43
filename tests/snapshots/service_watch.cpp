/*
 * Ties a real sleeping child process to the sandbox's service record and reads the shown statuses
 * back. The constructor spawns "sleep 60" and stores it as main_process. The destructor kills and
 * reaps the child whatever the test did. ended polls try_wait for up to five seconds. status_shown
 * and status_position search the text of each eval script for a status payload.
 */
#include "service_watch.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "lib/status.hpp"
#include "state/service_state.hpp"

namespace velmora::testing {

RecordedService::RecordedService(Sandbox& box) {
  os::SpawnOptions sleeper;
  sleeper.program = "sleep";
  sleeper.args = {"60"};
  auto child = os::spawn(sleeper);
  if (!child) {
    ADD_FAILURE() << "cannot start the stand-in service: " << child.error().text;
    return;
  }
  child_ = *child;
  lock_service_state(box.app())->main_process = child_;
}

RecordedService::~RecordedService() {
  (void)child_.kill();
  (void)child_.wait();
}

bool RecordedService::ended() {
  return eventually(
      [&] {
        auto status = child_.try_wait();
        // A failing try_wait counts as ended, and so does a collected exit status. Only an empty
        // status means the child still runs.
        return !status || status->has_value();
      },
      std::chrono::seconds(5));
}

bool RecordedService::running() {
  auto status = child_.try_wait();
  return status && !status->has_value();
}

bool RecordedService::recorded(Sandbox& box) {
  auto state = lock_service_state(box.app());
  // The record is compared by process id, so a different process in the record counts as not
  // recorded.
  return state->main_process && state->main_process->id() == child_.id();
}

bool RecordedService::anything_recorded(Sandbox& box) {
  auto state = lock_service_state(box.app());
  return state->main_process.has_value() || state->apps_process.has_value() || state->starting;
}

bool status_shown(Sandbox& box, std::string_view title, std::string_view message) {
  const std::string payload = status_payload(title, message);
  for (const auto& script : box.shown_statuses()) {
    if (script.find(payload) != std::string::npos) return true;
  }
  return false;
}

int status_position(Sandbox& box, std::string_view title) {
  // The title is matched as JSON text followed by a closing brace, which is the title as the
  // payload's last field. For "Rollback Failed" the tail is "title":"Rollback Failed"}. The index
  // returned is the position among the eval operations only.
  const std::string tail = "\"title\":" + nlohmann::json(title).dump() + "}";
  const auto scripts = box.shown_statuses();
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    if (scripts[i].find(tail) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace velmora::testing
