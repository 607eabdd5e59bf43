/*
 * Tests the readers of framework command arguments. Each takes the command name and its JSON
 * arguments and returns either the read values or an error text that names the command and the
 * argument at fault. Optional arguments that are missing read as nullopt, and extra keys are
 * ignored. Reading is strict: wrong types, event names outside the allowed characters, handler ids
 * beyond 2^53 - 1 and paths containing NUL are all refused.
 */
#include "platform/framework_args.hpp"

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

using nlohmann::json;

// Maps a result to its error text, or to "<accepted>" on success, so that a wrongly accepted input
// shows up in the failure message.
template <class T>
std::string error_of(const Result<T>& result) {
  return result ? std::string("<accepted>") : result.error().text;
}

TEST(FrameworkArgs, TargetAndPoint) {
  // Null, an empty object and an object without "label" all read as no label; an array is refused
  // as not an object.
  EXPECT_EQ(read_target_args("title", nullptr)->label, std::nullopt);
  EXPECT_EQ(read_target_args("title", json::object())->label, std::nullopt);
  EXPECT_EQ(read_target_args("title", {{"label", "about"}, {"extra", 1}})->label, "about");
  EXPECT_EQ(error_of(read_target_args("title", {{"label", 3}})),
            "command title needs the argument label as a string");
  EXPECT_EQ(error_of(read_target_args("title", json::array())),
            "command title needs its arguments as an object");

  const auto point = read_point_args("monitor_from_point", {{"x", 10.5}, {"y", -3}});
  ASSERT_TRUE(point);
  EXPECT_EQ(point->x, 10.5);
  EXPECT_EQ(point->y, -3);
  EXPECT_EQ(error_of(read_point_args("monitor_from_point", {{"x", "1"}, {"y", 2}})),
            "command monitor_from_point needs the argument x as a number");
  // Null arguments do not get the object error here; they fail on the first required number, x.
  EXPECT_EQ(error_of(read_point_args("monitor_from_point", nullptr)),
            "command monitor_from_point needs the argument x as a number");
}

TEST(FrameworkArgs, ListenAndEmit) {
  // 2^53 - 1 is the largest accepted handler, even when it arrives as a double. 2^53, negatives,
  // fractions, strings and null all get the same error.
  const auto listen =
      read_listen_args("listen", {{"event", "a-b/c:d_e"}, {"handler", 9007199254740991.0}});
  ASSERT_TRUE(listen);
  EXPECT_EQ(listen->handler, 9007199254740991u);
  EXPECT_EQ(read_listen_args("listen", {{"event", "velmora://resize"}, {"handler", 1}})->event,
            "velmora://resize");

  const std::string whole =
      "command listen needs the argument handler as a whole number from 0 to 2^53 - 1";
  for (const json& handler :
       {json(-1), json(1.5), json(9007199254740992.0), json("1"), json(nullptr)}) {
    EXPECT_EQ(error_of(read_listen_args("listen", {{"event", "x"}, {"handler", handler}})), whole)
        << handler;
  }
  // Event names may hold letters, digits and "-", "/", ":" and "_". Empty names, spaces, dots and
  // non-ASCII letters are refused.
  for (const char* name : {"", "a b", "a.b", "ü"}) {
    EXPECT_FALSE(read_listen_args("listen", {{"event", name}, {"handler", 1}})) << name;
  }

  // The third argument true makes target required, as emit_to's missing-target error shows.
  // Without a payload, the payload reads as null.
  const auto emit = read_emit_args(
      "emit_to", {{"target", "about"}, {"event", "ping"}, {"payload", {1, 2}}}, true);
  ASSERT_TRUE(emit);
  EXPECT_EQ(emit->target, "about");
  EXPECT_EQ(emit->payload, json({1, 2}));
  EXPECT_EQ(read_emit_args("emit", {{"event", "ping"}}, false)->payload, nullptr);
  EXPECT_EQ(error_of(read_emit_args("emit_to", {{"event", "ping"}}, true)),
            "command emit_to needs the argument target as a string");
  EXPECT_EQ(error_of(read_emit_args("emit", {{"event", "velmora://focus"}}, false)),
            "command emit: the event name velmora://focus is reserved for the framework");
}

TEST(FrameworkArgs, Paths) {
  EXPECT_EQ(read_directory_args("resolve_directory", {{"directory", "home"}})->path, std::nullopt);
  EXPECT_EQ(read_directory_args("resolve_directory", {{"directory", "home"}, {"path", "a"}})->path,
            "a");
  EXPECT_EQ(error_of(read_directory_args("resolve_directory", {{"directory", 1}})),
            "command resolve_directory needs the argument directory as a string");
  EXPECT_EQ(*read_paths_arg("join", {{"paths", {"a", "b"}}}), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(error_of(read_paths_arg("join", {{"paths", {"a", 1}}})),
            "command join needs the argument paths as a list of strings");
  EXPECT_EQ(read_path_args("basename", {{"path", "/a.txt"}, {"ext", ".txt"}})->ext, ".txt");
  EXPECT_EQ(error_of(read_path_args("basename", {{"path", "/a"}, {"ext", 1}})),
            "command basename needs the argument ext as a string");
  // A NUL inside a path is refused by each path reader with the same text, whether it comes as
  // path, inside paths or beside directory.
  const std::string nul("a\0b", 3);
  const std::string refused = "command normalize: a path cannot hold a NUL character";
  EXPECT_EQ(error_of(read_path_args("normalize", {{"path", nul}})), refused);
  EXPECT_EQ(error_of(read_paths_arg("normalize", {{"paths", {nul}}})), refused);
  EXPECT_EQ(error_of(read_directory_args("normalize", {{"directory", "home"}, {"path", nul}})),
            refused);
}

}  // namespace
}  // namespace velmora::platform
