// The values the client compiles in about itself: the framework configuration, the application
// identity and the default window icon. Nothing here is read from a file or the environment.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/context.hpp"
#include "platform/icon.hpp"

namespace velmora {

inline constexpr std::string_view PRODUCT_NAME = "Velmora";
inline constexpr std::string_view APP_VERSION = "0.1.150";
// Reverse-domain identifier: it places the application data directory and names the
// single-instance lock, so it must never change between releases.
inline constexpr std::string_view APP_IDENTIFIER = "app.velmora.client";

platform::ShellConfig make_shell_config();
platform::AppIdentity make_app_identity();

// "major.minor.patch" with decimal numbers only; the release's own version always parses.
platform::SemVer parse_version(std::string_view text);

// 32 x 32 RGBA: the ring mark on near white (253, 253, 253), every pixel opaque.
extern const std::array<std::uint8_t, 32 * 32 * 4> WINDOW_ICON_PIXELS;
extern const platform::Icon DEFAULT_WINDOW_ICON;

}  // namespace velmora
