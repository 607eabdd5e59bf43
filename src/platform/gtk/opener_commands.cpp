// The opener family: addresses within the opener's URL scope go to the system's handler; files
// are shown in the file manager.
#include <fmt/format.h>

#include "platform/gtk/desktop_core.hpp"
#include "platform/gtk/framework_commands.hpp"
#include "platform/gtk/url_opener.hpp"

namespace velmora::platform::gtk {
namespace {

// Fails when the arguments are not an object, when `key` is absent, or when its value is not a
// string. The message names both the command and the key.
Result<std::string> string_arg(const nlohmann::json& args, std::string_view command, const char* key) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_string()) {
    return fail(fmt::format("command {} needs the argument {} as a string", command, key));
  }
  return args[key].get<std::string>();
}

Result<nlohmann::json> open_url(DesktopCore& core, const nlohmann::json& args) {
  auto url = string_arg(args, "open_url", "url");
  if (!url) return std::unexpected(url.error());
  // The opener's scope is checked first; an address outside it fails without being handed to the
  // system.
  if (!core.permissions().url_in_scope("opener", *url)) {
    return fail(fmt::format("Not allowed to open url {}", *url));
  }
  if (auto opened = open_in_default_handler(*url); !opened) return std::unexpected(opened.error());
  return nlohmann::json(nullptr);
}

// Every path is checked before any is shown, so a single non-string entry rejects the whole list.
Result<nlohmann::json> reveal_item_in_dir(const nlohmann::json& args) {
  if (!args.is_object() || !args.contains("paths") || !args["paths"].is_array()) {
    return fail("command reveal_item_in_dir needs the argument paths as a list of strings");
  }
  std::vector<std::string> paths;
  for (const auto& path : args["paths"]) {
    if (!path.is_string()) return fail("command reveal_item_in_dir needs the argument paths as a list of strings");
    paths.push_back(path.get<std::string>());
  }
  if (auto shown = reveal_in_file_manager(paths); !shown) return std::unexpected(shown.error());
  return nlohmann::json(nullptr);
}

}  // namespace

// Only these two names are handled; any other is reported as unsupported for the opener family.
Result<nlohmann::json> run_opener_command(const FrameworkCall& call) {
  if (call.name == "open_url") return open_url(call.core, call.args);
  if (call.name == "reveal_item_in_dir") return reveal_item_in_dir(call.args);
  return std::unexpected(unsupported_command(call, "opener"));
}

}  // namespace velmora::platform::gtk
