// Preparation and front-end build with the real template, real node, tsx and vite from the
// assembled bundle; the health request against a real local HTTP server.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "client.hpp"
#include "node_server.hpp"
#include "workspace/health.hpp"
#include "workspace/locale.hpp"
#include "workspace/prepare.hpp"
#include "workspace/provision.hpp"
#include "workspace/texts.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::Client;
using testing::ClientOptions;
using testing::read_file;
using testing::write_file;

// The bundle path comes from the compile-time macro VELMORA_TEST_BUNDLE. Node, tsx, vite, the
// template and the locale overrides are all read from beneath it, so every path expected in the
// tray lines below starts here.
const fs::path BUNDLE = VELMORA_TEST_BUNDLE;
const fs::path RESOURCES = BUNDLE / "resources";

// Each test builds its Client over the bundle itself. That makes the resources= part of the
// initialization line equal RESOURCES.
Client bundle_client() { return Client(ClientOptions{.resource_dir = BUNDLE, .with_loop = true}); }

// Whether `expected` appears in `lines` in this order (other lines may come between).
::testing::AssertionResult in_order(const std::vector<std::string>& lines,
                                    const std::vector<std::string>& expected) {
  // `at` only moves forward, because each expected line is searched for from just after the
  // previous match. Example: with lines {a, x, b}, the expected {a, b} passes. The expected {b, a}
  // fails, because the search for a starts after b.
  auto at = lines.begin();
  for (const auto& line : expected) {
    at = std::find(at, lines.end(), line);
    if (at == lines.end()) {
      // On failure the whole log is attached, one indented line per entry, so the message shows
      // what was actually written and not only the line that was missing.
      std::string all;
      for (const auto& l : lines) all += "\n  " + l;
      return ::testing::AssertionFailure() << "missing in order: " << line << "\nlog:" << all;
    }
    // Stepping past the match means a repeated expected line needs its own later occurrence. For
    // example, {a, a} needs two a lines.
    ++at;
  }
  return ::testing::AssertionSuccess();
}

// The built front end's script and style text.
std::string built_assets(const fs::path& workspace) {
  std::string text;
  // Every file in gui/dist/assets is concatenated, whatever its extension. directory_iterator
  // gives no fixed order, but callers only search the combined text, so the order does not matter.
  // A missing assets directory makes the iterator throw.
  for (const auto& entry : fs::directory_iterator(workspace / "gui" / "dist" / "assets")) {
    text += read_file(entry.path());
  }
  return text;
}

// True when any script the client recorded for the main window contains the message as a
// substring. The tests use it to see which shell status text was sent.
bool shown(Client& client, std::string_view message) {
  const auto scripts = client.main_window_scripts();
  return std::any_of(scripts.begin(), scripts.end(), [&](const std::string& script) {
    return script.find(message) != std::string::npos;
  });
}

TEST(PrepareAndBuild, FirstStartBuildsTheFrontEndForTheProcessLocale) {
  Client client = bundle_client();
  // On success prepare_and_build yields the workspace path. On failure it yields an error whose
  // text is compared below.
  auto prepared = prepare_and_build(client.app());
  // ASSERT ends the test here, so the later lines never dereference an error result.
  ASSERT_TRUE(prepared) << prepared.error().text;
  const fs::path ws = client.workspace();
  EXPECT_EQ(*prepared, ws);
  EXPECT_TRUE(fs::is_regular_file(ws / "gui" / "dist" / "index.html"));

  const fs::path node = RESOURCES / "vendor" / "node" / "node";
  const fs::path tsx = ws / "node_modules" / "tsx" / "dist" / "cli.mjs";
  // The whole first start must appear in this order: initialization, workspace, locale overrides,
  // start.ts through tsx, then the vite build. Other tray lines may come between these.
  EXPECT_TRUE(in_order(
      client.tray_lines(),
      {"service initialization started (logs=" + client.logs().string() + ", data=" +
           client.data_dir().string() + ", resources=" + RESOURCES.string() + ")",
       "workspace ready: " + ws.string(), "applying locale overrides: en",
       "overrides applied from " + (RESOURCES / "overrides" / "en").string(),
       "running navo start.ts in " + ws.string() + " (node=" + node.string() +
           ", tsx=" + tsx.string() + ", log=" + (client.logs() / "navo-start.log").string() + ")",
       "navo start.ts completed",
       "running vite build in " + ws.string() + " (node=" + node.string() +
           ", log=" + (client.logs() / "vite-build.log").string() + ")",
       "vite build completed"}));

  // No settings file yet: the process locale is stored and reaches overrides and start script.
  EXPECT_EQ(read_settings_locale(locale_settings_path(ws)), "en");
  // The English override text reaching the built assets shows that the overrides were copied
  // before vite ran.
  EXPECT_NE(built_assets(ws).find("Velmora English"), std::string::npos);
  EXPECT_NE(read_file(client.logs() / "navo-start.log").find("front end prepared for en"),
            std::string::npos);
  EXPECT_NE(read_file(client.logs() / "vite-build.log").find("index.html"), std::string::npos);
  // The status text is English because the process locale is en.
  EXPECT_TRUE(shown(client, SHELL_TEXTS_EN.building_frontend));
}

