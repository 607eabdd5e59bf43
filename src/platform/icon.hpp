// A raw image: 8-bit R, G, B, A per pixel, rows from the top, alpha not premultiplied.
#pragma once

#include <cstdint>
#include <span>

namespace velmora::platform {

struct Icon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace velmora::platform
