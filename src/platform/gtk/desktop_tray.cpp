#include "platform/gtk/desktop_tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/fatal.hpp"
#include "platform/gtk/desktop_core.hpp"
#include "platform/gtk/pixbuf.hpp"
#include "platform/gtk/status_notifier.hpp"

namespace velmora::platform::gtk {

Result<std::shared_ptr<DesktopTray>> DesktopTray::create(DesktopCore& core, const TrayConfig& config) {
  std::shared_ptr<DesktopTray> self(new DesktopTray());
  self->core_ = core.weak_from_this();
  self->on_menu_ = config.on_menu;
  self->menu_on_left_click_ = config.menu_on_left_click;

  const std::string identifier = core.context().config.identifier.empty() ? "velmora" : core.context().config.identifier;
  self->image_path_ = std::filesystem::path(g_get_user_runtime_dir()) /
                      fmt::format("{}-tray-{}.png", identifier, ::getpid());
  if (auto written = write_icon_png(config.icon, self->image_path_); !written) {
    return std::unexpected(written.error());
  }
  core.remove_at_exit(self->image_path_);

  GtkWidget* menu = gtk_menu_new();
  for (const auto& entry : config.menu) {
    GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
    gtk_widget_set_sensitive(item, entry.enabled);
    self->items_.push_back(std::make_unique<Item>(Item{self.get(), entry.id}));
    g_signal_connect(item, "activate", G_CALLBACK(&DesktopTray::on_activate), self->items_.back().get());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  self->menu_ = GTK_WIDGET(g_object_ref_sink(menu));

  if (!status_notifier_watcher_present()) {
    // An X tray: the indicator's own fallback shows and hides its icon while the tray embeds it,
    // which GTK reports as a critical; an icon of our own is embedded once, visible.
    self->build_x_tray_icon(config);
    return self;
  }
  const std::string path = self->image_path_.string();
  AppIndicator* indicator =
      app_indicator_new(identifier.c_str(), path.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!indicator) return fail("failed to create the tray icon");
  self->indicator_ = indicator;
  app_indicator_set_icon_full(indicator, path.c_str(), config.tooltip.c_str());
  // Hosts that show a tooltip take it from the title.
  app_indicator_set_title(indicator, config.tooltip.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(self->menu_));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return self;
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS  // GtkStatusIcon is GTK 3's only X tray icon

void DesktopTray::build_x_tray_icon(const TrayConfig& config) {
  // No name: naming a tray icon that exists already realizes it anew, and a configure request of
  // the first realization then ends in a GDK critical. It keeps the program's window class.
  status_icon_ = gtk_status_icon_new_from_file(image_path_.c_str());
  gtk_status_icon_set_title(status_icon_, config.tooltip.c_str());
  gtk_status_icon_set_tooltip_text(status_icon_, config.tooltip.c_str());
  g_signal_connect(status_icon_, "activate", G_CALLBACK(&DesktopTray::on_icon_click), this);
  g_signal_connect(status_icon_, "popup-menu", G_CALLBACK(&DesktopTray::on_icon_menu), this);
}

void DesktopTray::on_icon_click(GtkStatusIcon* icon, void* self) {
  if (!static_cast<DesktopTray*>(self)->menu_on_left_click_) return;
  on_icon_menu(icon, 1, gtk_get_current_event_time(), self);
}

void DesktopTray::on_icon_menu(GtkStatusIcon* icon, unsigned button, unsigned time, void* self) {
  auto& tray = *static_cast<DesktopTray*>(self);
  gtk_menu_popup(GTK_MENU(tray.menu_), nullptr, nullptr, gtk_status_icon_position_menu, icon,
                 button, time);
}

G_GNUC_END_IGNORE_DEPRECATIONS

DesktopTray::~DesktopTray() {
  if (status_icon_) {
    g_signal_handlers_disconnect_by_data(status_icon_, this);
    g_object_unref(status_icon_);
  }
  if (indicator_) {
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
  }
  if (menu_) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
  std::error_code ignored;
  std::filesystem::remove(image_path_, ignored);
}

void DesktopTray::on_activate(GtkWidget*, void* data) {
  auto& item = *static_cast<Item*>(data);
  auto core = item.tray->core_.lock();
  if (!core || !item.tray->on_menu_) return;
  // Copies: the handler may drop the tray it was called from.
  const auto handler = item.tray->on_menu_;
  const std::string id = item.id;
  App app = core->handle();
  run_main_body([&] { handler(app, id); });
}

}  // namespace velmora::platform::gtk
