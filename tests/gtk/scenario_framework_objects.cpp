// The object commands under the program's real grant, from the page of window `backups`: images
// round-trip their pixels, menus are built, read back and changed, a popup's, a menu bar's and a
// page-made tray's item clicks come back to the page as events, closed ids are gone, bad
// arguments give their error texts, and a new page frees what the old one made.
#include <fmt/format.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/gtk/desktop_core.hpp"
#include "platform/gtk/desktop_window.hpp"
#include "platform/gtk/page_tray.hpp"
#include "platform/gtk/pixbuf.hpp"
#include "probe.hpp"

namespace velmora::probe {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// --- GTK side, main thread -------------------------------------------------------------------

std::string label_of(GtkWidget* widget) {
  // Searches depth-first for the first GtkLabel with non-empty text. A label with empty text
  // returns "", so the loop keeps looking in later siblings instead of stopping. Widgets that are
  // neither labels nor containers give "".
  if (GTK_IS_LABEL(widget)) return gtk_label_get_text(GTK_LABEL(widget));
  if (!GTK_IS_CONTAINER(widget)) return "";
  std::string found;
  // The list is newly allocated and must be freed after the loop. The widgets in it are not owned,
  // so only the list itself is freed.
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child && found.empty(); child = child->next)
    found = label_of(GTK_WIDGET(child->data));
  g_list_free(children);
  return found;
}

// The menu item with this text in `shell` or its submenus.
GtkWidget* find_item(GtkWidget* shell, std::string_view text) {
  // Searches depth-first in child order and returns the first menu item whose label text equals
  // `text`. An item's own label is checked before its submenu, so an item named like one of its
  // own subitems wins.
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* child = children; child && !found; child = child->next) {
    auto* item = GTK_WIDGET(child->data);
    // Children that are not menu items carry no label to match here and are skipped.
    if (!GTK_IS_MENU_ITEM(item)) continue;
    if (label_of(item) == text) found = item;
    GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
    // Descends into the submenu only when this item did not match. This is how `Tool` is found
    // inside `Tools` from the bar.
    if (!found && submenu) found = find_item(submenu, text);
  }
  g_list_free(children);
  return found;
}

GtkWidget* find_menu_bar(GtkWidget* widget) {
  // Returns the first menu bar in a depth-first walk of the widget tree, or nullptr when the tree
  // holds none.
  if (GTK_IS_MENU_BAR(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child && !found; child = child->next)
    found = find_menu_bar(GTK_WIDGET(child->data));
  g_list_free(children);
  return found;
}

// The popup menu on screen now, if any.
GtkWidget* shown_popup() {
  // A popup GtkMenu sits as the child of its own toplevel window, so every toplevel is checked.
  // The loop does not break, so if several match, the last visible one in the list is returned.
  GtkWidget* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* item = all; item; item = item->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
    if (gtk_widget_get_visible(GTK_WIDGET(item->data)) && child && GTK_IS_MENU(child))
      found = child;
  }
  // The toplevel list is a new list of unowned widgets, so only the list is freed.
  g_list_free(all);
  return found;
}

// The texts of the items of a menu or menu bar, each followed by "|".
std::string item_texts(GtkWidget* shell) {
  // Adds one entry per child, separators included. An item without a label adds just "|". For
  // example, items Save, Pin and Tools give "Save|Pin|Tools|".
  std::string texts;
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* child = children; child; child = child->next)
    texts += label_of(GTK_WIDGET(child->data)) + "|";
  g_list_free(children);
  return texts;
}

// The texts of the items of the menu bar of window `label` ("" when it has none).
std::string bar_texts(Probe& probe, const std::string& label) {
  // Runs on the GTK main thread through call_on_main. Gives "" when the window is unknown, has no
  // toplevel, or has no menu bar.
  return probe.app().call_on_main([&] {
    auto window = desktop(probe).find_window(label);
    GtkWidget* bar = window && window->toplevel() ? find_menu_bar(window->toplevel()) : nullptr;
    return bar ? item_texts(bar) : std::string();
  });
}

// Where the popup on screen shows: the window it belongs to, and its offset from that window's
// origin.
struct PopupPlace {
  // The label of the window whose toplevel the popup is attached to, or "<another widget>" when
  // the popup is attached to something else.
  std::string window;
  // The offset in screen pixels of the popup's GdkWindow origin from the owner's GdkWindow origin.
  int dx = 0, dy = 0;
};

// Polls up to 100 times, sleeping 50 ms after each miss (about 5 s in all). Returns nullopt if no
// mapped, attached popup appears in that time.
std::optional<PopupPlace> popup_place(Probe& probe) {
  for (int i = 0; i < 100; ++i, std::this_thread::sleep_for(50ms)) {
    auto place = probe.app().call_on_main([&]() -> std::optional<PopupPlace> {
      GtkWidget* menu = shown_popup();
      GtkWidget* owner = menu ? gtk_menu_get_attach_widget(GTK_MENU(menu)) : nullptr;
      GdkWindow* shown = menu ? gtk_widget_get_window(gtk_widget_get_toplevel(menu)) : nullptr;
      // Waits for the menu to be mapped, and for it to have an attach widget and a GdkWindow.
      // Until then there are no origins to compare.
      if (!owner || !shown || !gtk_widget_get_mapped(menu)) return std::nullopt;
      for (const auto& window : desktop(probe).all_windows()) {
        // The attach widget must be the toplevel of one of the desktop's windows for the popup to
        // count as shown on that window.
        if (window->toplevel() != owner) continue;
        int x = 0, y = 0, owner_x = 0, owner_y = 0;
        gdk_window_get_origin(shown, &x, &y);
        gdk_window_get_origin(gtk_widget_get_window(owner), &owner_x, &owner_y);
        // Both origins are root coordinates, so their difference is the offset. For example, a
        // popup at 130,240 over a window at 100,200 gives 30,40.
        return PopupPlace{window->label(), x - owner_x, y - owner_y};
      }
      // A popup attached elsewhere still counts as found. The caller then fails on the label
      // rather than waiting out the timeout.
      return PopupPlace{"<another widget>"};
    });
    if (place) return place;
  }
  return std::nullopt;
}

