#include "lib/scripts.hpp"

namespace velmora {

std::string status_script(std::string_view payload) {
  std::string script(STATUS_SCRIPT);
  // The placeholder is the only "{}" in the template: the argument of the page function's call.
  const auto at = script.find("{}");
  script.replace(at, 2, payload);
  return script;
}

}  // namespace velmora
