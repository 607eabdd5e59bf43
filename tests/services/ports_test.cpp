// Freeing the real service ports: a foreign listener on 9501 is ended together with its child.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "client.hpp"
#include "node_server.hpp"
#include "os/listeners.hpp"
#include "workspace/health.hpp"
#include "workspace/port_listeners.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::Client;
using testing::eventually;
using testing::NodeServer;

// Reads the system's listening TCP table and keeps the pids for the port. A failed read marks the
// current test as failed but returns an empty list, so the caller's comparison still runs.
std::vector<std::string> listeners_of(std::uint16_t port) {
  auto table = os::listening_tcp_table();
  EXPECT_TRUE(table) << table.error().text;
  return table ? listening_pids(*table, port) : std::vector<std::string>{};
}

// Listens on the port and keeps a child of its own running; prints the child's id.
constexpr const char* LISTENER_WITH_CHILD = R"(
  const http = require('http');
  const { spawn } = require('child_process');
  const child = spawn(process.execPath, ['-e', 'setInterval(() => {}, 1000)'], { stdio: 'ignore' });
  http.createServer((req, res) => res.end('ok'))
      .listen(Number(process.argv[1]), '127.0.0.1', () => console.log(child.pid));
)";

TEST(KillPortListeners, EndsAForeignListenerWithItsChild) {
  // Real port 9501 must be free beforehand. Otherwise the foreign listener could not bind it, and
  // the kill below would end an unrelated process.
  ASSERT_TRUE(listeners_of(9501).empty()) << "port 9501 is in use";
  Client client;
  NodeServer foreign(LISTENER_WITH_CHILD, {"9501"});
  // The script prints the child's pid only from the listen callback. A non-empty line therefore
  // also means the port is bound.
  const std::string child_pid = foreign.first_line();
  ASSERT_FALSE(child_pid.empty());
  const std::string pid = std::to_string(foreign.child().id());
  // The listener is the node process itself, not its child. The child holds no socket.
  ASSERT_EQ(listeners_of(9501), std::vector<std::string>{pid});

  kill_port_listeners(client.app(), 9501);

  // Exactly one tray line is written, naming the killed pid and the port.
  EXPECT_EQ(client.tray_lines(), std::vector<std::string>{"killed stale pid " + pid + " on port 9501"});
  auto status = foreign.child().wait();
  ASSERT_TRUE(status);
  // wait() must show that the listener was ended by SIGKILL and did not exit on its own.
  EXPECT_EQ(status->signal, SIGKILL);
  // The child never listened, yet it must end too. eventually retries because its end may lag
  // behind its parent's.
  EXPECT_TRUE(eventually([&] { return testing::process_ended(child_pid); }));
  EXPECT_TRUE(listeners_of(9501).empty());
}

TEST(KillPortListeners, FreePortLeavesNoTrace) {
  Client client;
  NodeServer other(LISTENER_WITH_CHILD, {"9502"});
  ASSERT_FALSE(other.first_line().empty());

  kill_port_listeners(client.app(), 9501);  // only 9502 is taken

  // Nothing is logged, and the process on 9502 is still its only listener.
  EXPECT_TRUE(client.tray_lines().empty());
  EXPECT_EQ(listeners_of(9502), std::vector<std::string>{std::to_string(other.child().id())});
}

TEST(ServicesHealthy, NeedsBothEndpoints) {
  // The server answers 200 only on the path given as its second argument and 404 on any other
  // path. It prints "up" once it listens.
  constexpr const char* HEALTH = R"(
    const http = require('http');
    const path = process.argv[2];
    http.createServer((req, res) => { res.writeHead(req.url === path ? 200 : 404); res.end(); })
        .listen(Number(process.argv[1]), '127.0.0.1', () => console.log('up'));
  )";
  Client client;
  EXPECT_FALSE(services_healthy(client.app()));
  NodeServer main(HEALTH, {"9501", "/api/health"});
  ASSERT_EQ(main.first_line(), "up");
  // With only the 9501 service up, the answer is still false. Both endpoints have to answer 200.
  EXPECT_FALSE(services_healthy(client.app()));
  NodeServer apps(HEALTH, {"9502", "/apps/health"});
  ASSERT_EQ(apps.first_line(), "up");
  EXPECT_TRUE(services_healthy(client.app()));
  // ping_services writes no tray line, even though both services answer.
  ping_services(client.app());  // answers ignored, nothing logged
  EXPECT_TRUE(client.tray_lines().empty());
  main.stop();
  // After the 9501 service stops, the result is false again, so each call checks the endpoints
  // anew.
  EXPECT_FALSE(services_healthy(client.app()));
}

}  // namespace
}  // namespace velmora
