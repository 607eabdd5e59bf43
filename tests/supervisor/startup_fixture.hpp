// Starts of the real NAVO stand-in through the supervisor on the real ports, with the clean-up
// that frees both ports after each test.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "service_fixture.hpp"
#include "workspace/port_listeners.hpp"
#include "workspace/service_processes.hpp"
#include "workspace/supervisor.hpp"

namespace velmora::testing {

inline const ShellTexts& EN = SHELL_TEXTS_EN;
inline const std::string REDIRECT_OP = "eval " + std::string(SERVER_REDIRECT_SCRIPT);

// The positions of `wanted` in `lines`, each found after the one before; -1 when missing.
inline std::vector<int> positions_in_order(const std::vector<std::string>& lines,
                                           const std::vector<std::string>& wanted) {
  std::vector<int> found;
  std::size_t from = 0;
  for (const auto& prefix : wanted) {
    auto it = std::find_if(lines.begin() + static_cast<long>(from), lines.end(),
                           [&](const std::string& line) { return line.starts_with(prefix); });
    if (it == lines.end()) {
      found.push_back(-1);
      continue;
    }
    from = static_cast<std::size_t>(it - lines.begin()) + 1;
    found.push_back(static_cast<int>(from - 1));
  }
  return found;
}

class Startup : public ServiceFixture {
 protected:
  void TearDown() override {
    if (started_) {
      stop_services(app());
      kill_port_listeners(app(), 9501);
      kill_port_listeners(app(), 9502);
    }
    ServiceFixture::TearDown();
  }
  // The worker's last report has reached `main`: the redirect, then show, unminimize and focus.
  bool wait_for_main_service() {
    return eventually(
        [&] {
          const auto ops = main_ops();
          return std::find(ops.begin(), ops.end(), REDIRECT_OP) != ops.end() &&
                 ops.back() == "focus";
        },
        30s);
  }
  // The application running, with nothing started yet.
  void launch(fs::path resources = bundle_dir()) {
    start_app(std::move(resources));
    started_ = true;
  }
  void begin(fs::path resources = bundle_dir()) {
    launch(std::move(resources));
    ensure_services_running(app());
  }
  // A resource directory whose template has `file` replaced by `text`.
  fs::path template_variant(const std::string& file, const std::string& text) {
    const fs::path resources = root() / "bundle";
    link_bundle_into(resources);
    replace_file(resources / "resources" / "navo" / file, text);
    return resources;
  }

 private:
  bool started_ = false;
};

}  // namespace velmora::testing
