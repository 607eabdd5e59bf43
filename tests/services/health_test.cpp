// Exit-status texts, the early-exit report and the progress cadence of the health wait, with an
// injected clock and probe.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "client.hpp"
#include "os/process.hpp"
#include "state/service_state.hpp"
#include "workspace/health.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::Client;

TEST(ExitCodeText, DecimalUnlessTheHighestBitIsSet) {
  EXPECT_EQ(format_exit_code(0), "exit code: 0");
  EXPECT_EQ(format_exit_code(1), "exit code: 1");
  EXPECT_EQ(format_exit_code(0x7fffffff), "exit code: 2147483647");
  EXPECT_EQ(format_exit_code(0x80000000), "exit code: 0x80000000");
  EXPECT_EQ(format_exit_code(0xC0000005), "exit code: 0xc0000005");
  EXPECT_EQ(format_exit_code(0xFFFFFFFF), "exit code: 0xffffffff");
  EXPECT_EQ(format_exit_status(os::ExitStatus{.code = 3, .signal = {}}), "exit code: 3");
  EXPECT_EQ(format_exit_status(os::ExitStatus{.code = {}, .signal = 9}), "signal: 9");
}

// A clock that only moves when the wait pauses or asks an endpoint.
struct FakeWorld {
  // Starts at the clock's zero; only pause and probe move it, so the elapsed times in the lines
  // are exact.
  std::chrono::steady_clock::time_point now{};
  std::chrono::milliseconds request_time = 0ms;
  std::function<bool(std::string_view url, int pass)> ready = [](std::string_view, int) {
    return false;
  };
  int requests = 0;

  HealthWaitHooks hooks() {
    HealthWaitHooks hooks;
    hooks.now = [this] { return now; };
    hooks.probe = [this](std::string_view url) {
      // Each pass asks both endpoints, so requests 0 and 1 are pass 0, requests 2 and 3 are pass
      // 1, and so on; the request's time is spent before its answer is given.
      const int pass = requests++ / 2;
      now += request_time;
      return ready(url, pass);
    };
    hooks.pause = [this](std::chrono::milliseconds span) { now += span; };
    return hooks;
  }
};

std::vector<std::string> health_lines(Client& client) {
  std::vector<std::string> lines = client.tray_lines();
  // Keeps only the progress lines, the time-out line and the exited-service reports.
  std::erase_if(lines, [](const std::string& line) {
    return !line.starts_with("waiting for health check") &&
           !line.starts_with("health check timed out") && line.find(" service ") == line.npos;
  });
  return lines;
}

TEST(WaitForHealth, ProgressLinesAtZeroThenEveryFiveSecondsThenTimeOut) {
  Client client;
  FakeWorld world;
  EXPECT_FALSE(wait_for_health(client.app(), world.hooks()));

  // Two lines at elapsed 0s, then one every 5 s up to 55 s, then the time-out line at 60 s.
  std::vector<std::string> expected{
      "waiting for health check: elapsed=0s main_ready=false apps_ready=false",
      "waiting for health check: elapsed=0s main_ready=false apps_ready=false"};
  for (int second = 5; second < 60; second += 5) {
    expected.push_back("waiting for health check: elapsed=" + std::to_string(second) +
                       "s main_ready=false apps_ready=false");
  }
  expected.push_back("health check timed out after 60s: main_ready=false apps_ready=false");
  EXPECT_EQ(health_lines(client), expected);
  EXPECT_EQ(world.requests, 2 * 120 + 2);  // 120 passes of 500 ms, then the closing pair
}

TEST(WaitForHealth, ReturnsAtOnceWhenBothAnswerWithoutAProgressLine) {
  Client client;
  FakeWorld world;
  world.ready = [](std::string_view, int) { return true; };
  EXPECT_TRUE(wait_for_health(client.app(), world.hooks()));
  EXPECT_TRUE(health_lines(client).empty());
  // Both are ready on the first pass: one pair of requests, and the wait ends before any progress
  // line.
  EXPECT_EQ(world.requests, 2);
}

