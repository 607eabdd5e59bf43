// What the supervisor costs on top of the work of a start: the time from ensure_services_running
// to "health check passed" against the same child steps run by hand in sequence (the NAVO start
// script, the vite build, both services until both health endpoints answer, polled every 10 ms),
// both on an already provisioned workspace. Prints the medians and their ratio (goal: at most
// 1.10). Takes the real ports 9501 and 9502.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os/kill_tree.hpp"
#include "os/process.hpp"
#include "platform/headless/headless.hpp"
#include "state/service_state.hpp"
#include "workspace/health.hpp"
#include "workspace/log.hpp"
#include "workspace/paths.hpp"
#include "workspace/port_listeners.hpp"
#include "workspace/service_processes.hpp"
#include "workspace/supervisor.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int ROUNDS = 5;

[[noreturn]] void give_up(const std::string& why) {
  std::fprintf(stderr, "benchmark failed: %s\n", why.c_str());
  std::exit(1);
}

double median_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Rereads the whole tray.log on each call. A missing file counts as 0, so the first wait works
// before any log exists.
int passed_count(const fs::path& tray_log) {
  std::ifstream in(tray_log);
  int count = 0;
  for (std::string line; std::getline(in, line);) {
    count += line.find("] health check passed") != std::string::npos ? 1 : 0;
  }
  return count;
}

// Stops the supervised services, then kills anything still listening on either port, so the next
// start, supervised or by hand, can bind both.
void free_ports(const velmora::platform::App& app) {
  velmora::stop_services(app);
  velmora::kill_port_listeners(app, velmora::MAIN_SERVICE.port);
  velmora::kill_port_listeners(app, velmora::APPS_SERVICE.port);
}

// One start through the supervisor: from the call until tray.log shows the next pass.
double supervised_start(const velmora::platform::App& app, const fs::path& tray_log) {
  // The count taken before the call makes only a new pass line end the wait, not one from an
  // earlier round. Polling every 2 ms bounds the timing error to about that.
  const int before = passed_count(tray_log);
  const auto start = Clock::now();
  velmora::ensure_services_running(app);
  while (passed_count(tray_log) == before) {
    if (Clock::now() - start > 300s) give_up("no health pass within 300 s; see " + tray_log.string());
    std::this_thread::sleep_for(2ms);
  }
  return ms_since(start);
}

// Runs one node step to completion, with its output appended to the shared log. Any spawn failure
// or non-zero exit ends the whole benchmark.
void run_step(const fs::path& node, const fs::path& workspace, std::vector<std::string> args,
              const velmora::os::UniqueFd& log) {
  velmora::os::SpawnOptions options;
  options.program = node;
  options.args = std::move(args);
  options.cwd = workspace;
  options.output_fd = log.get();
  auto child = velmora::os::spawn(options);
  if (!child) give_up("cannot start node: " + child.error().text);
  auto status = child->wait();
  if (!status || !status->success()) give_up("a step failed by hand");
}

// The same child steps by hand, in sequence, polling health every 10 ms.
double start_by_hand(const velmora::platform::App& app, const fs::path& workspace) {
  const fs::path node = velmora::node_executable(app);
  const std::string tsx = velmora::tsx_cli_path(workspace).string();
  auto log = velmora::open_log_file(app, "by-hand.log");
  if (!log) give_up("cannot open by-hand.log");

  const auto start = Clock::now();
  // The start script with "en --force" runs first, then the vite build; each step waits for the
  // one before it.
  run_step(node, workspace, {tsx, (workspace / "scripts" / "start.ts").string(), "en", "--force"},
           *log);
  run_step(node, workspace,
           {(workspace / "node_modules" / "vite" / "bin" / "vite.js").string(), "build",
            "--config", "gui/vite.config.ts", "gui"},
           *log);
  // Both services are launched without waiting, so they start up in parallel, as the children of
  // the supervised path do.
  std::vector<velmora::os::Child> servers;
  for (const auto& service : {velmora::MAIN_SERVICE, velmora::APPS_SERVICE}) {
    velmora::os::SpawnOptions options;
    options.program = node;
    options.args = {tsx, (workspace / "server" / service.label / "index.ts").string(),
                    "--port=" + std::to_string(service.port)};
    options.cwd = workspace;
    // Both services get the same environment, naming both ports.
    options.env = {{"NAVO_SERVER_PORT", "9501"}, {"NAVO_PORT", "9501"}, {"NAVO_APPS_PORT", "9502"}};
    options.output_fd = log->get();
    auto child = velmora::os::spawn(options);
    if (!child) give_up("cannot start a service by hand");
    servers.push_back(std::move(*child));
  }
  // Both endpoints must answer in the same pass; if one is not up yet, the loop sleeps 10 ms and
  // asks both again.
  while (!(velmora::health_ok(velmora::MAIN_HEALTH_URL) && velmora::health_ok(velmora::APPS_HEALTH_URL))) {
    if (Clock::now() - start > 300s) give_up("services started by hand never answered");
    std::this_thread::sleep_for(10ms);
  }
  // The time is read before the servers are ended, so shutdown is not counted.
  const double elapsed = ms_since(start);
  for (auto& server : servers) velmora::end_service_process(server);
  return elapsed;
}

}  // namespace

int main() {
  // Named by process id and cleared first, so a leftover tree from an earlier run with the same id
  // cannot leak into this one.
  const fs::path root = fs::temp_directory_path() / ("velmora-supervisor-bench-" + std::to_string(::getpid()));
  fs::remove_all(root);
  // HOME points into the temporary tree, so nothing in the real home directory is read or written.
  fs::create_directories(root / "home");
  ::setenv("HOME", (root / "home").c_str(), 1);

  velmora::platform::headless::HeadlessOptions options;
  options.app_data_dir = root / "data";
  options.resource_dir = VELMORA_BENCH_BUNDLE_DIR;
  auto builder = velmora::platform::headless::make_headless_builder(options);
  builder->manage(std::make_shared<velmora::ServiceStateLock>());
  velmora::platform::AppContext context;
  context.identity.version = {0, 1, 150};
  auto built = builder->build(std::move(context));
  if (!built) give_up("cannot build the application");
  auto& application = velmora::platform::headless::as_headless(**built);
  velmora::platform::headless::LoopThread loop(application);
  const auto app = application.handle();
  // The supervisor's log, where supervised_start looks for its pass lines.
  const fs::path tray_log = root / "data" / "logs" / "tray.log";
  const fs::path workspace = velmora::workspace_dir(app);

  // This first start also provisions the workspace. It is printed on its own and kept out of the
  // medians.
  free_ports(app);
  std::printf("provisioning and first start: %.0f ms\n", supervised_start(app, tray_log));
  free_ports(app);

  std::vector<double> supervised, by_hand;
  for (int round = 0; round < ROUNDS; ++round) {
    supervised.push_back(supervised_start(app, tray_log));
    std::this_thread::sleep_for(300ms);  // the worker's last report
    free_ports(app);
    // Each round alternates supervised and by-hand starts, with free ports before each, so both
    // see the same machine state.
    by_hand.push_back(start_by_hand(app, workspace));
    free_ports(app);
    std::printf("round %d: supervisor %.0f ms, by hand %.0f ms\n", round + 1, supervised.back(),
                by_hand.back());
  }
  const double s = median_ms(supervised);
  const double h = median_ms(by_hand);
  // s / h above 1 is the supervisor's overhead: 1.10 means 10 % slower than by hand.
  std::printf("median: supervisor %.0f ms, by hand %.0f ms, ratio %.3f (goal <= 1.10)\n", s, h, s / h);
  fs::remove_all(root);
  return 0;
}
