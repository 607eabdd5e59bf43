/*
 * Turns menu node trees into GTK menus and menu bars, and routes item clicks back to pages. Both
 * builders fill a shell through `fill`, which calls `make_item` for each node and recurses into
 * submenus. Each clickable item carries a heap `Click` with weak references to the core and its
 * node, plus the target; the `Click` is freed when the signal connection goes away. On activation,
 * the handler copies a check item's state into its node, runs any editing command in a web view,
 * and then emits MENU_EVENT to the target's owner.
 */
#include "platform/gtk/menu_widgets.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/desktop_core.hpp"
#include "platform/gtk/desktop_window.hpp"
#include "platform/gtk/event_channel.hpp"
#include "platform/gtk/pixbuf.hpp"

namespace velmora::platform::gtk {
namespace {

// Weak references turn a click into a no-op once the core or the node is gone, for example after
// the page that made the node went away.
struct Click {
  std::weak_ptr<DesktopCore> core;
  std::weak_ptr<MenuNode> node;
  MenuTarget target;
};

// A one-character key maps through its byte as a Unicode code point, so "Z" becomes
// `gdk_unicode_to_keyval('Z')`. Longer keys are looked up by GDK key name, such as "F5". An
// unknown key yields 0.
guint keyval_of(const Accelerator& accelerator) {
  if (accelerator.key.size() == 1)
    return gdk_unicode_to_keyval(static_cast<unsigned char>(accelerator.key[0]));
  return gdk_keyval_from_name(accelerator.key.c_str());
}

GdkModifierType modifiers_of(const Accelerator& accelerator) {
  int mods = 0;
  if (accelerator.ctrl) mods |= GDK_CONTROL_MASK;
  if (accelerator.shift) mods |= GDK_SHIFT_MASK;
  // `alt` maps to the MOD1 mask.
  if (accelerator.alt) mods |= GDK_MOD1_MASK;
  if (accelerator.super) mods |= GDK_SUPER_MASK;
  return static_cast<GdkModifierType>(mods);
}

const char* editing_command(EditCommand command) {
  switch (command) {
    case EditCommand::Undo:
      return WEBKIT_EDITING_COMMAND_UNDO;
    case EditCommand::Redo:
      return WEBKIT_EDITING_COMMAND_REDO;
    case EditCommand::Cut:
      return WEBKIT_EDITING_COMMAND_CUT;
    case EditCommand::Copy:
      return WEBKIT_EDITING_COMMAND_COPY;
    case EditCommand::Paste:
      return WEBKIT_EDITING_COMMAND_PASTE;
    case EditCommand::SelectAll:
      return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    // `Nothing` falls through to null, which the click handler reads as "no editing command".
    case EditCommand::Nothing:
      break;
  }
  return nullptr;
}

// The window a menu is used in: the one it shows in, or for a tray's menu the active window.
std::shared_ptr<DesktopWindow> used_in(DesktopCore& core, const MenuTarget& target) {
  // A "window" label in the target is taken as it stands, even when no such window is found.
  // Otherwise the first active toplevel is used, and null is returned when none is active.
  if (const auto label = target.source.find("window");
      label != target.source.end() && label->is_string()) {
    return core.find_window(label->get<std::string>());
  }
  for (const auto& window : core.all_windows()) {
    if (window->toplevel() && gtk_window_is_active(GTK_WINDOW(window->toplevel()))) return window;
  }
  return nullptr;
}

void on_item_activate(GtkMenuItem* item, gpointer data) {
  const auto& click = *static_cast<Click*>(data);
  auto core = click.core.lock();
  auto node = click.node.lock();
  if (!core || !node) return;
  // GTK's own toggle runs before this handler, so the widget already shows the new state, and the
  // node copies it.
  if (node->type == MenuKind::Check) {
    node->checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) != FALSE;
    // Other drawings of the item show the new state; not from inside this widget's own signal.
    core->post([weak = click.core] {
      if (auto alive = weak.lock()) alive->objects().refresh(*alive);
    });
  }
  if (const char* command = editing_command(node->edit)) {
    // The engine runs it in the focused frame of the window's web view.
    const auto window = used_in(*core, click.target);
    if (window && window->web_view())
      webkit_web_view_execute_editing_command(window->web_view(), command);
  }
  // The payload starts from the target's source ({"window": …} or {"tray": …}) and adds the item's
  // id, plus the new state for a check item.
  nlohmann::json payload = click.target.source;
  payload["id"] = node->id;
  if (node->type == MenuKind::Check) payload["checked"] = node->checked;
  emit_event(*core, click.target.owner, MENU_EVENT, payload);
}

GtkWidget* make_item(DesktopCore& core, const std::shared_ptr<MenuNode>& node,
                     const MenuTarget& target, GtkAccelGroup* accel);

void fill(DesktopCore& core, GtkWidget* shell, const MenuNode& menu, const MenuTarget& target,
          GtkAccelGroup* accel) {
  for (const auto& node : menu.items) {
    GtkWidget* item = make_item(core, node, target, accel);
    gtk_widget_show(item);
    // Each item is shown one by one because the shell itself is shown later by its caller.
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
  }
}

// The item's label, with its icon before it when it has one.
void add_label(GtkWidget* item, const MenuNode& node) {
  GtkWidget* label = gtk_accel_label_new(node.text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  // Tying the label to the item lets it show shortcuts from the item's accel group. The explicit
  // accelerator set next also draws the shortcut in popups, which have no group.
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  if (node.accelerator && keyval_of(*node.accelerator) != 0) {
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), keyval_of(*node.accelerator),
                              modifiers_of(*node.accelerator));
  }
  GtkWidget* content = label;
  if (node.icon) {
    // When the icon cannot be turned into a pixbuf, the item shows its label alone. A usable icon
    // is scaled to 16×16 whatever its aspect ratio.
    if (auto pixbuf = pixbuf_from_icon(node.icon->icon())) {
      const int size = 16;
      GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf->get(), size, size, GDK_INTERP_BILINEAR);
      GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
      GtkWidget* image = gtk_image_new_from_pixbuf(scaled);
      // The image widget holds its own reference to the pixbuf, so the local one is dropped.
      g_object_unref(scaled);
      gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
      gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
      content = box;
    }
  }
  gtk_widget_show_all(content);
  gtk_container_add(GTK_CONTAINER(item), content);
}