bool activate_in_bar(Probe& probe, const std::string& label, std::string_view text) {
  // Looks the item up in the window's menu bar and its submenus, then emits activate on it the way
  // a click would. Returns false when the window, bar or item is missing.
  return probe.app().call_on_main([&] {
    auto window = desktop(probe).find_window(label);
    GtkWidget* bar = window && window->toplevel() ? find_menu_bar(window->toplevel()) : nullptr;
    GtkWidget* item = bar ? find_item(bar, text) : nullptr;
    if (item) gtk_widget_activate(item);
    return item != nullptr;
  });
}

// Waits for the popup to show, then picks the item as a click would.
bool activate_in_popup(Probe& probe, std::string_view text) {
  // Polls up to 100 times, 50 ms apart. The popup may not be on screen yet when the page's popup
  // command returns.
  for (int i = 0; i < 100; ++i) {
    const bool done = probe.app().call_on_main([&] {
      GtkWidget* menu = shown_popup();
      GtkWidget* item = menu ? find_item(menu, text) : nullptr;
      // Passing TRUE as the last argument closes the menu after the item is activated, so no popup
      // lingers for the next step.
      if (item) gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), item, TRUE);
      return item != nullptr;
    });
    if (done) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

struct TrayFacts {
  // `found` false means no tray has that id, and the other fields then keep their defaults.
  // `image` means the tray's image file exists on disk.
  bool found = false, visible = false, image = false, embedded = false;
  std::string tooltip, title;
};

TrayFacts tray_facts(Probe& probe, const std::string& id) {
  // Reads the tray's state on the GTK main thread through the desktop's object table, looking it
  // up by id.
  return probe.app().call_on_main([&] {
    TrayFacts facts;
    auto tray = desktop(probe).objects().tray_by_id(id);
    if (!tray) return facts;
    facts = {true,
             tray->visible(),
             std::filesystem::exists(tray->image_path()),
             tray->embedded(),
             tray->tooltip(),
             tray->title()};
    return facts;
  });
}

// The X window of the tray icon `id` once the tray says it is embedded and the tray host
// (trayer) shows it: the probe's only visible window of tray size. Empty if it never is.
std::string tray_icon_window(Probe& probe, const std::string& id) {
  // Lists the visible windows of class name gtk_probe and prints those whose width is 0 to 32. For
  // example, "Geometry: 24x24" matches, while "Geometry: 400x300" does not, because the regex
  // needs an `x` right after at most two digits within that range.
  const std::string command =
      "for w in $(xdotool search --onlyvisible --classname gtk_probe 2>/dev/null); do "
      "xdotool getwindowgeometry \"$w\" | grep -Eq 'Geometry: ([0-9]|[12][0-9]|3[0-2])x' "
      "&& echo \"$w\"; done";
  // Tries 50 times, 100 ms apart. The shell command only runs once the tray itself reports it is
  // embedded.
  for (int i = 0; i < 50; ++i, std::this_thread::sleep_for(100ms)) {
    if (!tray_facts(probe, id).embedded) continue;
    FILE* pipe = ::popen(command.c_str(), "r");
    // If the shell cannot be started, the function gives up at once and returns an empty result
    // without retrying.
    if (!pipe) return "";
    // fgets reads only the first line, so the first matching window is used. A decimal X window id
    // fits in 32 bytes.
    char line[32] = {};
    const bool read = std::fgets(line, sizeof(line), pipe) != nullptr;
    ::pclose(pipe);
    std::string window(line);
    // Strips the trailing newline that echo adds, so the id can be passed to xdotool and
    // std::stoul.
    while (!window.empty() && std::isspace(static_cast<unsigned char>(window.back()))) {
      window.pop_back();
    }
    if (read && !window.empty()) return window;
  }
  return "";
}

// --- the page ---------------------------------------------------------------------------------

// A 3x1 PNG (red, green, half-transparent blue) as a file and as bytes.
struct Png {
  std::filesystem::path path;
  std::vector<std::uint8_t> bytes;
  // Three pixels of four bytes each. These are the bytes the page should get back when it decodes
  // the file from a path or from bytes.
  std::vector<std::uint8_t> rgba{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 128};
};

Png make_png() {
  // The file name carries the process id, so concurrent probe runs do not share a file. The bytes
  // are read back from the written file, so the page receives exactly the encoded PNG.
  Png png;
  png.path =
      std::filesystem::temp_directory_path() / fmt::format("velmora-probe-{}.png", ::getpid());
  (void)platform::gtk::write_icon_png(platform::Icon{png.rgba, 3, 1}, png.path);
  std::ifstream in(png.path, std::ios::binary);
  png.bytes.assign(std::istreambuf_iterator<char>(in), {});
  return png;
}

