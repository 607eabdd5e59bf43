// The menu family of framework commands: menus and their items in the calling page's resource
// table, shown as a popup or as a menu bar. The macOS application-menu commands change nothing
// on this desktop.
#include <fmt/format.h>
#include <gtk/gtk.h>

#include "platform/gtk/desktop_core.hpp"
#include "platform/gtk/desktop_window.hpp"
#include "platform/gtk/framework_commands.hpp"
#include "platform/gtk/menu_widgets.hpp"
#include "platform/menu_model.hpp"

namespace velmora::platform::gtk {
namespace {

using nlohmann::json;
using Node = std::shared_ptr<MenuNode>;

// Walks the spec and its nested submenus depth first and returns the first accelerator whose key
// this desktop cannot map, so one bad shortcut anywhere rejects the whole spec. Entries that carry
// no spec are skipped.
Result<void> check_keys(const MenuItemSpec& spec) {
  if (spec.accelerator) {
    if (auto known = check_accelerator_key(*spec.accelerator); !known) return known;
  }
  for (const MenuEntry& entry : spec.items) {
    if (!entry.spec) continue;
    if (auto known = check_keys(*entry.spec); !known) return known;
  }
  return {};
}

// The commands of one call, with the page's table at hand.
class MenuCall {
 public:
  // Error texts name the command as "menu|<name>". The table is the calling window's own;
  // `table()` creates an empty one through the map's `operator[]` when the window has none yet.
  explicit MenuCall(const FrameworkCall& call)
      : call_(call),
        in_("menu|" + std::string(call.name), call.args),
        table_(call.core.objects().table(call.window_label)) {}

  Result<json> run();

 private:
  // Reads the resource id under `key` ("rid" by default) and looks it up as a menu node. A missing
  // argument, an unknown id and a resource of another type all come back as the error.
  Result<Node> node(const char* key = "rid") const {
    auto rid = in_.rid(key);
    if (!rid) return std::unexpected(rid.error());
    return table_.get_as<MenuNode>(*rid, "a menu or menu item");
  }
  // Accepts only a node that holds items. Re-reading the id for the error text cannot fail here,
  // because `node()` has already read it.
  Result<Node> container() const {
    auto found = node();
    if (found && !(*found)->has_items()) {
      return fail(
          fmt::format("resource {} is {}, not a menu or submenu", *in_.rid(), (*found)->kind()));
    }
    return found;
  }
  // Accepts only a node that carries text, for the label, enabled, accelerator and icon commands.
  Result<Node> with_text() const {
    auto found = node();
    if (found && !(*found)->has_text())
      return fail(fmt::format("resource {} is {}, not a menu item", *in_.rid(), (*found)->kind()));
    return found;
  }
  // Accepts only check items, the one kind whose node keeps a `checked` state.
  Result<Node> check_item() const {
    auto found = node();
    if (found && (*found)->type != MenuKind::Check) {
      return fail(
          fmt::format("resource {} is {}, not a check menu item", *in_.rid(), (*found)->kind()));
    }
    return found;
  }
  // A change the menus on screen show at once.
  json changed() {
    // Nodes are edited in place, so every menu bar and page-made tray menu is redrawn from them;
    // this must come after the edit to show it.
    call_.core.objects().refresh(call_.core);
    return json(nullptr);
  }
  // With no label the calling window is used. A window that is known but has no toplevel widget
  // counts as not found.
  Result<std::shared_ptr<DesktopWindow>> window(const std::optional<std::string>& label) const {
    const std::string& wanted = label ? *label : call_.window_label;
    auto found = call_.core.find_window(wanted);
    if (!found || !found->toplevel())
      return fail(fmt::format("command {}: window {} not found", in_.command(), wanted));
    return found;
  }

  Result<json> make();
  Result<json> insert(std::size_t position);
  Result<json> remove();
  Result<json> remove_at();
  Result<json> popup();
  Result<json> create_default();
  Result<json> set_as_menu_bar(bool everywhere);