TEST(WaitForHealth, AsksBothEveryPassAndStopsWhenBothAreReady) {
  Client client;
  FakeWorld world;
  // main is ready from the third pass on, apps from the 14th (after 6.5 s).
  world.ready = [](std::string_view url, int pass) {
    // The wait ends after 14 pairs, that is 28 requests, and the 5 s line is the only progress
    // line after main became ready.
    return url == MAIN_HEALTH_URL ? pass >= 2 : pass >= 13;
  };
  EXPECT_TRUE(wait_for_health(client.app(), world.hooks()));
  EXPECT_EQ(health_lines(client),
            (std::vector<std::string>{
                "waiting for health check: elapsed=0s main_ready=false apps_ready=false",
                "waiting for health check: elapsed=0s main_ready=false apps_ready=false",
                "waiting for health check: elapsed=5s main_ready=true apps_ready=false"}));
  EXPECT_EQ(world.requests, 2 * 14);
}

TEST(WaitForHealth, ReadyOnlyInTheClosingTestIsStillATimeOut) {
  Client client;
  FakeWorld world;
  // pass >= 120 first holds for requests 240 and 241, the closing pair, so both are reported ready
  // while the wait still returns false.
  world.ready = [](std::string_view, int pass) { return pass >= 120; };
  EXPECT_FALSE(wait_for_health(client.app(), world.hooks()));
  EXPECT_EQ(health_lines(client).back(),
            "health check timed out after 60s: main_ready=true apps_ready=true");
}

TEST(WaitForHealth, SlowRequestsStretchTheWaitBeyondTheLimit) {
  Client client;
  FakeWorld world;
  world.request_time = 30s;  // every request runs into its time-out
  EXPECT_FALSE(wait_for_health(client.app(), world.hooks()));
  // The first pass alone takes 60 s, so its progress line already reads 60s. After the 500 ms
  // pause the limit has passed, and the closing pair adds another 60 s.
  EXPECT_EQ(health_lines(client),
            (std::vector<std::string>{
                "waiting for health check: elapsed=60s main_ready=false apps_ready=false",
                "health check timed out after 60s: main_ready=false apps_ready=false"}));
  // One pass (two requests of 30 s, the pause) and the closing pair.
  EXPECT_EQ(world.now.time_since_epoch(), 4 * 30s + 500ms);
}

// A recorded server that has ended is reported once; the wait goes on.
TEST(WaitForHealth, ReportsAnExitedServerOnce) {
  Client client;
  for (const auto& [label, code] : {std::pair{"main", 1}, std::pair{"apps", 7}}) {
    os::SpawnOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", "exit " + std::to_string(code)};
    auto child = os::spawn(options);
    ASSERT_TRUE(child) << child.error().text;
    siginfo_t info{};  // wait until it has ended, leaving it to be reaped by the health wait
    // WNOWAIT waits for the exit but leaves the child unreaped, so it stays a zombie whose status
    // the health wait can still collect.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child->id()), &info, WEXITED | WNOWAIT), 0);
    // Each child goes into the service state as the recorded main or apps server.
    auto state = lock_service_state(client.app());
    (std::string_view(label) == "main" ? state->main_process : state->apps_process) = *child;
  }
  FakeWorld world;
  world.ready = [](std::string_view url, int pass) {
    // main never answers, so the wait runs to its time-out and passes over the ended servers many
    // times; apps answers from pass 3 on.
    return url == MAIN_HEALTH_URL ? false : pass >= 3;
  };
  EXPECT_FALSE(wait_for_health(client.app(), world.hooks()));

  const auto lines = health_lines(client);
  // Exactly one report per server, despite the many passes.
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "main service exited before health check passed: exit code: 1"),
            1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "apps service exited before health check passed: exit code: 7"),
            1);
  auto state = lock_service_state(client.app());
  EXPECT_TRUE(state->main_process.has_value());  // reported, not forgotten
}

}  // namespace
}  // namespace velmora
