// The two local services and their addresses.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmora {

inline constexpr std::uint16_t MAIN_PORT = 9501;
inline constexpr std::uint16_t APPS_PORT = 9502;
inline constexpr std::string_view MAIN_SERVER_URL = "http://127.0.0.1:9501";
inline constexpr std::string_view MAIN_HEALTH_PATH = "/api/health";
inline constexpr std::string_view APPS_HEALTH_PATH = "/apps/health";

}  // namespace velmora
