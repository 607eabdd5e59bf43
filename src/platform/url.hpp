// A parsed absolute URL, enough for origin tests and the navigation filter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

struct Url {
  std::string text;    // the full address as given
  std::string scheme;  // lower case, without ':'
  std::string host;    // lower case; IPv6 literals keep their brackets, e.g. "[::1]"
  std::optional<std::uint16_t> port;  // explicit port only

  // The port, or the scheme's default (80 for http, 443 for https), or nothing.
  std::optional<std::uint16_t> effective_port() const;
};

// Parses an absolute URL ("scheme:..." with an optional "//authority"). Returns nothing for text
// that is not an absolute URL.
std::optional<Url> parse_url(std::string_view text);

// True when both addresses have the same scheme, host and (effective) port.
bool same_origin(const Url& a, const Url& b);

}  // namespace velmora::platform