void check_table(Probe& probe, platform::Window& backups, const Png& png) {
  // A single page script makes every call through settle, and the checks read each answer as an
  // object with ok and value, or with error. In the format string, doubled braces become literal
  // braces. The two {} slots receive the PNG's path and bytes as JSON literals. Calls run one
  // after another, so later calls see the effects of earlier ones.
  run_in_page(backups, fmt::format(R"(
  const inv = (command, args) => settle(api.core.invoke('plugin:' + command, args));
  const pixels = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 255];
  const image = (await inv('image|new', {{ rgba: pixels, width: 2, height: 2 }})).value;
  const fromPath = (await inv('image|from_path', {{ path: {} }})).value;
  const fromBytes = (await inv('image|from_bytes', {{ bytes: {} }})).value;
  const menu = (await inv('menu|new', {{ kind: 'menu', items: [
    {{ kind: 'item', id: 'open', text: 'Open', accelerator: 'CmdOrCtrl+O' }},
    {{ kind: 'check', id: 'wrap', text: 'Wrap', checked: true }},
    {{ kind: 'separator' }},
    {{ kind: 'submenu', id: 'more', text: 'More', items: [{{ kind: 'item', id: 'deep', text: 'Deep' }}] }},
  ] }})).value;
  const items = (await inv('menu|items', {{ rid: menu.rid }})).value;
  const open = items[0].rid, wrap = items[1].rid;
  const r = {{
    image, fromBytes, rgba: await inv('image|rgba', {{ rid: image }}), size: await inv('image|size', {{ rid: image }}),
    pathSize: await inv('image|size', {{ rid: fromPath }}), pathRgba: await inv('image|rgba', {{ rid: fromPath }}),
    bytesRgba: await inv('image|rgba', {{ rid: fromBytes }}),
    menu, items,
    deep: await inv('menu|get', {{ rid: menu.rid, id: 'deep' }}),
    nothing: await inv('menu|get', {{ rid: menu.rid, id: 'nothing' }}),
    setText: await inv('menu|set_text', {{ rid: open, text: 'Open file' }}),
    text: await inv('menu|text', {{ rid: open }}),
    setEnabled: await inv('menu|set_enabled', {{ rid: wrap, enabled: false }}),
    enabled: await inv('menu|is_enabled', {{ rid: wrap }}),
    setChecked: await inv('menu|set_checked', {{ rid: wrap, checked: false }}),
    checked: await inv('menu|is_checked', {{ rid: wrap }}),
    setAccelerator: await inv('menu|set_accelerator', {{ rid: open, accelerator: 'Ctrl+Shift+P' }}),
    setIcon: await inv('menu|set_icon', {{ rid: open, icon: image }}),
    append: await inv('menu|append', {{ rid: menu.rid, items: {{ kind: 'item', id: 'last', text: 'Last' }} }}),
    prepend: await inv('menu|prepend', {{ rid: menu.rid, items: [{{ kind: 'item', id: 'first', text: 'First' }}] }}),
    insert: await inv('menu|insert', {{ rid: menu.rid, position: 1, items: [{{ kind: 'item', id: 'mid', text: 'Mid' }}] }}),
    removeAt: await inv('menu|remove_at', {{ rid: menu.rid, position: 0 }}),
    remove: await inv('menu|remove', {{ rid: menu.rid, item: open }}),
    after: await inv('menu|items', {{ rid: menu.rid }}),
    nsWindows: await inv('menu|set_as_windows_menu_for_nsapp', {{ rid: menu.rid }}),
    nsHelp: await inv('menu|set_as_help_menu_for_nsapp', {{ rid: menu.rid }}),
    byDefault: await inv('menu|create_default', {{}}),
    closeImage: await inv('resources|close', {{ rid: fromBytes }}),
    closedSize: await inv('image|size', {{ rid: fromBytes }}),
    closeAgain: await inv('resources|close', {{ rid: fromBytes }}),
    // Bad arguments.
    newNoKind: await inv('menu|new', {{}}),
    newBadKind: await inv('menu|new', {{ kind: 'bogus' }}),
    newBadAccel: await inv('menu|new', {{ kind: 'item', text: 'x', accelerator: 'Ctrl+Nope' }}),
    plainChecked: await inv('menu|is_checked', {{ rid: open }}),
    menuText: await inv('menu|text', {{ rid: menu.rid }}),
    imageAsMenu: await inv('menu|items', {{ rid: image }}),
    menuAsImage: await inv('image|size', {{ rid: menu.rid }}),
    ridText: await inv('image|rgba', {{ rid: 'x' }}),
    unknownRid: await inv('menu|items', {{ rid: 9999 }}),
    outOfRange: await inv('menu|insert', {{ rid: menu.rid, position: 99, items: [] }}),
    itself: await inv('menu|append', {{ rid: items[3].rid, items: [items[3].rid] }}),
    badLength: await inv('image|new', {{ rgba: [1, 2, 3], width: 2, height: 2 }}),
    badByte: await inv('image|new', {{ rgba: [256, 0, 0, 0], width: 1, height: 1 }}),
    notImage: await inv('image|from_bytes', {{ bytes: [1, 2, 3] }}),
    noFile: await inv('image|from_path', {{ path: '/nonexistent/probe.png' }}),
    noText: await inv('menu|set_text', {{ rid: open }}),
  }};
  report('objects', {{ r }});
)",
                                   json(png.path.string()).dump(), json(png.bytes).dump()));
  // Every result comes back in one `objects` report. If it never arrives, none of the checks below
  // can run.
  auto report = probe.wait_for("objects");
  probe.check(report.has_value(), "the backups page ran the table of calls");
  if (!report) return;
  json r = report->args["r"];
  // Gives an answer's `value`, or null when the answer has none, as an error answer does.
  const auto value = [&](const char* key) { return r[key].value("value", json()); };
  // Must equal the `pixels` array in the page script. A 2x2 image needs 2*2*4 = 16 bytes.
  const json pixels = json::array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 255});
  probe.check(
      value("rgba") == pixels && value("size") == json{{"width", 2}, {"height", 2}},
      "an image round-trips its RGBA bytes and size: " + r["rgba"].dump() + r["size"].dump());
  // Both 3x1 readings must decode to Png::rgba, the half-transparent blue byte of 128 included.
  probe.check(value("pathSize") == json{{"width", 3}, {"height", 1}} &&
                  value("pathRgba") == json(png.rgba) && value("bytesRgba") == json(png.rgba),
              "a PNG read from a path and from bytes gives its pixels: " + r["pathRgba"].dump() +
                  r["bytesRgba"].dump());

  json items = r["items"];
  // A submenu reads back with `items` as a count (1 here), not as a list. The rid of each item
  // must be a number, because later calls pass it back.
  probe.check(items.size() == 4 && items[0]["id"] == "open" && items[0]["text"] == "Open" &&
                  items[0]["accelerator"] == "CmdOrCtrl+O" && items[1]["kind"] == "check" &&
                  items[1]["checked"] == true && items[2]["kind"] == "separator" &&
                  items[3]["kind"] == "submenu" && items[3]["items"] == 1 &&
                  items[0]["rid"].is_number(),
              "a menu's items read back as built: " + items.dump());
  // An unknown id is not an error: the answer is ok with a null value.
  probe.check(value("deep").value("text", "") == "Deep" && r["nothing"]["ok"] == true &&
                  value("nothing").is_null(),
              "get finds an item in a submenu by id, and null for no item: " + r["deep"].dump());
  probe.check(
      value("text") == "Open file" && value("enabled") == false && value("checked") == false,
      "text, enabled and checked change: " + r["text"].dump() + r["enabled"].dump() +
          r["checked"].dump());
  // Trace of the edits: [open,wrap,sep,more], then append gives [..,last], prepend gives
  // [first,..], insert at 1 gives [first,mid,open,..], remove_at 0 removes first, and remove
  // removes open. The result is [mid,wrap,sep,more,last]. The separator's id is taken from its own
  // read-back.
  json after = value("after");
  std::vector<std::string> ids;
  for (const json& item : after) ids.push_back(item.value("id", ""));
  probe.check(
      ids == std::vector<std::string>{"mid", "wrap", items[2]["id"], "more", "last"},
      "prepend, insert, remove_at, append and remove leave the expected items: " + after.dump());
  // remove_at 0 ran right after prepend and insert, so the item it removed is `first`.
  probe.check(value("removeAt").value("id", "") == "first",
              "remove_at answers the removed item: " + r["removeAt"].dump());
  // Only success is checked for these. Nothing here observes an accelerator, an icon or an effect
  // of the macOS-only commands.
  probe.check(r["setAccelerator"]["ok"] == true && r["setIcon"]["ok"] == true &&
                  r["nsWindows"]["ok"] == true && r["nsHelp"]["ok"] == true,
              "set_accelerator, set_icon and the macOS-only commands run");
  probe.check(value("byDefault").is_object() && value("byDefault")["rid"].is_number(),
              "create_default makes a menu: " + r["byDefault"].dump());
  probe.check(r["closeImage"]["ok"] == true, "resources|close frees an image");

  struct Refusal {
    // `key` names a field of `r`, and `error` is the exact text that answer must carry.
    const char* key;
    std::string error;
  };
  // The rids come from the page's own answers, so the expected texts follow whatever ids the table
  // handed out.
  const auto menu_rid = r["menu"]["rid"].get<int>();
  const auto image_rid = r["image"].get<int>();
  // dump() writes fromBytes's numeric rid as plain digits. Both the size call after close and a
  // second close must report that id as unknown.
  const std::string closed = fmt::format("unknown resource id {}", r["fromBytes"].dump());
  for (const Refusal& refusal : {
           Refusal{"closedSize", closed},
           Refusal{"closeAgain", closed},
           Refusal{"newNoKind", "command menu|new needs the argument kind as a string"},
           Refusal{"newBadKind",
                   "command menu|new: unknown menu item kind bogus (menu, item, check, submenu or "
                   "separator)"},
           Refusal{"newBadAccel", "command menu|new: invalid accelerator \"Ctrl+Nope\""},
           Refusal{"plainChecked", fmt::format("resource {} is a menu item, not a check menu item",
                                               items[0]["rid"].get<int>())},
           Refusal{"menuText", fmt::format("resource {} is a menu, not a menu item", menu_rid)},
           Refusal{"imageAsMenu",
                   fmt::format("resource {} is an image, not a menu or menu item", image_rid)},
           Refusal{"menuAsImage", fmt::format("resource {} is a menu, not an image", menu_rid)},
           Refusal{"ridText", "command image|rgba needs the argument rid as a resource id"},
           Refusal{"unknownRid", "unknown resource id 9999"},
           Refusal{"outOfRange", "position 99 is out of range: the menu has 5 items"},
           Refusal{"itself", "a menu cannot hold itself"},
           Refusal{"badLength", "command image|new: an image of 2x2 needs 16 bytes of RGBA, not 3"},
           Refusal{"badByte", "command image|new needs the argument rgba as a list of bytes"},
           Refusal{"noText", "command menu|set_text needs the argument text as a string"},
       }) {
    // The comparison is exact. An answer that succeeded has no error and reads as null, so it
    // fails here. The rids in the texts make sense here: in outOfRange, the menu has 5 items after
    // the edits traced above, and badLength expects 2*2*4 = 16 bytes.
    probe.check(r[refusal.key].value("error", json()) == refusal.error,
                fmt::format("{} is refused: {}", refusal.key, r[refusal.key].dump()));
  }
  // Only the prefix is fixed, because the decoder's or the file system's own message follows it.
  const std::string not_image = r["notImage"].value("error", "");
  const std::string no_file = r["noFile"].value("error", "");
  probe.check(not_image.starts_with("failed to read the image bytes: "),
              "undecodable bytes are refused: " + not_image);
  probe.check(no_file.starts_with("failed to read /nonexistent/probe.png: "),
              "a missing file is refused: " + no_file);
}

