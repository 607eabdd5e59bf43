#include "platform/gtk/framework_commands.hpp"

#include <fmt/format.h>

#include "platform/gtk/desktop_core.hpp"
#include "platform/gtk/url_opener.hpp"

#ifndef VELMORA_FRAMEWORK_VERSION
#define VELMORA_FRAMEWORK_VERSION "0.0.0"
#endif

namespace velmora::platform::gtk {
namespace {

Result<std::string> string_arg(const nlohmann::json& args, std::string_view command, const char* key) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_string()) {
    return fail(fmt::format("command {} needs the argument {} as a string", command, key));
  }
  return args[key].get<std::string>();
}

Result<nlohmann::json> open_url(DesktopCore& core, const nlohmann::json& args) {
  auto url = string_arg(args, "open_url", "url");
  if (!url) return std::unexpected(url.error());
  if (!core.permissions().url_in_scope("opener", *url)) {
    return fail(fmt::format("Not allowed to open url {}", *url));
  }
  if (auto opened = open_in_default_handler(*url); !opened) return std::unexpected(opened.error());
  return nlohmann::json(nullptr);
}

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

Result<nlohmann::json> run_framework_command(DesktopCore& core, std::string_view command,
                                             const nlohmann::json& args) {
  const AppContext& context = core.context();
  if (command == "opener|open_url") return open_url(core, args);
  if (command == "opener|reveal_item_in_dir") return reveal_item_in_dir(args);
  if (command == "app|version") return nlohmann::json(core.handle().version());
  if (command == "app|name") {
    return nlohmann::json(context.config.product_name.value_or(context.identity.name));
  }
  if (command == "app|shell_version") return nlohmann::json(VELMORA_FRAMEWORK_VERSION);
  if (command == "app|identifier") return nlohmann::json(context.config.identifier);
  // Not installed from a bundle format: there is no bundle type to report.
  if (command == "app|bundle_type") return nlohmann::json(nullptr);
  return fail(fmt::format("command plugin:{} is not supported on this platform", command));
}

}  // namespace velmora::platform::gtk
