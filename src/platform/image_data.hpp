// An image that a page made: 8-bit R, G, B, A per pixel, rows from the top, not premultiplied.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/icon.hpp"
#include "platform/resource_table.hpp"

namespace velmora::platform {

class ImageData final : public Resource {
 public:
  ImageData(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height)
      : rgba_(std::move(rgba)), width_(width), height_(height) {}

  std::string_view kind() const override { return "an image"; }
  const std::vector<std::uint8_t>& rgba() const { return rgba_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  Icon icon() const { return Icon{rgba_, width_, height_}; }

 private:
  std::vector<std::uint8_t> rgba_;
  std::uint32_t width_;
  std::uint32_t height_;
};

}  // namespace velmora::platform