// A page listens to the framework's menu events and reports each one.
constexpr std::string_view LISTEN = R"(
  await api.event.listen('velmora://menu', (message) => report('menu-event', { payload: message.payload }));
)";

std::optional<json> next_click(Probe& probe) {
  // Takes the next `menu-event` report and gives its payload. Gives nullopt when wait_for yields
  // nothing.
  const auto event = probe.wait_for("menu-event");
  if (!event) return std::nullopt;
  return event->args["payload"];
}

// The backups page pops its menu up on window `about`: refused while about is hidden or for a
// window that does not exist; once about is shown, the menu shows there, where the page said, and
// its click names about.
void check_popup_elsewhere(Probe& probe, platform::Window& backups, platform::Window& about) {
  // A case names the window for the popup, whether about is shown first, and the expected error
  // text.
  struct PopupCase {
    const char* window;
    bool about_shown;
    const char* error;  // null: the menu shows on that window
  };
  // The cases run in order and about is never hidden again. So the hidden case has to come first,
  // and the unknown window is refused even while about is shown.
  for (const PopupCase& popup : {
           PopupCase{"about", false, "window about is not shown"},
           PopupCase{"nowhere", true, "command menu|popup: window nowhere not found"},
           PopupCase{"about", true, nullptr},
       }) {
    if (popup.about_shown) {
      (void)about.show();
      // Waits up to 50 × 100 ms for about's toplevel to be visible, then moves it and pauses 300
      // ms before the page asks for the popup.
      for (int i = 0;
           i < 50 && !probe.app().call_on_main([] { return toplevel_visible("probe-about"); }); ++i)
        std::this_thread::sleep_for(100ms);
      probe.app().call_on_main([] {
        move_toplevel("probe-about", 700, 400);
        return 0;
      });
      std::this_thread::sleep_for(300ms);
    }
    // `window.__menu` was stored by check_popup_and_bars, so this function only works after that
    // script has run in the backups page.
    run_in_page(backups, fmt::format(R"(
  report('popup-elsewhere', await settle(api.core.invoke('plugin:menu|popup',
    {{ rid: window.__menu, window: '{}', at: {{ x: 30, y: 40 }} }})));
)",
                                     popup.window));
    const auto answer = probe.wait_for("popup-elsewhere");
    const std::string what = fmt::format("popup with window {} (about {}): {}", popup.window,
                                         popup.about_shown ? "shown" : "hidden",
                                         answer ? answer->args.dump() : "<nothing>");
    if (popup.error) {
      probe.check(answer && answer->args["error"] == popup.error, what);
      continue;
    }
    probe.check(answer && answer->args["ok"] == true, what);
    // The offset is measured from about's origin, so 30,40 must match the `at` that the page
    // passed.
    const auto place = popup_place(probe);
    probe.check(place && place->window == "about" && place->dx == 30 && place->dy == 40,
                fmt::format("the popup shows on window about at 30,40: {} {},{}",
                            place ? place->window : "<none>", place ? place->dx : 0,
                            place ? place->dy : 0));
    // `Save all` is the text check_popup_and_bars gave the first item before calling this
    // function.
    probe.check(activate_in_popup(probe, "Save all"), "the popup on about has the page's items");
    const auto click = next_click(probe);
    // The click is reported to backups, the page that made the menu, but its payload names the
    // window the popup showed on.
    probe.check(click && *click == json{{"id", "save"}, {"window", "about"}},
                "its click reaches the page that made the menu, naming about: " +
                    (click ? click->dump() : std::string("<nothing>")));
  }
}