TEST(PrepareAndBuild, StoredLocaleChoosesOverridesAndScriptWhileStatusFollowsTheProcess) {
  Client client = bundle_client();
  // The workspace is created first so that the settings file exists before preparation. The stored
  // zh must then win over the process locale for the overrides and the generated files.
  ASSERT_TRUE(ensure_workspace(client.app()));
  ASSERT_TRUE(write_locale_settings(client.workspace(), "zh"));

  auto prepared = prepare_and_build(client.app());
  ASSERT_TRUE(prepared) << prepared.error().text;
  EXPECT_TRUE(in_order(client.tray_lines(),
                       {"applying locale overrides: zh",
                        "overrides applied from " + (RESOURCES / "overrides" / "zh").string()}));
  // The zh override text reaching the build, and zh in the generated locale.json, both come from
  // the stored setting and not from the process locale.
  EXPECT_NE(built_assets(client.workspace()).find("Velmora 中文版"), std::string::npos);
  EXPECT_NE(read_file(client.workspace() / "gui" / "src" / "generated" / "locale.json")
                .find("\"locale\": \"zh\""),
            std::string::npos);
  EXPECT_TRUE(shown(client, SHELL_TEXTS_EN.building_frontend));  // LOCALE is unset: English
}

TEST(PrepareAndBuild, FailingStartScriptStopsBeforeTheBuild) {
  Client client = bundle_client();
  ASSERT_TRUE(ensure_workspace(client.app()));
  // The replacement start script writes to both streams and exits with 3. The non-zero exit must
  // make the step fail.
  write_file(client.workspace() / "scripts" / "start.ts",
             "console.log('start running');\nconsole.error('start exploded');\nprocess.exit(3);\n");

  auto prepared = prepare_and_build(client.app());
  ASSERT_FALSE(prepared);
  // The error names the step and the word failed. It does not carry the exit code or the script
  // output, which go only to the log checked next.
  EXPECT_EQ(prepared.error().text, "navo start.ts failed");
  const std::string output = read_file(client.logs() / "navo-start.log");
  EXPECT_NE(output.find("start running"), std::string::npos);
  EXPECT_NE(output.find("start exploded"), std::string::npos);
  const auto lines = client.tray_lines();
  // Neither a "running vite build" tray line nor a vite log exists. The build step is never
  // started after a failed start script.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("running vite build"); }),
            0);
  EXPECT_FALSE(fs::exists(client.logs() / "vite-build.log"));
}

TEST(PrepareAndBuild, MissingNodeModulesFailsBeforeAnyStep) {
  Client client = bundle_client();
  ASSERT_TRUE(ensure_workspace(client.app()));
  fs::remove_all(client.workspace() / "node_modules");
  // Removing tray.log first leaves tray_lines with only the lines written by the call below.
  fs::remove(client.logs() / "tray.log");

  auto prepared = prepare_and_build(client.app());
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error().text,
            "workspace node_modules missing (" + (client.workspace() / "node_modules").string() +
                ")");
  const auto lines = client.tray_lines();
  // Only the two setup lines appear. The node_modules check fails after "workspace ready" and
  // before the locale overrides or any node step.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("service initialization started (logs="));
  EXPECT_EQ(lines[1], "workspace ready: " + client.workspace().string());
  EXPECT_FALSE(fs::exists(client.logs() / "navo-start.log"));
}

TEST(PrepareAndBuild, FirstMissingEntryInTableOrderIsReported) {
  Client client = bundle_client();
  ASSERT_TRUE(ensure_workspace(client.app()));
  // Both entries are removed, but the error names scripts/start.ts. So start.ts is checked before
  // server/main/index.ts, and the check stops at the first absent entry.
  fs::remove(client.workspace() / "server" / "main" / "index.ts");
  fs::remove(client.workspace() / "scripts" / "start.ts");

  auto prepared = prepare_and_build(client.app());
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error().text, "workspace start script missing: scripts/start.ts (" +
                                       (client.workspace() / "scripts" / "start.ts").string() +
                                       ")");
}

