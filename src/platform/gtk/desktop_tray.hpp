// The tray icon with a menu of plain items: an Ayatana AppIndicator (StatusNotifierItem) where the
// session runs a StatusNotifier watcher, otherwise an X tray icon (XEmbed) of our own that opens
// the menu on a right click, on a left click unless the config says otherwise, and shows the
// tooltip. (A StatusNotifier host opens the menu on a left click either way.) The RGBA image is written to a PNG
// file for the indicator.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.hpp"

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkStatusIcon GtkStatusIcon;
typedef struct _GtkWidget GtkWidget;

namespace velmora::platform::gtk {

class DesktopCore;

class DesktopTray final : public TrayIcon {
 public:
  // Main thread only.
  static Result<std::shared_ptr<DesktopTray>> create(DesktopCore& core, const TrayConfig& config);
  ~DesktopTray() override;

 private:
  struct Item {
    DesktopTray* tray;
    std::string id;
  };
  static void on_activate(GtkWidget*, void* item);
  void build_x_tray_icon(const TrayConfig& config);
  static void on_icon_click(GtkStatusIcon* icon, void* self);
  static void on_icon_menu(GtkStatusIcon* icon, unsigned button, unsigned time, void* self);

  std::weak_ptr<DesktopCore> core_;
  std::function<void(App app, const std::string& id)> on_menu_;
  std::vector<std::unique_ptr<Item>> items_;
  AppIndicator* indicator_ = nullptr;
  GtkStatusIcon* status_icon_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::filesystem::path image_path_;
  bool menu_on_left_click_ = true;
};

}  // namespace velmora::platform::gtk