void check_popup_and_bars(Probe& probe, platform::Window& backups) {
  // Registers the first menu listener. The menu is kept in `window.__menu` for the later scripts.
  // A popup without a window argument goes to the calling window.
  run_in_page(backups, std::string(LISTEN) + R"(
  const inv = (command, args) => api.core.invoke('plugin:' + command, args);
  const menu = await inv('menu|new', { kind: 'menu', items: [
    { kind: 'item', id: 'save', text: 'Save' },
    { kind: 'check', id: 'pin', text: 'Pin', checked: false },
    { kind: 'submenu', text: 'Tools', items: [{ kind: 'item', id: 'tool', text: 'Tool' }] },
  ] });
  window.__menu = menu.rid;
  report('popup-ready', { popup: await settle(inv('menu|popup', { rid: menu.rid, at: { x: 20, y: 20 } })) });
)");
  auto ready = probe.wait_for("popup-ready");
  probe.check(ready && ready->args["popup"]["ok"] == true,
              "menu|popup runs: " + (ready ? ready->args.dump() : std::string("<nothing>")));
  const auto place = popup_place(probe);
  // The offset is taken from backups' origin, so 20,20 must match the page's `at`.
  probe.check(
      place && place->window == "backups" && place->dx == 20 && place->dy == 20,
      fmt::format("the popup shows on the calling window at 20,20: {} {},{}",
                  place ? place->window : "<none>", place ? place->dx : 0, place ? place->dy : 0));
  probe.check(activate_in_popup(probe, "Save"), "the popup shows its items");
  const auto save = next_click(probe);
  probe.check(
      save && *save == json{{"id", "save"}, {"window", "backups"}},
      "a popup item click reaches the page: " + (save ? save->dump() : std::string("<nothing>")));

  // Without a window argument the bar goes to the calling window, backups.
  run_in_page(backups, R"(
  const inv = (command, args) => api.core.invoke('plugin:' + command, args);
  await inv('menu|set_as_window_menu', { rid: window.__menu });
  report('bar-set', {});
)");
  probe.check(probe.wait_for("bar-set").has_value(), "set_as_window_menu runs");
  // The bar lists its three top-level items. Tool stays inside the Tools submenu.
  probe.check(bar_texts(probe, "backups") == "Save|Pin|Tools|",
              "the window shows the menu bar: " + bar_texts(probe, "backups"));
  // Pin was built unchecked, so activating it must report checked true.
  probe.check(activate_in_bar(probe, "backups", "Pin"), "the menu bar has the check item");
  const auto pin = next_click(probe);
  probe.check(pin && *pin == json{{"id", "pin"}, {"window", "backups"}, {"checked", true}},
              "a menu bar check item click reaches the page with its new state: " +
                  (pin ? pin->dump() : std::string("<nothing>")));
  // Found through find_item's descent into the Tools submenu.
  probe.check(activate_in_bar(probe, "backups", "Tool"), "the menu bar has the submenu's item");
  const auto tool = next_click(probe);
  probe.check(tool && (*tool)["id"] == "tool", "a submenu item click reaches the page");

  // Changes show at once; the application menu goes to every window without one of its own.
  run_in_page(backups, R"(
  const inv = (command, args) => api.core.invoke('plugin:' + command, args);
  const items = await inv('menu|items', { rid: window.__menu });
  await inv('menu|set_text', { rid: items[0].rid, text: 'Save all' });
  const app = await inv('menu|new', { kind: 'menu', items: [{ kind: 'item', id: 'everywhere', text: 'Everywhere' }] });
  report('app-menu', {
    checked: await inv('menu|is_checked', { rid: items[1].rid }),
    set: await settle(inv('menu|set_as_app_menu', { rid: app.rid })),
    otherWindow: await settle(inv('menu|set_as_window_menu', { rid: app.rid, window: 'nowhere' })),
  });
)");
  // `checked` is read in the page after the bar click, so it shows that the click changed the
  // item's own state.
  auto app_menu = probe.wait_for("app-menu");
  probe.check(app_menu && app_menu->args["checked"] == true,
              "a clicked check item reads back checked");
  probe.check(app_menu && app_menu->args["otherWindow"]["error"] ==
                              "command menu|set_as_window_menu: window nowhere not found",
              "a menu bar for an unknown window is refused");
  // The rename in the last script must already show in the existing bar, with no new
  // set_as_window_menu call.
  probe.check(bar_texts(probe, "backups") == "Save all|Pin|Tools|",
              "the menu bar shows a changed text");
  // about is built after set_as_app_menu, so its bar must come from the application menu. backups
  // keeps its own bar.
  auto about = probe.app().build_window(probe_window("about", "second.html"));
  probe.check(about.has_value() && probe.wait_for("second").has_value(), "window about built");
  probe.check(bar_texts(probe, "about") == "Everywhere|",
              "a window built later shows the application menu: " + bar_texts(probe, "about"));
  probe.check(activate_in_bar(probe, "about", "Everywhere"),
              "the application menu bar has its item");
  const auto everywhere = next_click(probe);
  probe.check(everywhere && *everywhere == json{{"id", "everywhere"}, {"window", "about"}},
              "an application menu click in another window reaches the page that made it: " +
                  (everywhere ? everywhere->dump() : std::string("<nothing>")));
  // The popup checks need about and the page's `window.__menu`, both of which only exist at this
  // point.
  if (about) check_popup_elsewhere(probe, backups, **about);
}

