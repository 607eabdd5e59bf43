/*
 * Decides whether a page may run a framework command and whether a URL is within a service's
 * scope. The constructor copies the grants and keeps only the string "url" fields of each service
 * scope. `check` refuses anything that lacks the "plugin:" prefix, has no grant, comes from a
 * window not listed in the grant, or, for local-only grants, comes from a page on another origin
 * than the asset origin. `url_in_scope` accepts a URL when any pattern of the service matches it.
 */
#include "platform/gtk/permission_authority.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/url.hpp"

namespace velmora::platform::gtk {
namespace {

constexpr std::string_view PLUGIN_PREFIX = "plugin:";

// A URL on either side that fails to parse counts as off-origin, which leads to a refusal.
bool on_origin(std::string_view page_url, std::string_view asset_origin) {
  const auto page = parse_url(page_url);
  const auto own = parse_url(asset_origin);
  return page && own && same_origin(*page, *own);
}

}  // namespace

PermissionAuthority::PermissionAuthority(const PermissionData& data, std::string asset_origin)
    : asset_origin_(std::move(asset_origin)) {
  for (const auto& [key, grant] : data.grant.allowed) allowed_.emplace(key, grant);
  for (const auto& [service, scopes] : data.grant.service_scopes) {
    auto& patterns = url_scopes_[service];
    for (const auto& scope : scopes) {
      // Scope entries that are not objects with a string "url" are skipped without any error.
      if (scope.is_object() && scope.contains("url") && scope["url"].is_string()) {
        patterns.push_back(scope["url"].get<std::string>());
      }
    }
  }
}

std::optional<std::string> PermissionAuthority::check(std::string_view command,
                                                      const CallOrigin& origin) const {
  const std::string refusal = fmt::format("Command {} not allowed by ACL", command);
  if (!command.starts_with(PLUGIN_PREFIX)) return refusal;
  // Grants are keyed without the prefix: "plugin:window|is_visible" is looked up as
  // "window|is_visible".
  const auto grant = allowed_.find(command.substr(PLUGIN_PREFIX.size()));
  if (grant == allowed_.end()) return refusal;
  const auto& windows = grant->second.windows;
  if (std::find(windows.begin(), windows.end(), origin.window_label) == windows.end()) {
    return refusal;
  }
  // The origin is checked last, and only when the grant asks for it.
  if (grant->second.local_only && !on_origin(origin.page_url, asset_origin_)) return refusal;
  return std::nullopt;
}

bool PermissionAuthority::url_in_scope(std::string_view service, std::string_view url) const {
  const auto scopes = url_scopes_.find(service);
  // A service with no scopes matches no URL at all.
  if (scopes == url_scopes_.end()) return false;
  return std::any_of(scopes->second.begin(), scopes->second.end(),
                     [&](const std::string& pattern) { return scope_pattern_matches(pattern, url); });
}

bool scope_pattern_matches(std::string_view pattern, std::string_view text) {
  // Greedy matching with backtracking to the last star: linear in practice, no recursion.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  // Tracing "a*c" against "abbc": "a" matches, the star is recorded, "c" fails against each "b"
  // and the search resumes one character later each time, until "c" meets "c".
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace velmora::platform::gtk
