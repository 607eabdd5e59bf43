// GdkPixbuf images made from the platform's raw RGBA icons.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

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

// Asked once an image's size is known, before its pixels are decoded: an error ends the decoding
// and is its result.
using ImageSizeCheck = std::function<Result<void>(std::uint64_t width, std::uint64_t height)>;

// An encoded image (PNG, JPEG, ... whatever GdkPixbuf reads) as RGBA. A failure to read it is
// "failed to read <what>: <reason>". An XPM image is judged by the size its values string declares
// (xpm_values.hpp) before it is given to GdkPixbuf, which tells that size only once it has decoded
// the whole image.
Result<std::shared_ptr<ImageData>> decode_image(std::span<const std::uint8_t> bytes,
                                                std::string_view what, const ImageSizeCheck& check);

// Writes `icon` as a PNG file (through a temporary file and a rename).
Result<void> write_icon_png(const Icon& icon, const std::filesystem::path& path);

}  // namespace velmora::platform::gtk