  // `call_` is a reference, and `table_` refers into a `std::map` entry, which stays valid across
  // later inserts; a MenuCall lasts for one `run()` only.
  const FrameworkCall& call_;
  ArgReader in_;
  ResourceTable& table_;
};

// The keys are checked before `make_menu_node`, so a bad accelerator leaves no new nodes in the
// table. The answer gives the rid that the table gave the new root, plus its id.
Result<json> MenuCall::make() {
  auto spec = read_menu_spec(call_.args, in_.command());
  if (!spec) return std::unexpected(spec.error());
  if (auto known = check_keys(*spec); !known) return std::unexpected(known.error());
  auto made = make_menu_node(*spec, table_);
  if (!made) return std::unexpected(made.error());
  return json{{"rid", *table_.find(**made)}, {"id", (*made)->id}};
}

Result<json> MenuCall::insert(std::size_t position) {
  auto menu = container();
  if (!menu) return std::unexpected(menu.error());
  // `run()` passes 0 for "prepend". "append" uses the current count, so a menu with 3 items gets
  // the new entries at position 3.
  if (call_.name == "append") position = (*menu)->items.size();
  if (call_.name == "insert") {
    auto at = in_.index("position");
    if (!at) return std::unexpected(at.error());
    position = *at;
  }
  // Every entry's keys are checked before anything is inserted, so a failing accelerator leaves
  // the menu unchanged.
  auto entries = read_menu_entries(call_.args, in_.command());
  if (!entries) return std::unexpected(entries.error());
  for (const MenuEntry& entry : *entries) {
    if (!entry.spec) continue;
    if (auto known = check_keys(*entry.spec); !known) return std::unexpected(known.error());
  }
  if (auto inserted = insert_menu_entries(**menu, position, *entries, table_); !inserted) {
    return std::unexpected(inserted.error());
  }
  return changed();
}

// Both arguments are read before either error is returned; the menu's error is reported first.
Result<json> MenuCall::remove() {
  auto menu = container();
  auto item = node("item");
  if (!menu) return std::unexpected(menu.error());
  if (!item) return std::unexpected(item.error());
  auto& items = (*menu)->items;
  // Matches on node identity (the shared pointer), not on an equal node, and only the first
  // occurrence is erased. The node stays in the resource table, so its rid still resolves.
  const auto found = std::find(items.begin(), items.end(), *item);
  if (found == items.end())
    return fail(fmt::format("resource {} is not an item of menu {}", *in_.rid("item"), *in_.rid()));
  items.erase(found);
  return changed();
}

Result<json> MenuCall::remove_at() {
  auto menu = container();
  auto at = in_.index("position");
  if (!menu) return std::unexpected(menu.error());
  if (!at) return std::unexpected(at.error());
  auto& items = (*menu)->items;
  // With 3 items, positions 0 to 2 are accepted and 3 fails.
  if (*at >= items.size()) {
    return fail(
        fmt::format("position {} is out of range: the menu has {} items", *at, items.size()));
  }
  // This copy keeps the node alive after the erase, so it can still be described in the answer.
  const Node removed = items[*at];
  items.erase(items.begin() + *at);
  // The null that `changed()` returns is dropped; the answer is the removed item's description.
  changed();
  return describe_menu_node(*removed, table_);
}

Result<json> MenuCall::popup() {
  auto args = read_popup(call_.args);
  if (!args) return std::unexpected(args.error());
  auto menu = container();
  if (!menu) return std::unexpected(menu.error());
  // With no "window" argument, the calling window is used.
  auto shown_in = window(args->window);
  if (!shown_in) return std::unexpected(shown_in.error());
  GtkWidget* toplevel = (*shown_in)->toplevel();
  GdkWindow* surface = gtk_widget_get_window(toplevel);
  // A window without a GdkWindow, or one that is hidden, cannot anchor the popup.
  if (!surface || !gtk_widget_get_visible(toplevel)) {
    return fail(fmt::format("window {} is not shown", (*shown_in)->label()));
  }
  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(surface)));
  // The anchor is a 1×1 rectangle. Both gravities are north-west, so the menu's top-left corner
  // sits on the point.
  GdkRectangle at{0, 0, 1, 1};
  if (args->at) {
    at.x = static_cast<int>(args->at->first);
    at.y = static_cast<int>(args->at->second);
  } else {
    // With no "at", the pointer's current position relative to the window is used.
    gdk_window_get_device_position(surface, pointer, &at.x, &at.y, nullptr);
  }
  // The call came from a page, not from an input event: the popup gets a press of its own to
  // take the pointer from.
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  // The event holds its own reference to the window; `gdk_event_free` below releases it together
  // with the event.
  trigger->button.window = GDK_WINDOW(g_object_ref(surface));
  trigger->button.time = GDK_CURRENT_TIME;
  trigger->button.x = at.x;
  trigger->button.y = at.y;
  trigger->button.button = GDK_BUTTON_SECONDARY;
  gdk_event_set_device(trigger, pointer);
  GtkWidget* shown =
      make_gtk_menu(call_.core, **menu,
                    MenuTarget{call_.window_label, {{"window", (*shown_in)->label()}}}, nullptr);
  gtk_widget_show_all(shown);
  gtk_menu_attach_to_widget(GTK_MENU(shown), toplevel, nullptr);
  // Gone once closed; the item's click has been delivered by then.
  g_signal_connect(shown, "deactivate", G_CALLBACK(+[](GtkWidget* menu, gpointer) {
                     // Held: the window may take the menu down with it before the idle runs.
                     g_idle_add(
                         [](gpointer data) -> gboolean {
                           // Destroys the menu, then drops the reference taken when the idle was
                           // queued.
                           gtk_widget_destroy(GTK_WIDGET(data));
                           g_object_unref(data);
                           return G_SOURCE_REMOVE;
                         },
                         g_object_ref(menu));
                   }),
                   nullptr);
  // The synthetic press is passed as the trigger event, so GTK takes its grab from it.
  gtk_menu_popup_at_rect(GTK_MENU(shown), surface, &at, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, trigger);
  gdk_event_free(trigger);
  // GTK leaves a menu unshown when it cannot take the pointer and keyboard.
  if (!gtk_widget_get_mapped(shown)) {
    // An unshown menu is destroyed here, and the command fails.
    gtk_widget_destroy(shown);
    return fail(fmt::format("the menu could not be shown in window {}", (*shown_in)->label()));
  }
  return json(nullptr);
}

