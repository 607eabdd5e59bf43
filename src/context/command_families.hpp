// The framework's own command families and the URL opener, as the permission manifests name
// them: for each family the commands of its default set (in that order) and the commands it
// leaves out of it.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace velmora {

struct CommandFamily {
  std::string_view family;     // manifest name: "core:window", "opener"
  std::string_view call_name;  // as a page names it after "plugin:": "window", "opener"
  std::span<const std::string_view> defaults;  // the default set's commands, in order
  std::span<const std::string_view> withheld;  // the family's other commands, alphabetical
};

// The ten command families, in the order of the "core" manifest's default set, then "opener".
extern const std::array<CommandFamily, 10> COMMAND_FAMILIES;

// The framework-version query of the application family.
inline constexpr std::string_view SHELL_VERSION_COMMAND = "shell_version";

}  // namespace velmora
