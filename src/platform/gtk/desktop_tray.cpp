#include "platform/gtk/desktop_tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/fatal.hpp"
#include "platform/gtk/desktop_core.hpp"
#include "platform/gtk/pixbuf.hpp"

namespace velmora::platform::gtk {

Result<std::shared_ptr<DesktopTray>> DesktopTray::create(DesktopCore& core, const TrayConfig& config) {
  std::shared_ptr<DesktopTray> self(new DesktopTray());
  self->core_ = core.weak_from_this();
  self->on_menu_ = config.on_menu;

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

DesktopTray::~DesktopTray() {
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