// The share of the tray icon's pixels on screen close to (r, g, b).
double icon_share(Probe& probe, const std::string& icon, int r, int g, int b) {
  // `icon` must be a decimal X window id, as tray_icon_window gives. When this display knows no
  // GdkWindow for it, the share is 0.
  return probe.app().call_on_main([&] {
    GdkDisplay* display = gdk_display_get_default();
    GdkWindow* shown = gdk_x11_window_lookup_for_display(display, std::stoul(icon));
    return shown ? share_of_colour(shown, r, g, b) : 0.0;
  });
}

// The page changes the tray's image and menu: the icon on screen shows the new image (the
// application's window icon for none), and a right click on it opens the new menu (an empty one
// for none), whose clicks reach the page.
void check_tray_icon_and_menu(Probe& probe, platform::Window& backups, const std::string& icon) {
  // Keeps the tray's rid, a solid red 16x16 image, a two-item menu and that menu's first item in
  // page globals for the cases below.
  run_in_page(backups, R"(
  const inv = (command, args) => settle(api.core.invoke('plugin:' + command, args));
  const solid = (rgb) => new Array(16 * 16).fill(0).flatMap(() => [...rgb, 255]);
  window.__trayRid = (await inv('tray|get_by_id', { id: 'probe-tray' })).value;
  window.__red = (await inv('image|new', { rgba: solid([230, 20, 20]), width: 16, height: 16 })).value;
  const menu = (await inv('menu|new', { kind: 'menu', items: [
    { kind: 'item', id: 'alpha', text: 'Alpha' }, { kind: 'item', id: 'beta', text: 'Beta' }] })).value;
  window.__trayMenu = menu.rid;
  window.__menuItem = (await inv('menu|items', { rid: menu.rid })).value[0].rid;
  report('tray-parts', {});
)");
  probe.check(probe.wait_for("tray-parts").has_value(), "the page made an image and a menu");
  // The page listens to menu clicks twice by now, so each click is reported twice.
  const auto drain_clicks = [&] {
    // Each wait lasts up to 300 ms. The loop ends after the first 300 ms with no report, throwing
    // away duplicate or leftover clicks.
    while (probe.wait_for("menu-event", 300ms)) {
    }
  };
  drain_clicks();
  struct IconCase {
    // A page expression put into the set_icon call as-is, so `null` clears the image.
    const char* icon;  // the page's expression for the argument
    int r, g, b;       // the colour the icon then shows
  };
  for (const IconCase& change : {IconCase{"window.__red", 230, 20, 20},
                                 IconCase{"null", 200, 40, 120}}) {  // the window icon
    run_in_page(backups, fmt::format(R"(
  report('tray-icon', await settle(api.core.invoke('plugin:tray|set_icon', {{ rid: window.__trayRid, icon: {} }})));
)",
                                     change.icon));
    const auto answer = probe.wait_for("tray-icon");
    // Polls up to 50 × 100 ms until at least 30% of the icon's pixels are close to the expected
    // colour.
    double share = 0;
    // The icon is drawn at the tray's size, with a margin around it.
    for (int i = 0; i < 50 && share < 0.3; ++i, std::this_thread::sleep_for(100ms))
      share = icon_share(probe, icon, change.r, change.g, change.b);
    probe.check(answer && answer->args["ok"] == true && share >= 0.3,
                fmt::format("set_icon {}: the tray icon shows {},{},{} ({:.0f}%)", change.icon,
                            change.r, change.g, change.b, share * 100));
  }

  struct MenuCase {
    // A page expression for set_menu's `menu` argument.
    const char* menu;
    const char* error;  // null: the menu is set
    // Expected item texts in item_texts form. The error case keeps the first case's menu, so it
    // expects the same texts.
    const char* texts;  // the items a right click on the icon shows
  };
  for (const MenuCase& change : {
           MenuCase{"window.__trayMenu", nullptr, "Alpha|Beta|"},
           MenuCase{"window.__menuItem", "is a menu item, not a menu", "Alpha|Beta|"},
           MenuCase{"null", nullptr, ""},
       }) {
    run_in_page(backups, fmt::format(R"(
  report('tray-menu', await settle(api.core.invoke('plugin:tray|set_menu', {{ rid: window.__trayRid, menu: {} }})));
)",
                                     change.menu));
    const auto answer = probe.wait_for("tray-menu");
    const std::string said = answer ? answer->args.dump() : "<nothing>";
    // The error is matched by its ending, because its start names the resource id.
    probe.check(answer && (change.error ? answer->args.value("error", "").ends_with(change.error)
                                        : answer->args["ok"] == true),
                fmt::format("set_menu {}: {}", change.menu, said));
    // Button 3 at 4,4 inside the icon's X window, which is a right click on the icon.
    const std::string click = fmt::format("xdotool mousemove --window {} 4 4 click 3", icon);
    probe.check(std::system(click.c_str()) == 0, "a right click on the tray icon");
    std::string texts = "<no menu>";
    // Polls up to 50 × 100 ms until the popup's texts match, starting from a placeholder that no
    // case expects.
    for (int i = 0; i < 50 && texts != change.texts; ++i, std::this_thread::sleep_for(100ms)) {
      texts = probe.app().call_on_main([] {
        GtkWidget* menu = shown_popup();
        return menu ? item_texts(menu) : std::string("<no menu>");
      });
    }
    probe.check(texts == change.texts,
                fmt::format("after set_menu {} the icon's menu shows '{}': '{}'", change.menu,
                            change.texts, texts));
    // An empty menu has nothing to click, so it is closed with Escape after a short pause.
    if (std::string_view(change.texts).empty()) {
      std::this_thread::sleep_for(300ms);
      probe.check(std::system("xdotool key Escape") == 0, "the empty menu is closed");
      continue;
    }
    // The refused case only checks that the earlier menu still opens. It is closed unclicked,
    // because the first case already tested its clicks.
    if (change.error) {
      probe.check(std::system("xdotool key Escape") == 0, "the menu is closed");
      continue;
    }
    probe.check(activate_in_popup(probe, "Beta"), "the new menu's item is clicked");
    const auto beta = next_click(probe);
    // A tray menu's click names the tray instead of a window.
    probe.check(beta && *beta == json{{"id", "beta"}, {"tray", "probe-tray"}},
                "a click in the new menu reaches the page: " +
                    (beta ? beta->dump() : std::string("<nothing>")));
    // Clears the second copy of the click that the two listeners produce.
    drain_clicks();
  }
}

