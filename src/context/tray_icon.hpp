// The tray image: the filled six-lobed star on a transparent ground, 64 x 64 RGBA, rows from the
// top, alpha not premultiplied (drawn by tools/draw_mark.py).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace velmora {

inline constexpr std::uint32_t TRAY_ICON_SIZE = 64;

extern const std::array<std::uint8_t, TRAY_ICON_SIZE * TRAY_ICON_SIZE * 4> TRAY_ICON_PIXELS;
extern const std::span<const std::uint8_t> TRAY_ICON_RGBA;

}  // namespace velmora