TEST(PrepareAndBuild, BuildWithoutEntryPageFails) {
  Client client = bundle_client();
  ASSERT_TRUE(ensure_workspace(client.app()));
  // With outDir redirected, vite can still succeed, but gui/dist/index.html is never written. The
  // check that runs after the build must report it.
  write_file(client.workspace() / "gui" / "vite.config.ts",
             "export default { build: { outDir: 'elsewhere' } };\n");

  auto prepared = prepare_and_build(client.app());
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error().text,
            "workspace gui dist missing: gui/dist/index.html (" +
                (client.workspace() / "gui" / "dist" / "index.html").string() + ")");
}

TEST(RunNodeStep, BothStreamsAppendToOneLogAndMissingScriptsAreErrors) {
  Client client = bundle_client();
  const fs::path dir = client.root() / "steps";
  write_file(dir / "both.mjs", "console.log('to stdout'); console.error('to stderr');\n");
  // The log is pre-filled to show that the step appends to an existing file instead of truncating
  // it.
  write_file(client.logs() / "step.log", "earlier output\n");

  ASSERT_TRUE(run_node_step(client.app(), dir, "both streams", "step.log", dir / "both.mjs", {},
                            false));
  // stdout and stderr end up in the one file, in the order printed, after the earlier content.
  EXPECT_EQ(read_file(client.logs() / "step.log"), "earlier output\nto stdout\nto stderr\n");
  EXPECT_EQ(client.tray_lines().back(), "both streams completed");

  // The script path does not exist. The error becomes "<label> missing: <path>", using the label
  // passed in.
  auto missing = run_node_step(client.app(), dir, "vite build", "vite-build.log",
                               dir / "vite.js", {}, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "vite build missing: " + (dir / "vite.js").string());
  EXPECT_TRUE(fs::exists(client.logs() / "vite-build.log"));  // opened before the test

  // The last argument set to true runs the script through tsx. The tsx CLI is looked for under the
  // given directory's node_modules. It is absent there, so that error comes first even though
  // both.mjs exists.
  auto no_tsx = run_node_step(client.app(), dir, "navo start.ts", "navo-start.log",
                              dir / "both.mjs", {"en", "--force"}, true);
  ASSERT_FALSE(no_tsx);
  EXPECT_EQ(no_tsx.error().text,
            "tsx CLI missing: " + (dir / "node_modules" / "tsx" / "dist" / "cli.mjs").string());
}

TEST(HealthRequest, TwoHundredsAreReadyAndProxiesNeverApplyToLoopback) {
  // The server replies with the status taken from the request path, for example /302 gives 302
  // with Location /200. It listens on a port chosen by the OS and prints that port as its first
  // line.
  testing::NodeServer server(R"(
    const http = require('http');
    const server = http.createServer((req, res) => {
      const status = Number(req.url.slice(1));
      res.writeHead(status, status >= 300 && status < 400 ? {location: '/200'} : {});
      res.end('body that is never read');
    });
    server.listen(0, '127.0.0.1', () => console.log(server.address().port));
  )");
  // first_line waits up to 10 s for the printed port. On a time-out it is empty, and every request
  // below would fail.
  const std::string base = "http://127.0.0.1:" + server.first_line() + "/";
  // Any 2xx status counts as ready, including 204 with no body and the edge value 299.
  for (int status : {200, 204, 299}) EXPECT_TRUE(health_ok(base + std::to_string(status))) << status;
  // 302 is refused even though its Location leads to /200. health_ok therefore judges the first
  // answer itself and does not arrive at 200 through the redirect.
  for (int status : {300, 302, 404, 503}) {
    EXPECT_FALSE(health_ok(base + std::to_string(status))) << status;
  }

  // A proxy configured in the environment (here one that does not exist) is not used.
  ::setenv("http_proxy", "http://127.0.0.1:9", 1);
  ::setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
  ::setenv("no_proxy", "example.invalid", 1);
  // The result is stored and the variables are removed before it is checked. The process
  // environment is thus restored whatever health_ok returned.
  const bool through_env_proxy = health_ok(base + "200");
  ::unsetenv("http_proxy");
  ::unsetenv("HTTP_PROXY");
  ::unsetenv("no_proxy");
  EXPECT_TRUE(through_env_proxy);

  server.stop();
  // After stop() the port no longer accepts connections, and a request that cannot connect counts
  // as not healthy.
  EXPECT_FALSE(health_ok(base + "200"));  // refused connection
}

}  // namespace
}  // namespace velmora
