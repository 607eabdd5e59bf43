// GdkPixbuf images made from the platform's raw RGBA icons.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/icon.hpp"
#include "platform/image_data.hpp"
#include "platform/result.hpp"

typedef struct _GdkPixbuf GdkPixbuf;

namespace velmora::platform::gtk {

struct PixbufUnref {
  void operator()(GdkPixbuf* pixbuf) const;
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufUnref>;

// A copy of `icon` as a pixbuf; an icon whose size does not match its bytes is an error.
Result<PixbufPtr> pixbuf_from_icon(const Icon& icon);

// An encoded image (PNG, JPEG, ... whatever GdkPixbuf reads), from bytes or a file, as RGBA.
Result<std::shared_ptr<ImageData>> decode_image(std::span<const std::uint8_t> bytes);
Result<std::shared_ptr<ImageData>> load_image_file(const std::filesystem::path& path);

// Writes `icon` as a PNG file (through a temporary file and a rename).
Result<void> write_icon_png(const Icon& icon, const std::filesystem::path& path);

}  // namespace velmora::platform::gtk
