#include "platform/gtk/theme.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

namespace velmora::platform::gtk {
namespace {

// The window background that GTK themes name for applications.
std::optional<GdkRGBA> theme_background(GtkStyleContext* style) {
  GdkRGBA colour{};
  if (!gtk_style_context_lookup_color(style, "theme_bg_color", &colour)) return std::nullopt;
  return colour;
}

// The background of a window that is not there: a style context of a plain window on the default
// screen.
std::optional<GdkRGBA> window_background() {
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen) return std::nullopt;
  GtkStyleContext* style = gtk_style_context_new();
  GtkWidgetPath* path = gtk_widget_path_new();
  gtk_widget_path_append_type(path, GTK_TYPE_WINDOW);
  gtk_style_context_set_path(style, path);
  gtk_style_context_set_screen(style, screen);
  auto colour = theme_background(style);
  gtk_widget_path_unref(path);
  g_object_unref(style);
  return colour;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// For a theme without colours of its own: GTK_THEME ("name:dark") before the desktop's setting,
// as GTK itself picks the theme.
bool named_dark() {
  if (const char* forced = std::getenv("GTK_THEME"); forced && *forced) {
    const std::string name = lower(forced);
    return name.ends_with(":dark") || name.ends_with("-dark");
  }
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
               nullptr);
  const std::string theme_name = lower(name ? name : "");
  g_free(name);
  return prefer_dark || theme_name.ends_with("-dark");
}

}  // namespace

std::string current_theme(GtkWidget* window) {
  const auto background =
      window ? theme_background(gtk_widget_get_style_context(window)) : window_background();
  if (!background) return named_dark() ? "dark" : "light";
  // Relative luminance of the background, 0 black to 1 white.
  const double luminance =
      0.2126 * background->red + 0.7152 * background->green + 0.0722 * background->blue;
  return luminance < 0.5 ? "dark" : "light";
}

}  // namespace velmora::platform::gtk
