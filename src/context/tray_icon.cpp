/*
 * Exposes the 64 x 64 tray pixels as a byte span of 64 * 64 * 4 = 16384 bytes.
 */
#include "context/tray_icon.hpp"

namespace velmora {

constinit const std::span<const std::uint8_t> TRAY_ICON_RGBA{TRAY_ICON_PIXELS};

}  // namespace velmora
