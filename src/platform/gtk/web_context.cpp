/*
 * Keeps the process's one web context in a file-level pointer that make_web_context sets once and
 * web_context reads.
 */
#include "platform/gtk/web_context.hpp"

#include <webkit2/webkit2.h>

#include <filesystem>

namespace velmora::platform::gtk {
namespace {

WebKitWebContext* made = nullptr;

}  // namespace

void make_web_context(const std::string& identifier) {
  // Any call after the first returns here.
  if (made) return;
  if (identifier.empty()) {
    made = webkit_web_context_get_default();
    return;
  }
  // GLib's state dir is $XDG_STATE_HOME, or ~/.local/state without it.
  const std::string data = (std::filesystem::path(g_get_user_state_dir()) / identifier).string();
  const std::string cache = (std::filesystem::path(g_get_user_cache_dir()) / identifier).string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  made = webkit_web_context_new_with_website_data_manager(manager);  // lives as long as the process
  // Drops this function's own reference; the context holds the manager from here on.
  g_object_unref(manager);
}

WebKitWebContext* web_context() { return made ? made : webkit_web_context_get_default(); }

}  // namespace velmora::platform::gtk
