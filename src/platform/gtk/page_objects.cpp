/*
 * Keeps one resource table per window and the menu bars that pages set, and redraws bars whenever
 * those choices change. `draw_bars` rebuilds every window's bar: the window's own bar, else the
 * application menu, else none. `page_gone` drops what a page owns, while `window_closed` also
 * drops the window's table and the bar set for that window.
 */
#include "platform/gtk/page_objects.hpp"

#include <gtk/gtk.h>

#include "platform/gtk/desktop_core.hpp"
#include "platform/gtk/desktop_window.hpp"
#include "platform/gtk/menu_widgets.hpp"
#include "platform/gtk/page_tray.hpp"

namespace velmora::platform::gtk {

void PageObjects::page_gone(DesktopCore& core, const std::string& label) {
  bool bars_changed = false;
  for (auto it = window_menus_.begin(); it != window_menus_.end();) {
    // Matches on the owner, so a bar this page set for another window is dropped too.
    if (it->second.owner == label) {
      it = window_menus_.erase(it);
      bars_changed = true;
    } else {
      ++it;
    }
  }
  if (app_menu_ && app_menu_->owner == label) {
    app_menu_.reset();
    bars_changed = true;
  }
  // The table stays, empty: the next page's ids follow the old page's, so that an id is never
  // handed out twice in a window.
  if (const auto found = tables_.find(label); found != tables_.end()) found->second.clear();
  // Bars are redrawn only when one was dropped.
  if (bars_changed) draw_bars(core);
}

void PageObjects::window_closed(DesktopCore& core, const std::string& label) {
  // This erase drops a bar set for the closing window by another page, which `page_gone` would
  // keep because it matches by owner.
  window_menus_.erase(label);
  page_gone(core, label);
  tables_.erase(label);
}

void PageObjects::window_built(DesktopCore& core) {
  // Without an application menu, a new window has no bar to draw.
  if (app_menu_) draw_bars(core);
}

void PageObjects::set_window_menu(DesktopCore& core, const std::string& window,
                                  std::shared_ptr<MenuNode> menu, const std::string& owner) {
  if (menu) {
    window_menus_[window] = Bar{std::move(menu), owner};
  } else {
    window_menus_.erase(window);
  }
  draw_bars(core);
}

void PageObjects::set_app_menu(DesktopCore& core, std::shared_ptr<MenuNode> menu,
                               const std::string& owner) {
  if (menu) {
    app_menu_ = Bar{std::move(menu), owner};
  } else {
    app_menu_.reset();
  }
  draw_bars(core);
}

void PageObjects::refresh(DesktopCore& core) {
  draw_bars(core);
  for (auto& [label, table] : tables_) {
    table.for_each([](ResourceId, const std::shared_ptr<Resource>& resource) {
      // Each page-made tray in any table rebuilds its menu from its nodes.
      if (auto* tray = dynamic_cast<PageTray*>(resource.get())) tray->refresh_menu();
    });
  }
}

std::shared_ptr<PageTray> PageObjects::tray_by_id(std::string_view id) const {
  std::shared_ptr<PageTray> found;
  for (const auto& [label, table] : tables_) {
    table.for_each([&](ResourceId, const std::shared_ptr<Resource>& resource) {
      auto tray = std::dynamic_pointer_cast<PageTray>(resource);
      // Tables are visited in label order. When several trays share an id, the last one found
      // wins; null means none matched.
      if (tray && tray->id() == id) found = tray;
    });
  }
  return found;
}

void PageObjects::draw_bars(DesktopCore& core) {
  for (const auto& window : core.all_windows()) {
    const std::string label = window->label();
    const auto own = window_menus_.find(label);
    const Bar* bar =
        own != window_menus_.end() ? &own->second : (app_menu_ ? &*app_menu_ : nullptr);
    if (!bar) {
      window->set_menu_bar(nullptr, nullptr);
      continue;
    }
    // Every window gets a new group and a new widget. The local reference is dropped once both
    // have been handed to the window.
    GtkAccelGroup* accel = gtk_accel_group_new();
    GtkWidget* widget =
        make_gtk_menu_bar(core, *bar->menu, MenuTarget{bar->owner, {{"window", label}}}, accel);
    window->set_menu_bar(widget, accel);
    g_object_unref(accel);
  }
}

}  // namespace velmora::platform::gtk
