// GTK menus drawn from a page's menu nodes. A click on an item reaches the page that made the
// menu as the event MENU_EVENT with {id, window} (the window the menu showed in) or {id, tray}.
// An item of the default Edit menu also runs its editing command in the web view of the window
// the menu showed in (for a tray's menu: the active window).
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/menu_model.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkAccelGroup GtkAccelGroup;

namespace velmora::platform::gtk {

class DesktopCore;

inline constexpr std::string_view MENU_EVENT = "velmora://menu";

// Where a drawn menu belongs: the page that gets its clicks, and what the click payload names
// beside the item's id ({"window": label} or {"tray": id}).
struct MenuTarget {
  std::string owner;
  nlohmann::json source;
};

// Main thread. New widgets, floating. `accel` (may be null) receives the items' shortcuts.
GtkWidget* make_gtk_menu(DesktopCore& core, const MenuNode& menu, const MenuTarget& target,
                         GtkAccelGroup* accel);
GtkWidget* make_gtk_menu_bar(DesktopCore& core, const MenuNode& menu, const MenuTarget& target,
                             GtkAccelGroup* accel);

// Whether the key of `accelerator` is one this desktop knows.
Result<void> check_accelerator_key(const Accelerator& accelerator);

}  // namespace velmora::platform::gtk
