// A further tray icon that a page made, with the page's image, menu, tooltip, title and
// visibility: an Ayatana AppIndicator where the session runs a StatusNotifier watcher, otherwise
// an X tray icon (XEmbed) of our own. Its menu's clicks reach the page that made it, and so does a
// scroll on the icon: the event TRAY_EVENT with {id, kind: "scroll", delta, direction}. The X tray
// icon sees its own clicks too: each press of a button is TRAY_EVENT with {id, kind: "click",
// button, position}, and the second press of a double click is followed by one with kind
// "double-click"; its menu opens on a right click, and on a left click while the page wants it
// to. An indicator's clicks stay with the tray host, which opens the menu itself. Main thread
// only.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/image_data.hpp"
#include "platform/menu_model.hpp"

typedef struct _AppIndicator AppIndicator;
typedef struct _GdkEventButton GdkEventButton;
typedef struct _GdkEventScroll GdkEventScroll;
typedef struct _GtkStatusIcon GtkStatusIcon;
typedef struct _GtkWidget GtkWidget;

namespace velmora::platform::gtk {

class DesktopCore;

inline constexpr std::string_view TRAY_EVENT = "velmora://tray";

class PageTray final : public Resource {
 public:
  // `id` must be unique among the page-made trays; `owner` is the label of the page's window.
  static Result<std::shared_ptr<PageTray>> create(DesktopCore& core, std::string owner,
                                                  std::string id);
  ~PageTray() override;
  PageTray(const PageTray&) = delete;
  PageTray& operator=(const PageTray&) = delete;

  std::string_view kind() const override { return "a tray icon"; }
  const std::string& id() const { return id_; }
  const std::string& owner() const { return owner_; }

  // No image: the application's default window icon, or a blank one.
  Result<void> set_icon(std::shared_ptr<const ImageData> image);
  // No menu: an empty one.
  void set_menu(std::shared_ptr<MenuNode> menu);
  void set_tooltip(const std::string& tooltip);
  void set_title(const std::string& title);
  void set_visible(bool visible);
  // Where the icon's image file goes from now on; the image is written there at once.
  Result<void> set_temp_dir(std::filesystem::path dir);
  // Whether a left click on the X tray icon opens the menu; an indicator's host opens it either
  // way.
  void set_show_menu_on_left_click(bool show) { show_menu_on_left_click_ = show; }
  bool show_menu_on_left_click() const { return show_menu_on_left_click_; }
  // Draws the menu again from its nodes.
  void refresh_menu();

  // What the desktop shows now.
  bool visible() const;
  std::string tooltip() const;
  std::string title() const;
  const std::filesystem::path& image_path() const { return image_path_; }
  GtkWidget* menu_widget() const { return menu_widget_; }
  const std::string& indicator_id() const { return indicator_id_; }
  // Whether a tray host shows the icon: the X tray has embedded it, or the indicator has reached
  // the StatusNotifier watcher.
  bool embedded() const;
  // Where the X tray icon is on the screen (logical pixels); none for an indicator, whose place
  // only the tray host knows.
  struct Area {
    int x = 0, y = 0, width = 0, height = 0;
  };
  std::optional<Area> icon_area() const;

 private:
  PageTray(DesktopCore& core, std::string owner, std::string id);
  void build_x_tray_icon();
  void emit_scroll(int delta, int direction);
  static void on_scroll(AppIndicator*, int delta, int direction, void* self);
  static int on_icon_scroll(GtkStatusIcon*, GdkEventScroll* event, void* self);
  static int on_icon_press(GtkStatusIcon*, GdkEventButton* event, void* self);
  static void on_icon_click(GtkStatusIcon* icon, void* self);
  static void on_icon_menu(GtkStatusIcon* icon, unsigned button, unsigned time, void* self);

  std::weak_ptr<DesktopCore> core_;
  std::string owner_;
  std::string id_;
  std::string indicator_id_;
  AppIndicator* indicator_ = nullptr;
  GtkStatusIcon* status_icon_ = nullptr;
  GtkWidget* menu_widget_ = nullptr;
  std::shared_ptr<MenuNode> menu_;
  std::shared_ptr<const ImageData> image_;
  std::filesystem::path temp_dir_;
  std::filesystem::path image_path_;
  bool show_menu_on_left_click_ = true;
};

}  // namespace velmora::platform::gtk
