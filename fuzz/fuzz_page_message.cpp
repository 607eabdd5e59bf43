// A page message as the command bridge posts it (a line {"document", "sender"}, a line feed and
// the page's request text, or a document's {"document", "start"}), as any text; input that is not
// such a message is tried as the request text itself. What is read is exactly what the message
// holds: its document, its command, its id (null when absent), its arguments or its raw bytes,
// which read back the same when posted again; every reply envelope parses as JSON and carries the
// request's id; whether a sender speaks for a page does not depend on which of the two is asked
// about; a request longer than the limit is refused for its length alone.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/page_message.hpp"
#include "platform/url.hpp"

namespace {

namespace platform = velmora::platform;
using Json = nlohmann::json;

constexpr std::string_view COMMITTED = "velmora://localhost/index.html";
constexpr std::string_view DOCUMENT = "fuzz-document";

void require(bool holds) {
  if (!holds) std::abort();
}

std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string post(std::string_view sender, std::string_view request) {
  return dump({{"document", DOCUMENT}, {"sender", sender}}) + "\n" + std::string(request);
}

// The envelope parses, is an object and names the call by its id, and says whether it went well.
Json check_envelope(const std::string& envelope, const Json& id, bool ok) {
  const Json parsed = Json::parse(envelope, nullptr, false);
  require(parsed.is_object() && parsed.contains("id") && parsed["id"] == id);
  require(parsed.contains("ok") && parsed["ok"] == ok);
  return parsed;
}

// The message's first line and, after its line feed, the request text (none without one).
struct Parts {
  Json header;
  std::optional<std::string_view> request;
};

Parts split(std::string_view text) {
  const std::size_t line_end = text.find('\n');
  Parts parts{Json::parse(text.substr(0, line_end)), std::nullopt};
  if (line_end != std::string_view::npos) parts.request = text.substr(line_end + 1);
  return parts;
}

void check_message(const platform::PageMessage& message, std::string_view text) {
  const Parts parts = split(text);
  const Json& header = parts.header;
  require(message.document == header["document"].get_ref<const std::string&>());
  if (message.start) {
    require(header["start"] == true && !parts.request && message.command.empty());
    return;
  }
  require(!header.contains("start") && parts.request);
  const Json request = Json::parse(*parts.request);
  require(request.is_object() && request["cmd"] == message.command);
  require(message.sender_url == header["sender"].get_ref<const std::string&>());
  require(message.id == (request.contains("id") ? request["id"] : Json()));

  if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&message.args)) {
    require(request.contains("raw") && request["raw"].size() == bytes->size());
    for (std::size_t i = 0; i < bytes->size(); ++i) require(request["raw"][i] == (*bytes)[i]);
    Json again = {{"id", message.id}, {"cmd", message.command}, {"raw", *bytes}};
    const auto reread = platform::read_page_message(post(message.sender_url, dump(again)));
    require(reread.has_value() && std::get<std::vector<std::uint8_t>>(reread->args) == *bytes &&
            reread->id == message.id);
  } else {
    const Json& args = std::get<Json>(message.args);
    require(request.contains("args") ? args == request["args"] : args == Json::object());
    const Json reply =
        check_envelope(platform::resolve_envelope(message.id, args), message.id, true);
    require(reply["value"] == args);
  }

  const std::string refusal = "command " + message.command + " is not allowed from this page";
  const Json rejected =
      check_envelope(platform::reject_envelope(message.id, refusal), message.id, false);
  require(rejected["error"] == refusal);

  const bool committed = platform::sender_is_committed(message.sender_url, COMMITTED);
  require(committed == platform::sender_is_committed(COMMITTED, message.sender_url));
  require(platform::caller_address(message.sender_url, COMMITTED) ==
          (committed ? message.sender_url : std::string()));
  require(platform::sender_is_committed(message.sender_url, message.sender_url) ==
          platform::parse_url(message.sender_url).has_value());
}

// Reads `text` as a bridge message: either it is refused, for its request's length or as
// malformed, or what it holds checks.
bool check(std::string_view text) {
  const auto message = platform::read_page_message(text);
  if (!message) {
    const std::size_t line_end = text.find('\n');
    const std::size_t request_size = line_end == std::string_view::npos ? 0 : text.size() - line_end - 1;
    require(message.error().text == (request_size > platform::MAX_PAGE_MESSAGE_BYTES
                                         ? platform::page_message_too_large(request_size)
                                         : std::string(platform::MALFORMED_CALL)));
    return false;
  }
  check_message(*message, text);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (check(text)) return 0;
  // Not a whole message: the bytes as the page's request text, posted from a page of our own.
  check(post(COMMITTED, text));
  // And an error text of any bytes still makes an envelope that parses.
  check_envelope(platform::reject_envelope(nullptr, std::string(text)), nullptr, false);
  return 0;
}
