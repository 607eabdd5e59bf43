// Where a Windows user's application data lives: the roaming application-data folder (the known
// folder RoamingAppData, usually C:\Users\<name>\AppData\Roaming).
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/result.hpp"

namespace velmora::os::windows {

Result<std::filesystem::path> roaming_app_data_dir();

// The application's data directory: the roaming folder joined with the identifier.
Result<std::filesystem::path> app_data_dir(std::string_view identifier);

}  // namespace velmora::os::windows
