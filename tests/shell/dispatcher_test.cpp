// The command dispatcher on the wire: name matching, the origin test, argument reading and the
// JSON forms of answers, with the real command bodies and the system's git.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lib/dispatcher.hpp"
#include "shell_sandbox.hpp"
#include "workspace/locale.hpp"
#include "workspace/texts.hpp"

namespace velmora::testing {
namespace {

using nlohmann::json;
using platform::headless::InvokeAnswer;

constexpr const char* BACKUPS_PAGE_URL = "velmora://localhost/backups.html?locale=en";

class Dispatcher : public ::testing::Test {
 protected:
  // Locale state is reset before each test, so a language set by an earlier test does not change
  // the texts compared here.
  void SetUp() override { reset_locale_for_testing(); }

  InvokeAnswer call(const std::string& command, std::variant<json, std::vector<std::uint8_t>> args,
                    const std::string& caller = BACKUPS_PAGE_URL) {
    // The answer records whether the dispatcher handled the call, the resolved or rejected value,
    // and how many answers were sent.
    return application.core().invoke(command, std::move(args), caller);
  }
  // Counts sandbox log lines containing "running git". The tests use it to prove that a command
  // body never reached git.
  std::size_t git_runs() const { return sandbox.count_log("running git"); }

  ShellSandbox sandbox;
  // This member is initialised after sandbox because members are built in declaration order.
  // Declaring it first would call build() on a sandbox not yet constructed.
  platform::headless::HeadlessApplication& application = sandbox.build();
};

TEST(MatchCommand, TakesOnlyTheFourExactNames) {
  for (std::string_view name : {"list_snapshots_command", "create_snapshot_command",
                                "reset_local_data_command", "rollback_snapshot_command"}) {
    // A match returns the same name. Any change in case, padding or length, including a prefix or
    // an extra character, gives nullopt.
    EXPECT_EQ(match_command(name), name);
  }
  for (std::string_view name :
       {"", "list_snapshots", "List_snapshots_command", "list_snapshots_command ",
        " list_snapshots_command", "CREATE_SNAPSHOT_COMMAND", "reset_local_data_commanx",
        "rollback_snapshot_commandx", "list_snapshots_commandxxx", "create_snapshot_comman",
        "plugin:opener|open_url"}) {
    EXPECT_EQ(match_command(name), std::nullopt) << name;
  }
}

TEST_F(Dispatcher, OtherNamesFallThroughUnanswered) {
  for (const char* name : {"List_snapshots_command", "list_snapshots_command ", "list_snapshots",
                           "reset_local_data", "Rollback_snapshot_command", "unknown"}) {
    // Names that are not matched come back unhandled, rejected with "command <name> not found". No
    // body runs and nothing is logged.
    auto answer = call(name, json::object());
    EXPECT_FALSE(answer.handled) << name;
    EXPECT_EQ(answer.rejected, "command " + std::string(name) + " not found") << name;
  }
  EXPECT_TRUE(sandbox.log().empty());
}

TEST_F(Dispatcher, CallsFromAnyOtherOriginAreRefusedBeforeAnythingRuns) {
  std::filesystem::create_directories(sandbox.workspace());
  std::ofstream(sandbox.workspace() / "keep.txt") << "user data";
  const json args = {{"note", "n"}, {"hash", "abcdef1"}, {"confirmation", "ROLLBACK"}};
  for (const char* caller : {"http://127.0.0.1:9501/", "http://127.0.0.1:9501/index.html",
                             "http://localhost/backups.html", "https://localhost/backups.html",
                             "velmora://localhost.evil/backups.html", "velmora://127.0.0.1/",
                             "about:blank", ""}) {
    for (const char* command : {"list_snapshots_command", "create_snapshot_command",
                                "reset_local_data_command", "rollback_snapshot_command"}) {
      auto answer = call(command, args, caller);
      // A refused call is still handled, answered exactly once, and the rejection names the
      // command.
      EXPECT_TRUE(answer.handled) << caller << " " << command;
      ASSERT_TRUE(answer.rejected) << caller << " " << command;
      EXPECT_NE(answer.rejected->find(command), std::string::npos) << *answer.rejected;
      EXPECT_EQ(answer.answers, 1);
    }
  }
  // The rollback arguments are complete and valid, so only the origin test kept the commands from
  // running. The workspace is untouched, no .git is created and no window is built.
  EXPECT_TRUE(sandbox.log().empty());  // no git, no stop, no port clean-up, no reset
  EXPECT_TRUE(std::filesystem::exists(sandbox.workspace() / "keep.txt"));
  EXPECT_FALSE(std::filesystem::exists(sandbox.workspace() / ".git"));
  EXPECT_TRUE(application.core().built_windows().empty());
}

TEST_F(Dispatcher, ListAndCreateAnswerInTheirJsonForms) {
  auto empty = call("list_snapshots_command", json::object());
  ASSERT_TRUE(empty.resolved) << empty.rejected.value_or("");
  // An empty workspace lists as an empty JSON array, not null.
  EXPECT_EQ(*empty.resolved, json::array());

  // The note may be absent, null or a string; all three reach the body.
  std::ofstream(sandbox.workspace() / "one.txt") << "1";
  // The note is trimmed: "  first note  " is listed below with the summary "first note". The
  // unknown key "other" is ignored.
  auto named = call("create_snapshot_command", json{{"note", "  first note  "}, {"other", 1}});
  ASSERT_TRUE(named.resolved) << named.rejected.value_or("");
  ASSERT_TRUE(named.resolved->is_string());
  EXPECT_TRUE(named.resolved->get<std::string>().starts_with(SHELL_TEXTS_EN.backup_created));
  EXPECT_NE(named.resolved->get<std::string>().find("first note"), std::string::npos);
  // With the note absent or null, and no change since the first snapshot, the answer is the
  // no_changes text.
  for (const json& args : {json::object(), json{{"note", nullptr}}}) {
    auto answer = call("create_snapshot_command", args);
    ASSERT_TRUE(answer.resolved) << answer.rejected.value_or("");
    EXPECT_EQ(*answer.resolved, json(SHELL_TEXTS_EN.no_changes));
  }

  // Listing takes no arguments, so raw bytes are accepted and ignored.
  auto listed = call("list_snapshots_command", std::vector<std::uint8_t>{1, 2, 3});  // ignored
  ASSERT_TRUE(listed.resolved) << listed.rejected.value_or("");
  ASSERT_EQ(listed.resolved->size(), 1u);
  const json& entry = listed.resolved->at(0);
  EXPECT_EQ(entry.at("summary"), "first note");
  // Each entry serialises with "hash" as its first key, so the dump starts exactly with this
  // prefix.
  EXPECT_TRUE(listed.resolved->dump().starts_with(R"([{"hash":")"));
  EXPECT_EQ(listed.answers, 1);
}

TEST_F(Dispatcher, UnreadableArgumentsAreRefusedWithoutRunningTheBody) {
  struct Case {
    const char* name;
    const char* command;
    std::variant<json, std::vector<std::uint8_t>> args;
    std::vector<std::string> mentions;  // what the refusal names
  };
  // Each case names words that the refusal must contain: the command, the argument key, and where
  // given, the kind of problem.
  const Case cases[] = {
      {"note as a number", "create_snapshot_command", json{{"note", 42}},
       {"create_snapshot_command", "note", "expected a string"}},
      {"note as an object", "create_snapshot_command", json{{"note", json::object()}},
       {"create_snapshot_command", "note"}},
      {"create with raw bytes", "create_snapshot_command", std::vector<std::uint8_t>{'x'},
       {"create_snapshot_command", "note"}},
      {"rollback without confirmation", "rollback_snapshot_command", json{{"hash", "abcdef1"}},
       {"rollback_snapshot_command", "missing required key confirmation"}},
      {"rollback without anything", "rollback_snapshot_command", json::object(),
       {"rollback_snapshot_command", "missing required key hash"}},
      {"rollback with a null hash", "rollback_snapshot_command",
       json{{"hash", nullptr}, {"confirmation", "ROLLBACK"}},
       {"rollback_snapshot_command", "hash", "null"}},
      {"rollback with a numeric confirmation", "rollback_snapshot_command",
       json{{"hash", "abcdef1"}, {"confirmation", 1}},
       {"rollback_snapshot_command", "confirmation", "expected a string"}},
      {"rollback with raw bytes", "rollback_snapshot_command", std::vector<std::uint8_t>{},
       {"rollback_snapshot_command", "hash"}},
  };
  for (const auto& c : cases) {
    auto answer = call(c.command, c.args);
    EXPECT_TRUE(answer.handled) << c.name;
    ASSERT_TRUE(answer.rejected) << c.name;
    for (const auto& word : c.mentions) {
      EXPECT_NE(answer.rejected->find(word), std::string::npos) << c.name << ": " << *answer.rejected;
    }
    EXPECT_EQ(answer.answers, 1) << c.name;
  }
  // Every refusal came before the body ran: git was never called and the workspace was never
  // created.
  EXPECT_EQ(git_runs(), 0u);
  EXPECT_FALSE(std::filesystem::exists(sandbox.workspace()));
}

TEST_F(Dispatcher, BodyErrorsReachThePageAsPlainText) {
  auto answer = call("rollback_snapshot_command",
                     json{{"hash", "abcdef1"}, {"confirmation", "rollback"}});
  EXPECT_TRUE(answer.handled);
  EXPECT_EQ(answer.rejected, std::string(SHELL_TEXTS_EN.rollback_confirm));
  EXPECT_EQ(git_runs(), 0u);
}

}  // namespace
}  // namespace velmora::testing
