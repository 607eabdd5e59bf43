// One page call as the command bridge hands it to the desktop side, and the reply envelope that
// goes back. Pure text in, text out: no web engine involved.
//
// The bridge posts {"sender": <address of the posting document>, "request": <the page's request
// text>}; the request is {"id": any JSON, "cmd": string, "args": JSON} or, for bytes,
// {"id", "cmd", "raw": [0..255, ...]}. The sender address is added by the bridge in its own script
// world, where page scripts cannot reach, so it names the document that really posted the call.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/result.hpp"

namespace velmora::platform {

struct PageMessage {
  nlohmann::json id;  // echoed in the reply; null when the page gave none
  std::string command;
  std::variant<nlohmann::json, std::vector<std::uint8_t>> args = nlohmann::json::object();
  std::string sender_url;
};

inline constexpr std::string_view MALFORMED_CALL = "malformed command call";

// Reads one bridge message; fails with MALFORMED_CALL.
Result<PageMessage> read_page_message(std::string_view text);

// Whether a document at `sender_url` may speak for the window whose committed page is at
// `committed_url`: both addresses parse and share scheme, host and port. A document that the
// window has already left (a page on another origin still running while the next one arrives, or
// a message that arrives after the next page took over) fails the test.
bool sender_is_committed(std::string_view sender_url, std::string_view committed_url);

// The address a call is judged by: its sender's own address while that document is the window's
// committed page, and none ("") for a document that the window has left. A call without an
// address passes no origin test, so it gets the same refusals as any call from a foreign page.
std::string caller_address(std::string_view sender_url, std::string_view committed_url);

// The reply envelopes that the page API matches to its pending call by id.
std::string resolve_envelope(const nlohmann::json& id, nlohmann::json value);
std::string reject_envelope(const nlohmann::json& id, std::string error);

}  // namespace velmora::platform
