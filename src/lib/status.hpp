// The status that the shell hands to the status page: a title and a message.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

struct StatusPayload {
  std::string title;
  std::string message;
};

// Compact JSON with the members in key order ("message" before "title") and every character
// outside the JSON escapes written as UTF-8. Text that is not valid UTF-8 cannot be serialised;
// the payload is then "{}", which leaves the page on its default texts.
std::string serialize_status_payload(const StatusPayload& payload);

// serialize_status_payload of the title and the message.
std::string status_payload(std::string_view title, std::string_view message);

}  // namespace velmora
