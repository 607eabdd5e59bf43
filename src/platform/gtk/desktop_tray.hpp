// The tray icon: an Ayatana AppIndicator (StatusNotifierItem; an X tray icon where no watcher
// runs) with a menu of plain items. The RGBA image is written to a PNG file for the indicator.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.hpp"

typedef struct _AppIndicator AppIndicator;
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

  std::weak_ptr<DesktopCore> core_;
  std::function<void(App app, const std::string& id)> on_menu_;
  std::vector<std::unique_ptr<Item>> items_;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::filesystem::path image_path_;
};

}  // namespace velmora::platform::gtk
