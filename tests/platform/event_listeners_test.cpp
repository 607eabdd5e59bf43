/*
 * Tests EventListeners, which keeps handler ids for each window label and event name in the order
 * they were added. Adding an id again to the same window and event, or removing an id that is not
 * there, fails with a text naming the handler and event. forget_window drops all entries of one
 * window and leaves the others.
 */
#include "platform/event_listeners.hpp"

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

using Handlers = std::vector<std::uint64_t>;

TEST(EventListeners, PerWindowAndEventInOrder) {
  EventListeners listeners;
  ASSERT_TRUE(listeners.add("about", "ping", 7));
  ASSERT_TRUE(listeners.add("about", "ping", 3));
  ASSERT_TRUE(listeners.add("about", "pong", 7));
  ASSERT_TRUE(listeners.add("backups", "ping", 9));
  EXPECT_EQ(listeners.handlers("about", "ping"), (Handlers{7, 3}));
  EXPECT_EQ(listeners.handlers("backups", "ping"), (Handlers{9}));
  EXPECT_EQ(listeners.handlers("main", "ping"), Handlers{});

  // Duplicates are checked per window and event only: 7 is already on "pong" without error, but a
  // second 7 on "ping" is refused.
  const auto twice = listeners.add("about", "ping", 7);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().text, "handler 7 already listens to event ping");

  ASSERT_TRUE(listeners.remove("about", "ping", 7));
  EXPECT_EQ(listeners.handlers("about", "ping"), (Handlers{3}));
  EXPECT_EQ(listeners.handlers("about", "pong"), (Handlers{7}));
  const auto gone = listeners.remove("about", "ping", 7);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text, "no handler 7 listens to event ping");
  // Handler 3 listens only on "about", so removing it under "backups" fails.
  EXPECT_FALSE(listeners.remove("backups", "ping", 3));  // another window's handler

  listeners.forget_window("about");
  EXPECT_EQ(listeners.handlers("about", "pong"), Handlers{});
  EXPECT_EQ(listeners.handlers("backups", "ping"), (Handlers{9}));
}

}  // namespace
}  // namespace velmora::platform
