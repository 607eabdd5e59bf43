// The framework's own page commands ("plugin:<family>|<name>"), carried out after the permission
// check. Each family lives in a unit of its own; this one routes a call to its family.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"

namespace velmora::platform::gtk {

class DesktopCore;
class DesktopWindow;

// One framework command call as a family handler sees it.
struct FrameworkCall {
  DesktopCore& core;
  std::string window_label;  // the window whose page made the call
  std::string_view name;     // the command within its family
  const nlohmann::json& args;
};

// `command` is "<family>|<name>" as the page named it after "plugin:".
Result<nlohmann::json> run_framework_command(DesktopCore& core, const std::string& window_label,
                                             std::string_view command, const nlohmann::json& args);

// The families. Each answers a command of its own family or fails with the "not supported" text.
Result<nlohmann::json> run_app_command(const FrameworkCall& call);
Result<nlohmann::json> run_opener_command(const FrameworkCall& call);
Result<nlohmann::json> run_window_command(const FrameworkCall& call);
Result<nlohmann::json> run_webview_command(const FrameworkCall& call);
Result<nlohmann::json> run_event_command(const FrameworkCall& call);
Result<nlohmann::json> run_path_command(const FrameworkCall& call);
Result<nlohmann::json> run_image_command(const FrameworkCall& call);
Result<nlohmann::json> run_resources_command(const FrameworkCall& call);
Result<nlohmann::json> run_menu_command(const FrameworkCall& call);
Result<nlohmann::json> run_tray_command(const FrameworkCall& call);

// The window a window or web view query is about: the one named by the argument "label", or else
// the caller's. Fails for a mistyped argument or a label that names no open window.
Result<std::shared_ptr<DesktopWindow>> target_window(const FrameworkCall& call);

// The text for a command that this platform does not carry out.
Error unsupported_command(const FrameworkCall& call, std::string_view family);

}  // namespace velmora::platform::gtk