void check_tray(Probe& probe, platform::Window& backups) {
  // Builds a grey, opaque 16x16 icon (every colour byte 200, every fourth byte 255) and a one-item
  // menu. It then makes the tray and probes its commands in a single report.
  run_in_page(backups, R"(
  const inv = (command, args) => settle(api.core.invoke('plugin:' + command, args));
  const pixels = new Array(16 * 16 * 4).fill(0).map((_, i) => (i % 4 === 3 ? 255 : 200));
  const icon = (await inv('image|new', { rgba: pixels, width: 16, height: 16 })).value;
  const menu = (await inv('menu|new', { kind: 'menu', items: [{ kind: 'item', id: 'tray-item', text: 'Tray item' }] })).value;
  const tray = await inv('tray|new', { id: 'probe-tray', icon, menu: menu.rid, tooltip: 'Probe tray', title: 'T1' });
  report('tray', {
    tray, icon,
    byId: await inv('tray|get_by_id', { id: 'probe-tray' }),
    noId: await inv('tray|get_by_id', { id: 'nothing' }),
    again: await inv('tray|new', { id: 'probe-tray' }),
    template: await inv('tray|set_icon_as_template', { rid: tray.value.rid, asTemplate: true }),
    leftClick: await inv('tray|set_show_menu_on_left_click', { rid: tray.value.rid, enable: false }),
    badDir: await inv('tray|set_temp_dir_path', { rid: tray.value.rid, path: '/nonexistent/dir' }),
    notTray: await inv('tray|set_title', { rid: icon, title: 'x' }),
    noVisible: await inv('tray|set_visible', { rid: tray.value.rid }),
  });
)");
  auto made = probe.wait_for("tray");
  probe.check(made.has_value(), "the page made a tray icon");
  if (!made) return;
  json r = made->args;
  // get_by_id answers the bare rid, equal to the rid in tray|new's value. An unknown id gives ok
  // with null.
  probe.check(r["tray"]["value"]["id"] == "probe-tray" &&
                  r["byId"]["value"] == r["tray"]["value"]["rid"] && r["noId"]["ok"] == true &&
                  r["noId"]["value"].is_null(),
              "tray|new answers its id and rid, get_by_id finds it: " + r["tray"].dump() +
                  r["byId"].dump());
  // The second tray|new reuses `probe-tray` and must be refused.
  probe.check(r["again"]["error"] == "a tray icon with id probe-tray already exists",
              "a tray id is unique");
  probe.check(r["template"]["ok"] == true && r["leftClick"]["ok"] == true,
              "set_icon_as_template and set_show_menu_on_left_click run");
  probe.check(r["badDir"]["error"] == "not a directory: /nonexistent/dir",
              "a missing icon directory is refused");
  // The tray command is given the image's rid. The expected text uses that rid as the page
  // received it.
  probe.check(r["notTray"]["error"] ==
                  fmt::format("resource {} is an image, not a tray icon", r["icon"].dump()),
              "a tray command on an image is refused: " + r["notTray"].dump());
  probe.check(r["noVisible"]["error"] ==
                  "command tray|set_visible needs the argument visible as true or false",
              "set_visible without its flag is refused");

  const TrayFacts facts = tray_facts(probe, "probe-tray");
  probe.check(facts.found && facts.visible && facts.image && facts.tooltip == "Probe tray" &&
                  facts.title == "T1",
              fmt::format("the tray shows its icon, tooltip and title: {} {} {} '{}' '{}'",
                          facts.found, facts.visible, facts.image, facts.tooltip, facts.title));
  // Needs a tray host on the display. The wait gives up after about 5 s.
  probe.check(!tray_icon_window(probe, "probe-tray").empty(), "the tray host shows the icon");

  // Adds a second menu listener, which is why menu clicks are reported twice from here on, plus a
  // tray listener. It then changes the title and tooltip and hides the tray.
  run_in_page(backups, std::string(LISTEN) + R"(
  await api.event.listen('velmora://tray', (message) => report('tray-event', { payload: message.payload }));
  const inv = (command, args) => api.core.invoke('plugin:' + command, args);
  const rid = await inv('tray|get_by_id', { id: 'probe-tray' });
  await inv('tray|set_title', { rid, title: 'T2' });
  await inv('tray|set_tooltip', { rid, tooltip: 'Changed' });
  await inv('tray|set_visible', { rid, visible: false });
  report('tray-changed', {});
)");
  probe.check(probe.wait_for("tray-changed").has_value(), "the page changed the tray");
  const TrayFacts changed = tray_facts(probe, "probe-tray");
  probe.check(!changed.visible && changed.title == "T2" && changed.tooltip == "Changed",
              "set_visible, set_title and set_tooltip change the tray");
  // The tray's menu widget is reachable while the tray is hidden. The click it sends is read back
  // further down, after the scroll check.
  const bool clicked = probe.app().call_on_main([&] {
    auto tray = desktop(probe).objects().tray_by_id("probe-tray");
    GtkWidget* item =
        tray && tray->menu_widget() ? find_item(tray->menu_widget(), "Tray item") : nullptr;
    if (item) gtk_widget_activate(item);
    return item != nullptr;
  });
  probe.check(clicked, "the tray's menu has the page's item");
  // Shown again, the icon takes a turn of the wheel.
  probe.app().call_on_main([&] {
    auto tray = desktop(probe).objects().tray_by_id("probe-tray");
    if (tray) tray->set_visible(true);
    return 0;
  });
  const std::string icon = tray_icon_window(probe, "probe-tray");
  probe.check(!icon.empty(), "the tray host shows the icon again");
  // Button 5 is a wheel turn down, reported as delta 1, direction down.
  const std::string wheel = fmt::format("xdotool mousemove --window {} 4 4 click 5", icon);
  probe.check(!icon.empty() && std::system(wheel.c_str()) == 0, "the wheel turns on the icon");
  auto scroll = probe.wait_for("tray-event");
  probe.check(
      scroll &&
          scroll->args["payload"] ==
              json{{"id", "probe-tray"}, {"kind", "scroll"}, {"delta", 1}, {"direction", "down"}},
      "a scroll on the tray icon reaches the page: " +
          (scroll ? scroll->args.dump() : std::string("<nothing>")));
  const auto click = next_click(probe);
  probe.check(
      click && *click == json{{"id", "tray-item"}, {"tray", "probe-tray"}},
      "a tray menu click reaches the page: " + (click ? click->dump() : std::string("<nothing>")));

  // Needs the page's menu listener and the icon window found above.
  check_tray_icon_and_menu(probe, backups, icon);

  // A second remove_by_id must fail, because the first one already removed the id.
  run_in_page(backups, R"(
  const inv = (command, args) => settle(api.core.invoke('plugin:' + command, args));
  report('tray-removed', {
    removed: await inv('tray|remove_by_id', { id: 'probe-tray' }),
    gone: await inv('tray|get_by_id', { id: 'probe-tray' }),
    again: await inv('tray|remove_by_id', { id: 'probe-tray' }),
  });
)");
  auto removed = probe.wait_for("tray-removed");
  // The tray must also be gone from the native object table, not just from the page's view.
  probe.check(removed && removed->args["removed"]["ok"] == true &&
                  removed->args["gone"]["value"].is_null() &&
                  removed->args["again"]["error"] == "no tray icon with id probe-tray" &&
                  !tray_facts(probe, "probe-tray").found,
              "remove_by_id removes the tray: " +
                  (removed ? removed->args.dump() : std::string("<nothing>")));
}

