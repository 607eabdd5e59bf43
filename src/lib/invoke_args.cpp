/*
 * Reads one string argument from a call's JSON arguments. Every way the argument can be wrong
 * becomes a refusal of the form "invalid args `<key>` for command `<command>`: <reason>", which
 * the dispatcher sends back as the rejection.
 */
#include "lib/invoke_args.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace velmora {

namespace {

std::string argument_error(std::string_view command, std::string_view key,
                           std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

}  // namespace

Argument read_string(const platform::InvokeCall& call, std::string_view command,
                     std::string_view key, bool required) {
  const auto* object = std::get_if<nlohmann::json>(&call.args);
  if (object == nullptr) {
    return {std::nullopt, argument_error(command, key, "the arguments are raw bytes, not a JSON "
                                                       "object")};
  }
  const nlohmann::json* value = nullptr;
  // JSON arguments that are not an object, such as an array, are treated as if the key were
  // absent.
  if (object->is_object()) {
    auto found = object->find(key);
    if (found != object->end()) value = &*found;
  }
  if (value == nullptr || value->is_null()) {
    // An optional key that is absent or null gives an Argument with both fields empty.
    if (!required) return {};
    // Absent and null get different reasons. A missing hash reads "invalid args `hash` for command
    // `rollback_snapshot_command`: command rollback_snapshot_command missing required key hash".
    if (value == nullptr) {
      return {std::nullopt,
              argument_error(command, key,
                             fmt::format("command {} missing required key {}", command, key))};
    }
    return {std::nullopt, argument_error(command, key, "invalid type: null, expected a string")};
  }
  // A number, for example, is refused with "invalid type: number, expected a string".
  if (!value->is_string()) {
    return {std::nullopt, argument_error(command, key,
                                         fmt::format("invalid type: {}, expected a string",
                                                     value->type_name()))};
  }
  return {value->get<std::string>(), std::nullopt};
}

}  // namespace velmora
