/*
 * Parses the bridge's two-part message text into a PageMessage, checks a sender against the
 * committed page's origin, and builds the JSON reply envelopes. read_page_message bounds both
 * parts before parsing anything, then returns early for a start announcement; caller_address
 * builds on sender_is_committed, and both envelopes go through dump.
 */
#include "platform/page_message.hpp"

#include <fmt/format.h>

#include "platform/url.hpp"

namespace velmora::platform {
namespace {

// Replacing invalid UTF-8 instead of throwing lets a page string with bad bytes still produce a
// reply.
std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<std::vector<std::uint8_t>> read_bytes(const nlohmann::json& raw) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(raw.size());
  for (const auto& byte : raw) {
    // Each element must be an unsigned integer up to 255; a negative, fractional, string or larger
    // value fails the whole call, so [1, 256] is malformed.
    if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255)
      return fail(std::string(MALFORMED_CALL));
    bytes.push_back(static_cast<std::uint8_t>(byte.get<std::uint64_t>()));
  }
  return bytes;
}

}  // namespace

std::string page_message_too_large(std::size_t size) {
  return fmt::format("a page message is at most {} bytes, not {}", MAX_PAGE_MESSAGE_BYTES, size);
}

Result<PageMessage> read_page_message(std::string_view text) {
  // Without a line feed the whole text is the header, since substr(0, npos) keeps all of it, and
  // there is no request.
  const std::size_t line_end = text.find('\n');
  const bool has_request = line_end != std::string_view::npos;
  const std::string_view request_text =
      has_request ? text.substr(line_end + 1) : std::string_view();
  const std::string_view header_text = text.substr(0, line_end);
  // The bridge's own line (token and address) is bounded alike, so nothing unbounded is parsed.
  for (const std::string_view part : {request_text, header_text}) {
    if (part.size() > MAX_PAGE_MESSAGE_BYTES) return fail(page_message_too_large(part.size()));
  }
  const auto malformed = [] { return fail(std::string(MALFORMED_CALL)); };
  // Parsing with exceptions off yields a discarded value on bad text, which is not an object and
  // so fails here.
  const auto header = nlohmann::json::parse(header_text, nullptr, false);
  if (!header.is_object()) return malformed();
  const auto document = header.find("document");
  if (document == header.end() || !document->is_string()) return malformed();
  PageMessage message;
  message.document = document->get<std::string>();
  if (const auto start = header.find("start"); start != header.end()) {
    // A start line must carry the literal true and nothing after it; the returned message has no
    // command.
    if (*start != true || has_request) return malformed();
    message.start = true;
    return message;
  }

  const auto sender = header.find("sender");
  if (sender == header.end() || !sender->is_string() || !has_request) return malformed();
  const auto request = nlohmann::json::parse(request_text, nullptr, false);
  if (!request.is_object()) return malformed();
  const auto command = request.find("cmd");
  if (command == request.end() || !command->is_string()) return malformed();

  // A missing id becomes JSON null, which the reply echoes.
  message.id = request.value("id", nlohmann::json());
  message.command = command->get<std::string>();
  message.sender_url = sender->get<std::string>();
  // A raw array takes precedence over args; a raw that is not an array falls back to args.
  if (const auto raw = request.find("raw"); raw != request.end() && raw->is_array()) {
    auto bytes = read_bytes(*raw);
    if (!bytes) return std::unexpected(bytes.error());
    message.args = std::move(*bytes);
  } else {
    message.args = request.value("args", nlohmann::json::object());
  }
  return message;
}

bool sender_is_committed(std::string_view sender_url, std::string_view committed_url) {
  const auto sender = parse_url(sender_url);
  const auto committed = parse_url(committed_url);
  return sender && committed && same_origin(*sender, *committed);
}

std::string caller_address(std::string_view sender_url, std::string_view committed_url) {
  return sender_is_committed(sender_url, committed_url) ? std::string(sender_url) : std::string();
}

std::string call_from_left_page(std::string_view command) {
  return fmt::format("command {} came from a page that is gone", command);
}

std::string resolve_envelope(const nlohmann::json& id, nlohmann::json value) {
  return dump({{"id", id}, {"ok", true}, {"value", std::move(value)}});
}

std::string reject_envelope(const nlohmann::json& id, std::string error) {
  return dump({{"id", id}, {"ok", false}, {"error", std::move(error)}});
}

}  // namespace velmora::platform
