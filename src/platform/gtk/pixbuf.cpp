#include "platform/gtk/pixbuf.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>

#include <fmt/format.h>

namespace velmora::platform::gtk {

void PixbufUnref::operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }

Result<PixbufPtr> pixbuf_from_icon(const Icon& icon) {
  const std::size_t expected = static_cast<std::size_t>(icon.width) * icon.height * 4;
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != expected) {
    return fail(fmt::format("invalid icon: {}x{} with {} bytes", icon.width, icon.height, icon.rgba.size()));
  }
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  if (!pixbuf) return fail("failed to make an image from the icon");
  return PixbufPtr(pixbuf);
}

Result<void> write_icon_png(const Icon& icon, const std::filesystem::path& path) {
  auto pixbuf = pixbuf_from_icon(icon);
  if (!pixbuf) return std::unexpected(pixbuf.error());
  const std::string temporary = path.string() + ".tmp";
  GError* error = nullptr;
  if (!gdk_pixbuf_save(pixbuf->get(), temporary.c_str(), "png", &error, nullptr)) {
    std::string text = fmt::format("failed to write {}: {}", temporary, error ? error->message : "unknown error");
    g_clear_error(&error);
    return fail(std::move(text));
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return fail(fmt::format("failed to write {}", path.string()));
  }
  return {};
}

}  // namespace velmora::platform::gtk
