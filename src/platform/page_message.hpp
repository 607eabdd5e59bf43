// One page call as the command bridge hands it to the desktop side, and the reply envelope that
// goes back. Pure text in, text out: no web engine involved.
//
// The bridge gives every top-level document a token of its own, made in the bridge's script world
// when the document starts. It announces the document first with {"document": <token>, "start":
// true}, then posts each call as the line {"document": <token>, "sender": <address of the posting
// document>}, a line feed, and the page's request text as the page wrote it: {"id": any JSON,
// "cmd": string, "args": JSON} or, for bytes, {"id", "cmd", "raw": [0..255, ...]}. The first line
// is JSON from the bridge, which writes no line feed into it. The token and the sender address are
// added in the bridge's own world, where page scripts cannot reach, so they name the document that
// really posted the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/result.hpp"

namespace velmora::platform {

struct PageMessage {
  std::string document;  // the token of the posting document
  bool start = false;    // the document announces itself; no call
  nlohmann::json id;     // echoed in the reply; null when the page gave none
  std::string command;
  std::variant<nlohmann::json, std::vector<std::uint8_t>> args = nlohmann::json::object();
  std::string sender_url;
};

inline constexpr std::string_view MALFORMED_CALL = "malformed command call";

// The largest request of a page that the bridge reads, as the page's JSON text in bytes; a longer
// one is refused before anything of the message is parsed. The bridge's own line before it (the
// document's token and address) is held to the same bound on its own.
inline constexpr std::size_t MAX_PAGE_MESSAGE_BYTES = 32 * 1024 * 1024;

// The refusal of a request of `size` bytes, longer than MAX_PAGE_MESSAGE_BYTES.
std::string page_message_too_large(std::size_t size);

// Reads one bridge message; fails with page_message_too_large for a longer request than the
// limit, else with MALFORMED_CALL for anything that is not a message.
Result<PageMessage> read_page_message(std::string_view text);

// Whether a document at `sender_url` may speak for the window whose committed page is at
// `committed_url`: both addresses parse and share scheme, host and port.
bool sender_is_committed(std::string_view sender_url, std::string_view committed_url);

// The address a call is judged by: its sender's own address while it lies on the origin of the
// window's committed page, and none ("") otherwise. A call without an address passes no origin
// test, so it gets the same refusals as any call from a foreign page.
std::string caller_address(std::string_view sender_url, std::string_view committed_url);

// The refusal of a call whose document the window has left.
std::string call_from_left_page(std::string_view command);

// The reply envelopes that the page API matches to its pending call by id.
std::string resolve_envelope(const nlohmann::json& id, nlohmann::json value);
std::string reject_envelope(const nlohmann::json& id, std::string error);

}  // namespace velmora::platform
