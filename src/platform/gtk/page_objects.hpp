// What pages made through the framework's object commands: one resource table per window, the
// menu bars that pages set, and the page-made trays in those tables. A page's objects are freed
// when the page goes away (a new document in its window, or the window closed); a window's table
// lives as long as the window, so its ids are never reused. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/menu_model.hpp"
#include "platform/resource_table.hpp"

namespace velmora::platform::gtk {

class DesktopCore;
class PageTray;

class PageObjects {
 public:
  ResourceTable& table(const std::string& label) { return tables_[label]; }

  void page_gone(DesktopCore& core, const std::string& label);
  // The window is gone too: so is the menu bar any page set for it.
  void window_closed(DesktopCore& core, const std::string& label);
  // A new window: it shows the application menu.
  void window_built(DesktopCore& core);

  // `window`'s own menu bar (none: the application menu, if any); `owner` gets its clicks.
  void set_window_menu(DesktopCore& core, const std::string& window, std::shared_ptr<MenuNode> menu,
                       const std::string& owner);
  // The menu bar of every window that has none of its own, windows built later included.
  void set_app_menu(DesktopCore& core, std::shared_ptr<MenuNode> menu, const std::string& owner);
  // Draws every menu bar and tray menu again from its nodes (after a page changed a menu).
  void refresh(DesktopCore& core);

  // The page-made tray with this id, in any window's table.
  std::shared_ptr<PageTray> tray_by_id(std::string_view id) const;

 private:
  struct Bar {
    std::shared_ptr<MenuNode> menu;
    std::string owner;
  };
  void draw_bars(DesktopCore& core);

  std::map<std::string, ResourceTable, std::less<>> tables_;
  std::optional<Bar> app_menu_;
  std::map<std::string, Bar, std::less<>> window_menus_;
};

}  // namespace velmora::platform::gtk