void check_page_gone(Probe& probe, platform::Window& backups) {
  // The page makes a tray and does not remove it, so the navigation below has something to free.
  run_in_page(backups, R"(
  const inv = (command, args) => api.core.invoke('plugin:' + command, args);
  await inv('tray|new', { id: 'left-behind' });
  report('before-leaving', {});
)");
  probe.check(
      probe.wait_for("before-leaving").has_value() && tray_facts(probe, "left-behind").found,
      "the page made one more tray");
  (void)backups.navigate(*platform::parse_url(probe.app().asset_origin() + "/second.html?again"));
  probe.check(probe.wait_for("second").has_value(), "the backups window loaded a new page");
  const auto left =
      probe.app().call_on_main([&] { return desktop(probe).objects().table("backups").size(); });
  probe.check(left == 0, fmt::format("a new page starts with no objects ({} left)", left));
  probe.check(!tray_facts(probe, "left-behind").found, "the old page's tray is gone");
  // The backups bar and the application menu bar on about both came from the old page, so both
  // must be gone.
  probe.check(bar_texts(probe, "backups").empty() && bar_texts(probe, "about").empty(),
              "the old page's menu bars are gone");

  // A closed window takes its page's objects along.
  auto about = probe.app().call_on_main([&] { return desktop(probe).find_window("about"); });
  // Records the failure and stops, since the rest needs window about.
  if (!about) return probe.check(false, "window about is open");
  run_in_page(*about, R"(
  await api.core.invoke('plugin:tray|new', { id: 'about-tray' });
  report('about-tray', {});
)");
  probe.check(probe.wait_for("about-tray").has_value() && tray_facts(probe, "about-tray").found,
              "the about page made a tray");
  // Destroys the toplevel directly, without going through the page, to close the window.
  probe.app().call_on_main([&] {
    gtk_widget_destroy(about->toplevel());
    return 0;
  });
  probe.check(!tray_facts(probe, "about-tray").found, "closing the window removes its page's tray");
}

}  // namespace

// The steps depend on order: check_popup_and_bars builds about and leaves `window.__menu`,
// check_tray's tray is used by its icon and menu checks, and check_page_gone navigates away last.
void scenario_framework_objects(Probe& probe) {
  auto& app = probe.app();
  auto config = probe_window("backups", "second.html", 400, 300);
  config.visible = true;
  auto backups = app.build_window(config);
  // `second` is the report sent when second.html finishes loading in the new window.
  probe.check(backups && probe.wait_for("second").has_value(), "window backups built");
  if (!backups) return probe.finish();
  const Png png = make_png();
  check_table(probe, **backups, png);
  check_popup_and_bars(probe, **backups);
  check_tray(probe, **backups);
  check_page_gone(probe, **backups);
  // The temporary PNG is removed. A failure to remove it is ignored through the error code.
  std::error_code ignored;
  std::filesystem::remove(png.path, ignored);
  probe.finish();
}

}  // namespace velmora::probe
