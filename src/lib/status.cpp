#include "lib/status.hpp"

#include <nlohmann/json.hpp>

namespace velmora {

std::string serialize_status_payload(const StatusPayload& payload) {
  // nlohmann::json keeps object members in a std::map, so they come out in ascending key order.
  const nlohmann::json object = {{"message", payload.message}, {"title", payload.title}};
  try {
    return object.dump();
  } catch (const nlohmann::json::exception&) {
    return "{}";
  }
}

std::string status_payload(std::string_view title, std::string_view message) {
  return serialize_status_payload(StatusPayload{std::string(title), std::string(message)});
}

}  // namespace velmora
