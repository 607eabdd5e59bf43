/*
 * Splits an absolute URL into a lower-cased scheme and host plus an optional numeric port, without
 * looking at path, query or fragment. same_origin compares those three parts and fills in the
 * default port for the web schemes when none is given.
 */
#include "platform/url.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace velmora::platform {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool valid_scheme(std::string_view scheme) {
  // A scheme must start with a letter and continue with letters, digits, '+', '-' or '.'.
  if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
  return std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
  });
}

}  // namespace

std::optional<std::uint16_t> Url::effective_port() const {
  if (port) return port;
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return std::nullopt;
}

std::optional<Url> parse_url(std::string_view text) {
  // The first colon ends the scheme; text without any colon is not treated as absolute.
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view scheme = text.substr(0, colon);
  if (!valid_scheme(scheme)) return std::nullopt;

  Url url;
  url.text = std::string(text);
  url.scheme = lower(scheme);
  std::string_view rest = text.substr(colon + 1);
  if (!rest.starts_with("//")) return url;  // mailto:, data:, about: and the like

  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // User info is dropped up to the last '@', leaving "h:8080" in that example.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  // A bracketed IPv6 literal has colons of its own, so the port is looked for only after ']':
  // "[::1]:3000" gives host "[::1]" and port "3000", and anything other than ':' after ']' rejects
  // the URL.
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else if (const auto c = authority.rfind(':'); c != std::string_view::npos) {
    // Otherwise the last colon splits host from port, so "h:8080" gives host "h" and port "8080".
    host = authority.substr(0, c);
    port = authority.substr(c + 1);
  }
  url.host = lower(host);
  if (!port.empty()) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars must consume every character and stay within 16 bits, so "80x", "-1", "+80" or
    // "70000" rejects the whole URL.
    if (ec != std::errc() || end != port.data() + port.size() || value > 65535) {
      return std::nullopt;
    }
    url.port = static_cast<std::uint16_t>(value);
  }
  return url;
}

bool same_origin(const Url& a, const Url& b) {
  // Ports compare through effective_port, so two portless URLs of a scheme without a default match
  // because both give nothing.
  return a.scheme == b.scheme && a.host == b.host && a.effective_port() == b.effective_port();
}

}  // namespace velmora::platform
