/*
 * Checks the permission data returned by make_permission_data. That data has eleven manifests
 * keyed by family, each with a permission table keyed by identifier and a set named "default". It
 * also has a grant that maps "family|command" keys to window labels and a local-only flag, and
 * per-service URL scopes. Each test gets a fresh copy of the data through the fixture, and
 * manifests are fetched with at(), so a missing family fails the test instead of reading an empty
 * entry. Some checks compare the tables against each other, e.g. the grant's opener scope must
 * equal the scope of the opener's "allow-default-urls" permission.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "context/permissions.hpp"

namespace velmora {
namespace {

class PermissionDataTest : public ::testing::Test {
 protected:
  // Set by the member initializer, so every TEST_F starts from its own freshly built copy.
  platform::PermissionData data = make_permission_data();

  const platform::PermissionManifest& manifest(const std::string& family) {
    // at() throws std::out_of_range for an unknown family, which gtest reports as a failure of the
    // running test.
    return data.manifests.at(family);
  }
};

TEST_F(PermissionDataTest, ElevenManifestsWith325Permissions) {
  // Each row gives a family's own permission count and its default-set size; the permission counts
  // sum to 28+8+10+44+16+2+22+36+152+7 = 325. "core" has no permissions of its own but nine
  // default members.
  const struct {
    const char* family;
    std::size_t permissions;
    std::size_t defaults;
  } cases[] = {
      {"core", 0, 9},          {"core:app", 28, 7},    {"core:event", 8, 4},
      {"core:image", 10, 5},   {"core:menu", 44, 22},  {"core:path", 16, 8},
      {"core:resources", 2, 1}, {"core:tray", 22, 11}, {"core:webview", 36, 4},
      {"core:window", 152, 26}, {"opener", 7, 3},
  };
  // The size check plus the eleven successful lookups below pin the exact set of families: eleven
  // distinct names found among eleven entries leaves no room for another.
  ASSERT_EQ(data.manifests.size(), 11u);
  std::size_t total = 0;
  for (const auto& c : cases) {
    const platform::PermissionManifest& m = manifest(c.family);
    EXPECT_EQ(m.family, c.family);
    EXPECT_EQ(m.permissions.size(), c.permissions) << c.family;
    EXPECT_EQ(m.default_set.identifier, "default") << c.family;
    EXPECT_EQ(m.default_set.members.size(), c.defaults) << c.family;
    total += m.permissions.size();
  }
  EXPECT_EQ(total, 325u);
}

// An identifier is "allow-" or "deny-" followed by the command with underscores turned into
// hyphens. The allow form lists the command under allowed, the deny form under denied.
TEST_F(PermissionDataTest, IdentifiersFollowTheAllowDenyRule) {
  const platform::PermissionManifest& menu = manifest("core:menu");
  const platform::Permission& allow = menu.permissions.at("allow-set-as-help-menu-for-nsapp");
  EXPECT_EQ(allow.identifier, "allow-set-as-help-menu-for-nsapp");
  EXPECT_EQ(allow.allowed, std::vector<std::string>{"set_as_help_menu_for_nsapp"});
  EXPECT_TRUE(allow.denied.empty());
  const platform::Permission& deny = menu.permissions.at("deny-set-as-help-menu-for-nsapp");
  EXPECT_TRUE(deny.allowed.empty());
  EXPECT_EQ(deny.denied, std::vector<std::string>{"set_as_help_menu_for_nsapp"});
  EXPECT_EQ(permission_identifier("deny", "open_path"), "deny-open-path");
  // Across every manifest, the map key must equal the permission's own identifier and contain no
  // underscore. Only a permission named "allow-default-urls" may carry a scope_allow.
  for (const auto& [family, m] : data.manifests) {
    for (const auto& [id, permission] : m.permissions) {
      EXPECT_EQ(id, permission.identifier);
      EXPECT_EQ(id.find('_'), std::string::npos) << id;
      EXPECT_EQ(permission.scope_allow.has_value(), id == "allow-default-urls") << id;
    }
  }
}

// Members are compared as vectors, so the declared order matters, not just the contents. "core"
// names other families' defaults as "family:default".
TEST_F(PermissionDataTest, DefaultSetsInTheirOrder) {
  EXPECT_EQ(manifest("core").default_set.members,
            (std::vector<std::string>{"core:path:default", "core:event:default",
                                      "core:window:default", "core:webview:default",
                                      "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default",
                                      "core:tray:default"}));
  EXPECT_EQ(manifest("opener").default_set.members,
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir",
                                      "allow-default-urls"}));
  EXPECT_EQ(manifest("core:app").default_set.members,
            (std::vector<std::string>{"allow-version", "allow-name", "allow-shell-version",
                                      "allow-identifier", "allow-bundle-type",
                                      "allow-register-listener", "allow-remove-listener"}));
  // Each scope entry is a JSON object holding one "url" pattern.
  const std::vector<nlohmann::json> urls{
      {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
  EXPECT_EQ(manifest("opener").permissions.at("allow-default-urls").scope_allow, urls);
}

// The grant vector is compared in this exact order for all 90 entries. Grant keys use the bare
// family ("window|..."), never the "core:" manifest prefix.
TEST_F(PermissionDataTest, GrantAllowsNinetyCommandsToTheThreeWindowsOwnPagesOnly) {
  ASSERT_EQ(data.grant.allowed.size(), 90u);
  for (const auto& [key, grant] : data.grant.allowed) {
    EXPECT_EQ(grant.windows, (std::vector<std::string>{"about", "backups", "main"})) << key;
    EXPECT_TRUE(grant.local_only) << key;
    EXPECT_FALSE(key.starts_with("core:")) << key;
  }
  // value() throws if the opener permission has no scope, which also fails the test.
  ASSERT_EQ(data.grant.service_scopes.size(), 1u);
  EXPECT_EQ(data.grant.service_scopes.at("opener"),
            manifest("opener").permissions.at("allow-default-urls").scope_allow.value());
}

// Queries and a few internal toggles are granted, while state-changing commands are refused.
// contains() is an exact key lookup, so "core:"-prefixed, upper-case, hyphenated, family-less and
// empty-command forms are all absent.
TEST_F(PermissionDataTest, GrantsQueriesAndRefusesChanges) {
  for (const char* granted :
       {"window|is_visible", "window|title", "window|internal_toggle_maximize",
        "opener|reveal_item_in_dir", "opener|open_url", "app|version", "app|shell_version",
        "path|join", "event|emit_to", "image|rgba", "menu|set_as_help_menu_for_nsapp",
        "resources|close", "tray|set_show_menu_on_left_click", "webview|internal_toggle_devtools"}) {
    EXPECT_TRUE(data.grant.allowed.contains(granted)) << granted;
  }
  for (const char* refused :
       {"opener|open_path", "window|hide", "window|close", "window|set_title", "window|show",
        "window|unminimize", "app|app_hide", "app|app_show", "app|default_window_icon",
        "app|remove_data_store", "webview|create_webview_window", "webview|print",
        "core:window|is_visible", "window|IS_VISIBLE", "window|is-visible", "is_visible",
        "window|", "opener|default-urls"}) {
    EXPECT_FALSE(data.grant.allowed.contains(refused)) << refused;
  }
}

}  // namespace
}  // namespace velmora
