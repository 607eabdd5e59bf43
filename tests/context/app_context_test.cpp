/*
 * Checks that the assembled app context carries the compiled-in configuration, window icon, page
 * table, permission grant and page API scripts.
 */
#include <thread>

#include <gtest/gtest.h>

#include "context/app_context.hpp"
#include "context/config.hpp"

namespace velmora {
namespace {

TEST(AppContext, AssemblesEveryPartFromTheCompiledInConstants) {
  platform::AppContext context;
  // The context is built on a thread of its own, and that thread is joined before any check reads
  // the context.
  std::thread creator([&] { context = context_creation_thread(page_table_descriptor()); });
  creator.join();

  EXPECT_EQ(context.config.identifier, APP_IDENTIFIER);
  EXPECT_EQ(context.identity.version.patch, 150u);
  ASSERT_TRUE(context.default_window_icon.has_value());
  // The icon refers to the constant pixels; nothing is copied.
  EXPECT_EQ(context.default_window_icon->rgba.data(), DEFAULT_WINDOW_ICON.rgba.data());
  ASSERT_NE(context.pages, nullptr);
  // The twelve pages here are the same twelve paths that page_table_test lists.
  EXPECT_EQ(context.pages->paths().size(), 12u);
  EXPECT_TRUE(context.pages->lookup("/index.html").has_value());
  EXPECT_EQ(context.permissions.manifests.size(), 11u);
  EXPECT_EQ(context.permissions.grant.allowed.size(), 90u);

  // The global page API object, then the opener extension.
  ASSERT_EQ(context.page_api_scripts.size(), 2u);
  EXPECT_NE(context.page_api_scripts[0].find("__VELMORA__"), std::string_view::npos);
  EXPECT_NE(context.page_api_scripts[1].find("opener"), std::string_view::npos);
}

}  // namespace
}  // namespace velmora
