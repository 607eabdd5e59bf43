/*
 * Formats the version held in the core's context identity as "major.minor.patch", e.g. "1.4.0".
 */
#include <fmt/format.h>

#include "platform/platform.hpp"

namespace velmora::platform {

std::string App::version() const {
  const SemVer& v = core_->context().identity.version;
  return fmt::format("{}.{}.{}", v.major, v.minor, v.patch);
}

}  // namespace velmora::platform
