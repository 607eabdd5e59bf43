// The permission check for the framework's own command families and the URL opener: a page may run
// "plugin:<family>|<command>" only when the grant names the command, the calling window's label is
// among the grant's windows and, for own-pages-only grants, the calling page lies on the pages' own
// origin. Built once from the context's permission data; read-only afterwards.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/context.hpp"

namespace velmora::platform::gtk {

// Who made a call, as the engine reports it.
struct CallOrigin {
  std::string window_label;
  std::string page_url;
};

class PermissionAuthority {
 public:
  PermissionAuthority(const PermissionData& data, std::string asset_origin);

  // Nothing when `command` ("plugin:window|is_visible") may run for `origin`; otherwise the
  // refusal text "Command <command> not allowed by ACL".
  std::optional<std::string> check(std::string_view command, const CallOrigin& origin) const;

  // True when `url` matches one of the service-wide URL scope patterns of `service` ("opener").
  bool url_in_scope(std::string_view service, std::string_view url) const;

 private:
  std::map<std::string, CommandGrant, std::less<>> allowed_;
  std::map<std::string, std::vector<std::string>, std::less<>> url_scopes_;
  std::string asset_origin_;
};

// A URL scope pattern: "*" stands for any run of characters (also none); everything else matches
// itself exactly.
bool scope_pattern_matches(std::string_view pattern, std::string_view text);

}  // namespace velmora::platform::gtk