GtkWidget* make_item(DesktopCore& core, const std::shared_ptr<MenuNode>& node,
                     const MenuTarget& target, GtkAccelGroup* accel) {
  if (node->type == MenuKind::Separator) return gtk_separator_menu_item_new();
  GtkWidget* item = node->type == MenuKind::Check ? gtk_check_menu_item_new() : gtk_menu_item_new();
  add_label(item, *node);
  gtk_widget_set_sensitive(item, node->enabled);
  if (node->type == MenuKind::Check)
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node->checked);
  // A submenu item gets no click handler and no accelerator of its own. Its submenu shares the
  // parent's accel group.
  if (node->type == MenuKind::Submenu) {
    GtkWidget* submenu = gtk_menu_new();
    if (accel) gtk_menu_set_accel_group(GTK_MENU(submenu), accel);
    fill(core, submenu, *node, target, accel);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
    return item;
  }
  // Shortcuts are only registered when an accel group is given; popups pass null.
  if (accel && node->accelerator) {
    if (const guint key = keyval_of(*node->accelerator)) {
      gtk_widget_add_accelerator(item, "activate", accel, key, modifiers_of(*node->accelerator),
                                 GTK_ACCEL_VISIBLE);
    }
  }
  // The connection owns the `Click`. The destroy notifier deletes it when the handler is
  // disconnected, for instance when the item is destroyed.
  auto* click = new Click{core.weak_from_this(), node, target};
  g_signal_connect_data(
      item, "activate", G_CALLBACK(&on_item_activate), click,
      [](gpointer data, GClosure*) { delete static_cast<Click*>(data); }, GConnectFlags{});
  return item;
}

}  // namespace

GtkWidget* make_gtk_menu(DesktopCore& core, const MenuNode& menu, const MenuTarget& target,
                         GtkAccelGroup* accel) {
  GtkWidget* shell = gtk_menu_new();
  if (accel) gtk_menu_set_accel_group(GTK_MENU(shell), accel);
  fill(core, shell, menu, target, accel);
  return shell;
}

// The group is not set on the bar itself; only the submenus made through `make_item` receive it.
GtkWidget* make_gtk_menu_bar(DesktopCore& core, const MenuNode& menu, const MenuTarget& target,
                             GtkAccelGroup* accel) {
  GtkWidget* bar = gtk_menu_bar_new();
  fill(core, bar, menu, target, accel);
  return bar;
}

Result<void> check_accelerator_key(const Accelerator& accelerator) {
  // Both values mean the key was not recognised: 0 from either mapping, or the void symbol.
  if (keyval_of(accelerator) == 0 || keyval_of(accelerator) == GDK_KEY_VoidSymbol) {
    return fail(fmt::format("invalid accelerator \"{}\"", accelerator.text));
  }
  return {};
}

}  // namespace velmora::platform::gtk
