#include <gtest/gtest.h>

#include "platform/gtk/permission_authority.hpp"

using velmora::platform::gtk::CallOrigin;
using velmora::platform::gtk::PermissionAuthority;
using velmora::platform::gtk::scope_pattern_matches;

namespace {

// Two commands are granted to three windows with local_only set. The opener scope holds the same
// four URL patterns as the program's own data.
PermissionAuthority authority() {
  velmora::platform::PermissionData data;
  data.grant.allowed["opener|open_url"] = {{"main", "about", "backups"}, true};
  data.grant.allowed["app|version"] = {{"main", "about", "backups"}, true};
  data.grant.service_scopes["opener"] = {{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}},
                                         {{"url", "https://*"}}};
  return PermissionAuthority(data, "velmora://localhost");
}

TEST(PermissionAuthority, AdmitsOnlyGrantedCommandsFromGrantedWindowsOnOwnPages) {
  const auto check = authority();
  struct Case {
    const char* command;
    const char* label;
    const char* url;
    bool allowed;
  };
  // Each refused case changes one thing from an admitted call. The origin must match in scheme,
  // host and port, while the path and query string don't matter.
  const Case cases[] = {
      {"plugin:app|version", "main", "velmora://localhost/index.html?locale=en", true},
      {"plugin:opener|open_url", "about", "velmora://localhost/about.html", true},
      {"plugin:app|version", "other", "velmora://localhost/index.html", false},        // window not granted
      {"plugin:app|version", "Main", "velmora://localhost/index.html", false},         // labels match exactly
      {"plugin:app|version", "main", "http://127.0.0.1:9501/", false},                 // another origin
      {"plugin:app|version", "main", "velmora://localhost:8080/index.html", false},    // another port
      {"plugin:app|version", "main", "velmora://evil/index.html", false},              // another host
      {"plugin:app|version", "main", "", false},                                       // no address
      {"plugin:window|hide", "main", "velmora://localhost/index.html", false},         // not granted
      {"plugin:opener|open_path", "main", "velmora://localhost/index.html", false},
      {"app|version", "main", "velmora://localhost/index.html", false},                // no prefix
  };
  for (const auto& c : cases) {
    const auto refusal = check.check(c.command, CallOrigin{c.label, c.url});
    // An empty optional means the call was admitted.
    EXPECT_EQ(!refusal.has_value(), c.allowed) << c.command << " " << c.label << " " << c.url;
    if (refusal) {
      // The refusal text quotes the command exactly as given, "plugin:" prefix included.
      EXPECT_EQ(*refusal, std::string("Command ") + c.command + " not allowed by ACL");
    }
  }
}

TEST(PermissionAuthority, OpenerScope) {
  const auto check = authority();
  EXPECT_TRUE(check.url_in_scope("opener", "https://example.com/a?b=c"));
  EXPECT_TRUE(check.url_in_scope("opener", "mailto:someone@example.com"));
  EXPECT_TRUE(check.url_in_scope("opener", "tel:+123"));
  // Neither file: nor javascript: matches any of the four patterns, and "word" has no scheme at
  // all.
  EXPECT_FALSE(check.url_in_scope("opener", "file:///etc/passwd"));
  EXPECT_FALSE(check.url_in_scope("opener", "javascript:alert(1)"));
  EXPECT_FALSE(check.url_in_scope("opener", "word"));
  // A service with no scope entry puts no URL in scope.
  EXPECT_FALSE(check.url_in_scope("other", "https://example.com"));
}

// "*" matches any run of characters, including an empty one. For "a*c" against "abcbc", the star
// must take "bcb" so the final "c" lines up, so the matcher can't settle on the first "c". "abcb"
// ends in "b" and fails.
TEST(ScopePattern, StarMatchesAnyRun) {
  EXPECT_TRUE(scope_pattern_matches("https://*", "https://"));
  EXPECT_TRUE(scope_pattern_matches("*", ""));
  EXPECT_TRUE(scope_pattern_matches("a*b*c", "axxbyyc"));
  EXPECT_TRUE(scope_pattern_matches("a*c", "abcbc"));
  EXPECT_FALSE(scope_pattern_matches("a*c", "abcb"));
  EXPECT_FALSE(scope_pattern_matches("https://*", "http://x"));
  EXPECT_FALSE(scope_pattern_matches("https://?", "https://x"));  // "?" is no wildcard
}

}  // namespace
