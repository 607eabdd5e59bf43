// Child processes on Windows: arguments through the command line's quoting, empty standard
// input, both streams in one log file, environment, working directory, exit codes and their
// text, waiting, polling and ending, alone or with the processes a child started.
#include "os/process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "os/exit_text.hpp"
#include "os/windows/command_line.hpp"
#include "os/windows/handle.hpp"
#include "os/windows/text.hpp"
#include "tests/windows/support.hpp"
#include "workspace/log.hpp"
#include "workspace/service_processes.hpp"

namespace velmora {
namespace {

using testing::probe;

std::string captured_out(const os::SpawnOptions& options) {
  auto run = os::run_captured(options);
  if (!run) return "error: " + run.error().text;
  return run->out;
}

TEST(WindowsProcess, ArgumentsArriveIntact) {
  const std::vector<std::vector<std::string>> cases = {
      {"plain", "two words", ""},
      {"a\"quote", "\"quoted\"", "say \"hi\" there"},
      {"C:\\dir\\", "trailing\\\\", "back\\\"slash", "\\\\server\\share\\with space\\"},
      {"tab\there", "line\nfeed", "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", "%PATH%",
       "a^b&c|d"},
  };
  for (const auto& args : cases) {
    const nlohmann::json expected = args;
    EXPECT_EQ(captured_out(probe("args", args)), expected.dump());
  }
}

TEST(WindowsProcess, CommandLineQuotingFollowsTheRuntimeRules) {
  struct Case {
    std::vector<std::string> args;
    std::wstring line;
  };
  const Case cases[] = {
      {{"plain"}, L"p.exe plain"},
      {{""}, L"p.exe \"\""},
      {{"a b"}, L"p.exe \"a b\""},
      {{"a\"b"}, L"p.exe \"a\\\"b\""},
      {{"a\\\"b"}, L"p.exe \"a\\\\\\\"b\""},
      {{"dir\\ x\\"}, L"p.exe \"dir\\ x\\\\\""},
      {{"C:\\no\\blank\\"}, L"p.exe C:\\no\\blank\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(os::windows::command_line(L"p.exe", c.args), c.line);
  EXPECT_EQ(os::windows::command_line(L"C:\\Program Files\\node.exe", {"x"}),
            L"\"C:\\Program Files\\node.exe\" x");
}

TEST(WindowsProcess, StandardInputIsEmpty) {
  EXPECT_EQ(captured_out(probe("stdin")), "stdin bytes: 0");
  // Also when the output goes to a file instead of pipes.
  testing::TempDir dir;
  auto status = testing::run_into(dir / "child.log", probe("stdin"));
  ASSERT_TRUE(status) << status.error().text;
  EXPECT_EQ(testing::read(dir / "child.log"), "stdin bytes: 0");
}

TEST(WindowsProcess, BothStreamsInterleaveInOneAppendedLogFile) {
  testing::TempDir dir;
  testing::write(dir / "child.log", "earlier start\n");
  for (int run = 0; run < 2; ++run) {
    auto status = testing::run_into(dir / "child.log", probe("streams"));
    ASSERT_TRUE(status) << status.error().text;
    EXPECT_TRUE(status->success());
  }
  const std::string one_run = "out 1\nerr 1\nout 2\nerr 2\nout 3\nerr 3\n";
  EXPECT_EQ(testing::read(dir / "child.log"), "earlier start\n" + one_run + one_run);
}

TEST(WindowsProcess, CapturedStreamsStaySeparate) {
  auto run = os::run_captured(probe("streams"));
  ASSERT_TRUE(run) << run.error().text;
  EXPECT_EQ(run->out, "out 1\nout 2\nout 3\n");
  EXPECT_EQ(run->err, "err 1\nerr 2\nerr 3\n");
}

TEST(WindowsProcess, ExitCodesAndTheirText) {
  struct Case {
    std::string code;
    std::uint32_t expected;
    std::string text;
  };
  const Case cases[] = {
      {"0", 0, "exit code: 0"},
      {"1", 1, "exit code: 1"},
      {"2147483647", 0x7fffffff, "exit code: 2147483647"},
      {"0x80000000", 0x80000000, "exit code: 0x80000000"},
      {"0xC0000005", 0xC0000005, "exit code: 0xc0000005"},
  };
  for (const Case& c : cases) {
    auto run = os::run_captured(probe("exit", {c.code}));
    ASSERT_TRUE(run) << run.error().text;
    ASSERT_TRUE(run->status.code);
    EXPECT_EQ(static_cast<std::uint32_t>(*run->status.code), c.expected);
    EXPECT_EQ(run->status.success(), c.expected == 0);
    EXPECT_EQ(os::format_exit_status(run->status), c.text);
  }
}

// Under Wine a child has no console window with or without CREATE_NO_WINDOW, so the test also
// shows that the creation flags reach CreateProcessW: a suspended child does not run.
TEST(WindowsProcess, StartsWithoutAConsoleWindowAndWithTheGivenFlags) {
  EXPECT_EQ(os::SpawnOptions{}.creation_flags, static_cast<std::uint32_t>(CREATE_NO_WINDOW));
  EXPECT_EQ(captured_out(probe("console")), "no console window");

  auto options = probe("exit", {"0"});
  options.creation_flags |= CREATE_SUSPENDED;
  auto child = os::spawn(options);
  ASSERT_TRUE(child) << child.error().text;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto running = child->try_wait();
  ASSERT_TRUE(running);
  EXPECT_FALSE(running->has_value());
  ASSERT_TRUE(child->kill());
  EXPECT_EQ(child->wait()->code, 1);
}

TEST(WindowsProcess, EnvironmentAndWorkingDirectory) {
  ::SetEnvironmentVariableW(L"VELMORA_INHERITED", L"from parent");
  ::SetEnvironmentVariableW(L"Navo_Port", L"1111");
  auto options = probe("env", {"NAVO_PORT"});
  options.env = {{"NAVO_PORT", "9501"}, {"NAVO_APPS_PORT", "9502"}};
  // A name differing only in case is the same variable on Windows: ours replaces it.
  EXPECT_EQ(captured_out(options), "9501");
  options.args = {"env", "VELMORA_INHERITED"};
  EXPECT_EQ(captured_out(options), "from parent");
  options.args = {"env", "NAVO_APPS_PORT"};
  EXPECT_EQ(captured_out(options), "9502");

  testing::TempDir dir;
  const auto where = dir / "w\xC3\xB6rk dir";
  ASSERT_TRUE(os::create_dirs(where));
  auto in_dir = probe("cwd");
  in_dir.cwd = where;
  EXPECT_EQ(captured_out(in_dir), os::windows::path_utf8(where));
}

TEST(WindowsProcess, PollEndAndWait) {
  auto child = os::spawn(probe("sleep"));
  ASSERT_TRUE(child) << child.error().text;
  EXPECT_GT(child->id(), 0u);
  auto running = child->try_wait();
  ASSERT_TRUE(running);
  EXPECT_FALSE(running->has_value());

  ASSERT_TRUE(child->kill());
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 1);
  auto ended = child->try_wait();
  ASSERT_TRUE(ended);
  ASSERT_TRUE(ended->has_value());
  // Ending a child that has already ended is no error.
  EXPECT_TRUE(child->kill());
}

TEST(WindowsProcess, MissingProgramFailsWithTheSystemText) {
  testing::TempDir dir;
  os::SpawnOptions options;
  options.program = dir / "vendor" / "node" / "node.exe";
  auto child = os::spawn(options);
  ASSERT_FALSE(child);
  EXPECT_FALSE(child.error().text.empty());
  auto run = os::run_captured(options);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().text, child.error().text);
}

// A service whose runner has started the server as a child process of its own (mode "tree" of
// the probe): the runner, and a handle on the server to wait for it. Whatever still runs at the
// end of a case is ended through the handles.
struct ServiceTree {
  os::Child runner;
  os::windows::Handle server;
  ~ServiceTree() {
    ::TerminateProcess(server.get(), 1);
    (void)runner.kill();
  }
};

std::unique_ptr<ServiceTree> start_service_tree(const testing::TempDir& dir,
                                                std::string_view log_name) {
  auto log = os::open_append(dir / log_name);
  EXPECT_TRUE(log);
  auto options = probe("tree");
  options.output_fd = log->get();
  auto runner = os::spawn(options);
  EXPECT_TRUE(runner) << runner.error().text;
  const std::string said = testing::wait_for_text(dir / log_name, "\n");
  EXPECT_TRUE(said.starts_with("child ")) << said;
  const auto server_id = static_cast<DWORD>(std::stoul(said.substr(6)));
  auto tree = std::make_unique<ServiceTree>();
  tree->runner = std::move(*runner);
  tree->server.reset(::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, server_id));
  return tree;
}

bool ends_within(HANDLE process, DWORD milliseconds) {
  return ::WaitForSingleObject(process, milliseconds) == WAIT_OBJECT_0;
}

// Ending a service ends the processes that it started with it, also when the runner itself has
// already exited, and without any other program; dropping the record of a service closes its
// handles and ends nothing.
TEST(WindowsProcess, EndingAServiceEndsTheProcessesItStarted) {
  testing::TempDir dir;
  {
    auto tree = start_service_tree(dir, "running.log");
    ASSERT_TRUE(tree->server);
    end_service_process(tree->runner);
    auto ended = tree->runner.try_wait();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->has_value());
    EXPECT_TRUE(ends_within(tree->server.get(), 5000));
  }
  {
    auto tree = start_service_tree(dir, "runner-gone.log");
    ASSERT_TRUE(tree->server);
    ASSERT_TRUE(tree->runner.kill());
    ASSERT_TRUE(tree->runner.wait());
    EXPECT_FALSE(ends_within(tree->server.get(), 200));
    end_service_process(tree->runner);
    EXPECT_TRUE(ends_within(tree->server.get(), 5000));
  }
  {
    auto tree = start_service_tree(dir, "dropped.log");
    ASSERT_TRUE(tree->server);
    os::windows::Handle runner(
        ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, tree->runner.id()));
    ASSERT_TRUE(runner);
    { const os::Child dropped = std::move(tree->runner); }
    EXPECT_FALSE(ends_within(runner.get(), 300));
    EXPECT_FALSE(ends_within(tree->server.get(), 0));
    ::TerminateProcess(runner.get(), 1);
  }
}

// A Node step's group is its job object: ending it ends the runner and the server it started,
// and the group counts as gone once both have ended, before the runner is collected.
TEST(WindowsProcess, EndingAGroupEndsEveryProcessOfItsJob) {
  testing::TempDir dir;
  auto tree = start_service_tree(dir, "group.log");
  ASSERT_TRUE(tree->server);
  const auto group = tree->runner.group();
  ASSERT_TRUE(group);
  EXPECT_EQ(group->leader(), tree->runner.id());
  EXPECT_FALSE(group->gone());
  EXPECT_FALSE(group->wait_gone(std::chrono::milliseconds(100)));

  group->end();
  EXPECT_TRUE(group->wait_gone(std::chrono::seconds(5)));
  EXPECT_TRUE(ends_within(tree->server.get(), 0));
  ASSERT_TRUE(tree->runner.await_exit());
  EXPECT_TRUE(tree->runner.wait());
  group->end();  // a group that has gone already: nothing happens
}

}  // namespace
}  // namespace velmora