Result<json> MenuCall::create_default() {
  struct EditItem {
    const char* id;
    const char* text;
    const char* accelerator;
    EditCommand command;
  };
  // A row with a null id stands for a separator. The row order must match the built submenu's
  // items one to one, because the edit commands are assigned by index below.
  static constexpr EditItem EDIT_ITEMS[] = {
      {"undo", "Undo", "Ctrl+Z", EditCommand::Undo},
      {"redo", "Redo", "Ctrl+Shift+Z", EditCommand::Redo},
      {nullptr, nullptr, nullptr, EditCommand::Nothing},
      {"cut", "Cut", "Ctrl+X", EditCommand::Cut},
      {"copy", "Copy", "Ctrl+C", EditCommand::Copy},
      {"paste", "Paste", "Ctrl+V", EditCommand::Paste},
      {nullptr, nullptr, nullptr, EditCommand::Nothing},
      {"select_all", "Select All", "Ctrl+A", EditCommand::SelectAll},
  };
  json items = json::array();
  for (const EditItem& item : EDIT_ITEMS) {
    items.push_back(item.id ? json{{"kind", "item"},
                                   {"id", item.id},
                                   {"text", item.text},
                                   {"accelerator", item.accelerator}}
                            : json{{"kind", "separator"}});
  }
  const json spec{
      {"kind", "menu"},
      {"items", {{{"kind", "submenu"}, {"id", "edit"}, {"text", "Edit"}, {"items", items}}}}};
  // The default menu goes through the same parser and builder as a page's own menus.
  auto parsed = read_menu_spec(spec, in_.command());
  if (!parsed) return std::unexpected(parsed.error());
  auto made = make_menu_node(*parsed, table_);
  if (!made) return std::unexpected(made.error());
  // The root was built with exactly one item, the Edit submenu.
  const Node edit = (*made)->items.front();
  // Index i of the submenu gets row i's command. For example, item 3 is "cut" and gets
  // `EditCommand::Cut`, while separators get `Nothing`.
  for (std::size_t i = 0; i < edit->items.size(); ++i) edit->items[i]->edit = EDIT_ITEMS[i].command;
  return json{{"rid", *table_.find(**made)}, {"id", (*made)->id}};
}

Result<json> MenuCall::set_as_menu_bar(bool everywhere) {
  // A null rid clears the bar. Any value that is neither a rid nor null is reported as a "needs"
  // error.
  auto rid = in_.optional_rid("rid");
  if (!rid) return std::unexpected(in_.needs("rid", "a resource id or null"));
  Node menu;
  if (*rid) {
    auto found = table_.get_as<MenuNode>(**rid, "a menu");
    if (!found) return std::unexpected(found.error());
    // Only a top-level menu is accepted; a submenu is refused.
    if ((*found)->type != MenuKind::Menu)
      return fail(fmt::format("resource {} is {}, not a menu", **rid, (*found)->kind()));
    menu = std::move(*found);
  }
  if (everywhere) {
    // The "window" argument is ignored here. The menu becomes the bar of every window without a
    // bar of its own, and the calling page gets its clicks.
    call_.core.objects().set_app_menu(call_.core, std::move(menu), call_.window_label);
    return json(nullptr);
  }
  // The target window defaults to the caller's. The calling page is recorded as the owner that
  // receives the clicks.
  auto label = in_.optional_string("window");
  if (!label) return std::unexpected(label.error());
  auto target = window(*label);
  if (!target) return std::unexpected(target.error());
  call_.core.objects().set_window_menu(call_.core, (*target)->label(), std::move(menu),
                                       call_.window_label);
  return json(nullptr);
}

