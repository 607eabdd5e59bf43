// Freeing a port on Windows: the parser on netstat's real output, the runner end to end with
// stand-ins that print recorded netstat and taskkill output, and the runner against the system's
// own netstat and taskkill as far as the system implements them.
#include "os/windows/ports.hpp"

#include <gtest/gtest.h>

#include "os/kill_tree.hpp"
#include "os/listeners.hpp"
#include "tests/windows/support.hpp"
#include "tests/workspace/fake_app.hpp"
#include "workspace/log.hpp"
#include "workspace/paths.hpp"
#include "workspace/port_listeners.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::read;
using testing::TempDir;

// Wine's netstat prints no process id column and its taskkill knows no /T.
bool under_wine() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(WindowsPorts, ListenersOfRealNetstatOutput) {
  const std::string table = read(testing::fixture("netstat-ano-tcp.txt"));
  ASSERT_NE(table.find("\r\n"), std::string::npos);
  const std::pair<std::uint16_t, std::vector<std::string>> cases[] = {
      // Two lines of one server give one id; ids in text order.
      {9501, {"10240", "9876"}},
      {9502, {"7720"}},
      {19501, {"5120"}},
      {135, {"1104"}},
      // Only established connections and a TIME_WAIT on these ports.
      {51234, {}},
      {443, {}},
      {9503, {}},
  };
  for (const auto& [port, pids] : cases) EXPECT_EQ(listening_pids(table, port), pids) << port;
}

TEST(WindowsPorts, ToolsRunByBareNameWithoutAConsoleWindow) {
  const os::SpawnOptions netstat = os::windows::netstat_options();
  EXPECT_EQ(netstat.program, fs::path(L"netstat"));
  EXPECT_EQ(netstat.args, (std::vector<std::string>{"-ano", "-p", "tcp"}));
  EXPECT_EQ(netstat.creation_flags, static_cast<std::uint32_t>(CREATE_NO_WINDOW));
  const os::SpawnOptions taskkill = os::windows::taskkill_options("4312");
  EXPECT_EQ(taskkill.program, fs::path(L"taskkill"));
  EXPECT_EQ(taskkill.args, (std::vector<std::string>{"/PID", "4312", "/T", "/F"}));
  EXPECT_EQ(taskkill.creation_flags, static_cast<std::uint32_t>(CREATE_NO_WINDOW));
  EXPECT_EQ(taskkill.output_fd, -1);
}

// netstat.exe and taskkill.exe stand-ins in a directory that is made the current directory, which
// the program search looks at before the system directory.
class FakeTools : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const wchar_t* name : {L"netstat.exe", L"taskkill.exe"}) {
      const fs::path copy = tools_.path() / name;
      ASSERT_TRUE(::CopyFileW(testing::probe_program().c_str(), copy.c_str(), FALSE));
    }
    wchar_t previous[MAX_PATH * 4];
    previous_ = std::wstring(previous, ::GetCurrentDirectoryW(MAX_PATH * 4, previous));
    ASSERT_TRUE(::SetCurrentDirectoryW(tools_.path().c_str()));
    set(L"VELMORA_FAKE_NETSTAT", testing::fixture("netstat-ano-tcp.txt"));
    set(L"VELMORA_FAKE_FIXTURES", testing::fixture(""));
    set(L"VELMORA_FAKE_TOOL_LOG", data_ / "tools.log");
  }
  void TearDown() override {
    ::SetCurrentDirectoryW(previous_.c_str());
    for (const wchar_t* name : {L"VELMORA_FAKE_NETSTAT", L"VELMORA_FAKE_FIXTURES",
                                L"VELMORA_FAKE_TOOL_LOG", L"VELMORA_FAKE_TASKKILL_FAIL"}) {
      ::SetEnvironmentVariableW(name, nullptr);
    }
  }
  static void set(const wchar_t* name, const fs::path& value) {
    ::SetEnvironmentVariableW(name, value.c_str());
  }

  TempDir tools_;
  TempDir data_;
  std::wstring previous_;
  platform::App app_ = testing::make_app(data_.path(), std::nullopt);
};

TEST_F(FakeTools, KillsEachListenerOnceAndLogsEachOutcome) {
  ::SetEnvironmentVariableW(L"VELMORA_FAKE_TASKKILL_FAIL", L"9876");
  kill_port_listeners(app_, 9501);
  EXPECT_EQ(read(data_ / "tools.log"),
            "netstat -ano -p tcp\n"
            "taskkill /PID 10240 /T /F\n"
            "taskkill /PID 9876 /T /F\n");
  const std::string log = read(logs_dir(app_) / L"tray.log");
  const auto killed = log.find("] killed stale pid 10240 on port 9501\n");
  const auto failed = log.find("] failed to kill stale pid 9876 on port 9501\n");
  EXPECT_NE(killed, std::string::npos) << log;
  EXPECT_NE(failed, std::string::npos) << log;
  EXPECT_LT(killed, failed);
}

TEST_F(FakeTools, NoListenerMeansNoTaskkillAndNoLogLine) {
  kill_port_listeners(app_, 9503);
  EXPECT_EQ(read(data_ / "tools.log"), "netstat -ano -p tcp\n");
  EXPECT_FALSE(os::entry_exists(logs_dir(app_) / L"tray.log"));
}

// The system's own tools. Windows: netstat lists the listener with its id, and it is ended with
// its tree. Wine 8: netstat lists no listening endpoint at all (only connections, without the id
// column), so nothing is ended and nothing logged; taskkill refuses /T, so ending a tree fails
// and the process goes on.
TEST(WindowsPorts, SystemNetstatAndTaskkill) {
  TempDir dir;
  auto out = os::open_append(dir / "listener.log");
  ASSERT_TRUE(out);
  auto options = testing::probe("listen");
  options.output_fd = out->get();
  auto listener = os::spawn(options);
  ASSERT_TRUE(listener) << listener.error().text;
  struct EndListener {
    os::Child& child;
    ~EndListener() { (void)child.kill(), (void)child.wait(); }
  } end_listener{*listener};
  const std::string said = testing::wait_for_text(dir / "listener.log", "\n");
  ASSERT_TRUE(said.starts_with("listening ")) << said;
  const auto port = static_cast<std::uint16_t>(std::stoi(said.substr(10)));
  const std::string pid = std::to_string(listener->id());

  auto table = os::listening_tcp_table();
  ASSERT_TRUE(table) << table.error().text;
  EXPECT_NE(table->find("Active Connections"), std::string::npos) << *table;

  const auto app = testing::make_app(dir.path(), std::nullopt);
  if (under_wine()) {
    EXPECT_TRUE(listening_pids(*table, port).empty());
    kill_port_listeners(app, port);
    EXPECT_FALSE(os::entry_exists(logs_dir(app) / L"tray.log"));
    auto ended = os::kill_process_tree(pid);
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().text, "taskkill exited with 1");
    auto running = listener->try_wait();
    ASSERT_TRUE(running);
    EXPECT_FALSE(running->has_value());
  } else {
    EXPECT_EQ(listening_pids(*table, port), std::vector<std::string>{pid}) << *table;
    kill_port_listeners(app, port);
    EXPECT_NE(read(logs_dir(app) / L"tray.log").find("] killed stale pid " + pid + " on port "),
              std::string::npos);
    auto status = listener->wait();
    ASSERT_TRUE(status);
  }
  // The client never ends itself, and only process ids reach taskkill.
  EXPECT_FALSE(os::kill_process_tree(std::to_string(::GetCurrentProcessId())));
  EXPECT_FALSE(os::kill_process_tree("12a4"));
}

}  // namespace
}  // namespace velmora
