/*
 * Passes addresses and files to the desktop through GIO. open_in_default_handler parses an
 * address, accepts only four schemes and launches their default handler. reveal_in_file_manager
 * checks that every path is absolute and exists, turns the paths into file URIs and asks the
 * FileManager1 D-Bus service to show them. When that service does not answer, it opens each item's
 * parent folder with the default handler instead.
 */
#include "platform/gtk/url_opener.hpp"

#include <gio/gio.h>

#include <filesystem>

#include <fmt/format.h>

#include "platform/url.hpp"

namespace velmora::platform::gtk {
namespace {

Result<void> launch_default(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    // The message is copied out before the GError is cleared; with no GError the reason is
    // "unknown error".
    std::string text = fmt::format("failed to open {}: {}", uri, error ? error->message : "unknown error");
    g_clear_error(&error);
    return fail(std::move(text));
  }
  return {};
}

std::string file_uri(const std::filesystem::path& path) {
  // Gives an empty string when GLib cannot convert the path, for example one that is not absolute.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

}  // namespace

Result<void> open_in_default_handler(const std::string& url) {
  const auto parsed = parse_url(url);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https" && parsed->scheme != "mailto" &&
                  parsed->scheme != "tel")) {
    return fail(fmt::format("unsupported address for the default handler: {}", url));
  }
  return launch_default(url);
}

Result<void> reveal_in_file_manager(const std::vector<std::string>& paths) {
  if (paths.empty()) return fail("no path to reveal");
  std::vector<std::string> uris;
  for (const auto& text : paths) {
    const std::filesystem::path path(text);
    std::error_code error;
    if (!path.is_absolute() || !std::filesystem::exists(path, error)) {
      return fail(fmt::format("path not found: {}", text));
    }
    uris.push_back(file_uri(path));
  }
  // NO_AUTO_START keeps a service that is not running from being started. The call waits up to
  // 3000 ms, and no bus, no service or an error reply all lead to the folder fallback.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus) {
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    for (const auto& uri : uris) g_variant_builder_add(&items, "s", uri.c_str());
    GVariant* answer = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr,
        nullptr);
    g_object_unref(bus);
    if (answer) {
      g_variant_unref(answer);
      return {};
    }
  }
  // No file manager service: open the folder of each item instead.
  for (const auto& text : paths) {
    // Stops at the first folder that fails to open and returns that error. Items in the same
    // folder open it once each.
    if (auto opened = launch_default(file_uri(std::filesystem::path(text).parent_path())); !opened) return opened;
  }
  return {};
}

}  // namespace velmora::platform::gtk