// Names are compared one after another. Any name not matched falls through to
// `unsupported_command`.
Result<json> MenuCall::run() {
  const std::string_view name = call_.name;
  if (name == "new") return make();
  if (name == "append" || name == "prepend" || name == "insert") return insert(0);
  if (name == "remove") return remove();
  if (name == "remove_at") return remove_at();
  if (name == "popup") return popup();
  if (name == "create_default") return create_default();
  if (name == "set_as_app_menu") return set_as_menu_bar(true);
  if (name == "set_as_window_menu") return set_as_menu_bar(false);
  if (name == "items") {
    auto menu = container();
    if (!menu) return std::unexpected(menu.error());
    json out = json::array();
    // One description per direct item of the menu.
    for (const Node& item : (*menu)->items) out.push_back(describe_menu_node(*item, table_));
    return out;
  }
  // Both arguments are read before either error is returned. An id that matches no node yields
  // null, not an error.
  if (name == "get") {
    auto menu = container();
    auto id = in_.string("id");
    if (!menu) return std::unexpected(menu.error());
    if (!id) return std::unexpected(id.error());
    const Node found = (*menu)->find_id(*id);
    return found ? describe_menu_node(*found, table_) : json(nullptr);
  }
  if (name == "set_as_windows_menu_for_nsapp" || name == "set_as_help_menu_for_nsapp") {
    // A macOS application menu role: nothing on this desktop.
    auto menu = container();
    if (!menu) return std::unexpected(menu.error());
    return json(nullptr);
  }
  if (name == "text" || name == "set_text" || name == "is_enabled" || name == "set_enabled" ||
      name == "set_accelerator" || name == "set_icon") {
    auto item = with_text();
    if (!item) return std::unexpected(item.error());
    MenuNode& node = **item;
    // The two getters return before any change. Every setter ends in the shared `changed()` at the
    // bottom.
    if (name == "text") return json(node.text);
    if (name == "is_enabled") return json(node.enabled);
    if (name == "set_text") {
      auto text = in_.string("text");
      if (!text) return std::unexpected(text.error());
      node.text = std::move(*text);
    } else if (name == "set_enabled") {
      auto enabled = in_.boolean("enabled");
      if (!enabled) return std::unexpected(enabled.error());
      node.enabled = *enabled;
    } else if (name == "set_accelerator") {
      // A null accelerator clears the shortcut. A parse error is prefixed with the command name,
      // and the key is checked the same way `check_keys` checks it.
      auto text = in_.optional_string("accelerator");
      if (!text) return std::unexpected(text.error());
      std::optional<Accelerator> accelerator;
      if (*text) {
        auto parsed = parse_accelerator(**text);
        if (!parsed) return fail(fmt::format("command {}: {}", in_.command(), parsed.error().text));
        if (auto known = check_accelerator_key(*parsed); !known)
          return std::unexpected(known.error());
        accelerator = std::move(*parsed);
      }
      node.accelerator = std::move(accelerator);
    } else {
      // A null icon clears it. Otherwise the rid must name an image, which the node then shares
      // ownership of.
      auto icon_rid = in_.optional_rid("icon");
      if (!icon_rid) return std::unexpected(icon_rid.error());
      std::shared_ptr<const ImageData> icon;
      if (*icon_rid) {
        auto image = table_.get_as<ImageData>(**icon_rid, "an image");
        if (!image) return std::unexpected(image.error());
        icon = std::move(*image);
      }
      node.icon = std::move(icon);
    }
    return changed();
  }
  if (name == "is_checked" || name == "set_checked") {
    auto item = check_item();
    if (!item) return std::unexpected(item.error());
    if (name == "is_checked") return json((*item)->checked);
    auto checked = in_.boolean("checked");
    if (!checked) return std::unexpected(checked.error());
    (*item)->checked = *checked;
    return changed();
  }
  return std::unexpected(unsupported_command(call_, "menu"));
}

}  // namespace

// A fresh MenuCall is built for each framework call.
Result<nlohmann::json> run_menu_command(const FrameworkCall& call) { return MenuCall(call).run(); }

}  // namespace velmora::platform::gtk
