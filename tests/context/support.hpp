// Helpers of the context tests: source-tree files and PNG decoding (libpng simplified reader).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

#include <png.h>

namespace velmora::test {

// Pixels are 8-bit RGBA in rows with no padding: four bytes per pixel, width * 4 bytes per row.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;

  std::uint8_t alpha(std::uint32_t x, std::uint32_t y) const {
    // x and y must lie inside the image. For example, at (2, 1) in a 10-pixel-wide image the alpha
    // byte is at (1*10+2)*4+3 = 51.
    return pixels[(static_cast<std::size_t>(y) * width + x) * 4 + 3];
  }
};

// Uses libpng's two-step simplified read. The begin step parses the header and fills width and
// height, and any failure at either step yields nullopt.
inline std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
    return std::nullopt;
  }
  // The format is set before sizing and finishing, so libpng converts any source format to RGBA8
  // and PNG_IMAGE_SIZE matches the buffer.
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  // A row stride of 0 makes libpng use the minimal stride, which is the layout alpha() assumes.
  if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

// A file that can't be opened yields an empty vector, because the iterator range is empty at once.
inline std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// VELMORA_SOURCE_DIR must be defined as a string macro by the build.
inline std::filesystem::path source_path(const char* relative) {
  return std::filesystem::path(VELMORA_SOURCE_DIR) / relative;
}

}  // namespace velmora::test
