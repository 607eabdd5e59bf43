// Reading a page call's arguments: the string-valued keys of the four commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace velmora {

// An argument as the page sent it: a string, nothing (absent or null), or a refusal text.
struct Argument {
  std::optional<std::string> value;
  std::optional<std::string> refusal;
};

// Reads `key` of the call's argument object as a string. Absent or null gives nothing for an
// optional key and a refusal naming the command and the key for a required one; any other type,
// and arguments sent as raw bytes, are refused the same way.
Argument read_string(const platform::InvokeCall& call, std::string_view command,
                     std::string_view key, bool required);

}  // namespace velmora
