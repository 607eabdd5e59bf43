#include "lib/scripts.hpp"

namespace velmora {

std::string status_script(std::string_view payload) {
  // The placeholder is the only "{}" in the template: the argument of the page function's call.
  // The script is built by appending the three pieces into a fresh string: an in-place replace
  // makes g++ 12 warn (-Wrestrict) about its overlapping copy at -O2.
  const auto at = STATUS_SCRIPT.find("{}");
  const std::string_view before = STATUS_SCRIPT.substr(0, at);
  const std::string_view after = STATUS_SCRIPT.substr(at + 2);
  std::string script;
  script.reserve(before.size() + payload.size() + after.size());
  script.append(before).append(payload).append(after);
  return script;
}

}  // namespace velmora
