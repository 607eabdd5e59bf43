/*
 * Moves image data between the program's RGBA buffers and GdkPixbuf. Icons become pixbufs for
 * writing PNG files, which are written to a temporary name and then renamed into place. Encoded
 * bytes are fed to a pixbuf loader in chunks, under a size check. The check runs on an XPM's
 * declared size, when the loader announces the size, and otherwise on the decoded image. Decoded
 * images are copied out as tightly packed 8-bit RGBA.
 */
#include "platform/gtk/pixbuf.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "platform/xpm_values.hpp"

namespace velmora::platform::gtk {

// The deleter behind PixbufPtr: it drops one reference.
void PixbufUnref::operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }

Result<PixbufPtr> pixbuf_from_icon(const Icon& icon) {
  // A 16x16 icon must carry exactly 1024 bytes; a zero width or height is refused.
  const std::size_t expected = static_cast<std::size_t>(icon.width) * icon.height * 4;
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != expected) {
    return fail(fmt::format("invalid icon: {}x{} with {} bytes", icon.width, icon.height, icon.rgba.size()));
  }
  // The pixbuf keeps its own reference to the bytes, so this one can be dropped; rows are packed
  // with a stride of width times 4.
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  if (!pixbuf) return fail("failed to make an image from the icon");
  return PixbufPtr(pixbuf);
}

namespace {

// The pixels of `pixbuf` as tightly packed, non-premultiplied RGBA.
std::shared_ptr<ImageData> rgba_of(GdkPixbuf* source) {
  // Both branches give one owned reference, released below; adding alpha makes every pixel 4
  // bytes.
  GdkPixbuf* pixbuf = gdk_pixbuf_get_has_alpha(source) ? GDK_PIXBUF(g_object_ref(source))
                                                       : gdk_pixbuf_add_alpha(source, FALSE, 0, 0, 0);
  const auto width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
  const auto height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  for (std::uint32_t row = 0; row < height; ++row) {
    // Each row is copied without its padding: for a width of 3, this is 12 bytes per row, although
    // the stride may be larger.
    std::copy_n(pixels + row * stride, width * 4, rgba.begin() + static_cast<std::ptrdiff_t>(row * width * 4));
  }
  g_object_unref(pixbuf);
  return std::make_shared<ImageData>(std::move(rgba), width, height);
}

Result<std::shared_ptr<ImageData>> decoded(GdkPixbuf* pixbuf, GError* error, std::string_view what) {
  // Only 8-bit RGB images are accepted; the message uses the loader's error if there is one, or
  // otherwise "not an image".
  if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB) {
    std::string text = fmt::format("failed to read {}: {}", what, error ? error->message : "not an image");
    g_clear_error(&error);
    if (pixbuf) g_object_unref(pixbuf);
    return fail(std::move(text));
  }
  auto image = rgba_of(pixbuf);
  g_object_unref(pixbuf);
  return image;
}

// What the loader learnt of the image's size, and whether that ended the decoding.
struct SizeWatch {
  const ImageSizeCheck* check;
  Result<void> verdict;
};

// Negative sizes are clamped to 0 before the check.
void on_size_prepared(GdkPixbufLoader* loader, int width, int height, void* data) {
  auto& watch = *static_cast<SizeWatch*>(data);
  watch.verdict = (*watch.check)(static_cast<std::uint64_t>(std::max(width, 0)),
                                 static_cast<std::uint64_t>(std::max(height, 0)));
  // A size of zero tells the loader to allocate nothing more: it is about to be closed.
  if (!watch.verdict) gdk_pixbuf_loader_set_size(loader, 0, 0);
}

}  // namespace

Result<std::shared_ptr<ImageData>> decode_image(std::span<const std::uint8_t> bytes,
                                                std::string_view what,
                                                const ImageSizeCheck& check) {
  // An XPM's declared size is checked before decoding begins; an empty result means the data is
  // not XPM, and an error means its header could not be read.
  const auto xpm = xpm_declared_size(bytes);
  if (!xpm) return fail(fmt::format("failed to read {}: {}", what, xpm.error().text));
  if (*xpm) {
    if (auto fits = check((*xpm)->width, (*xpm)->height); !fits) return std::unexpected(fits.error());
  }
  constexpr std::size_t CHUNK = 64 * 1024;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  SizeWatch watch{&check, {}};
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &watch);
  GError* error = nullptr;
  bool written = true;
  // The loop stops when a write fails or the size check refuses: 150 KiB is written as chunks of
  // 64, 64 and 22 KiB.
  for (std::size_t at = 0; written && watch.verdict && at < bytes.size(); at += CHUNK) {
    written = gdk_pixbuf_loader_write(loader, bytes.data() + at, std::min(CHUNK, bytes.size() - at),
                                      &error);
  }
  GdkPixbuf* pixbuf = nullptr;
  // The loader is closed on every path, but its errors matter only when everything before
  // succeeded.
  if (written && watch.verdict && gdk_pixbuf_loader_close(loader, &error)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // A reference is taken because the loader's pixbuf would go away with the loader.
    if (pixbuf) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  // `watch` lives on the stack, so the handler is removed before the loader can outlive this call.
  g_signal_handlers_disconnect_by_data(loader, &watch);
  g_object_unref(loader);
  // A format whose loader never tells the size first is judged once it is decoded.
  if (watch.verdict && pixbuf) {
    watch.verdict = check(static_cast<std::uint64_t>(gdk_pixbuf_get_width(pixbuf)),
                          static_cast<std::uint64_t>(gdk_pixbuf_get_height(pixbuf)));
  }
  // A size refusal takes precedence over any decoding error.
  if (!watch.verdict) {
    g_clear_error(&error);
    if (pixbuf) g_object_unref(pixbuf);
    return std::unexpected(watch.verdict.error());
  }
  // A null pixbuf is reported here with the loader's error, if there was one.
  return decoded(pixbuf, error, what);
}

Result<void> write_icon_png(const Icon& icon, const std::filesystem::path& path) {
  auto pixbuf = pixbuf_from_icon(icon);
  if (!pixbuf) return std::unexpected(pixbuf.error());
  // The PNG is written under a temporary name; the rename then replaces the target in one step, so
  // no reader sees a half-written file.
  const std::string temporary = path.string() + ".tmp";
  GError* error = nullptr;
  if (!gdk_pixbuf_save(pixbuf->get(), temporary.c_str(), "png", &error, nullptr)) {
    std::string text = fmt::format("failed to write {}: {}", temporary, error ? error->message : "unknown error");
    g_clear_error(&error);
    return fail(std::move(text));
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    // When the rename fails, the temporary file is deleted.
    std::remove(temporary.c_str());
    return fail(fmt::format("failed to write {}", path.string()));
  }
  return {};
}

}  // namespace velmora::platform::gtk
