// Menu bars and the keyboard, with real keys and clicks (xdotool, under a window manager): the page
// of the focused window gets a key before any menu bar shortcut, with no bar, a window's bar or
// the application's bar, also in `main` on a page of another origin; the default menu's edit items
// edit the text field of their window; a page-made item's shortcut runs the item when the page
// leaves the key alone, and not when the page takes it.
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <thread>
#include <utility>

#include "platform/gtk/desktop_core.hpp"
#include "platform/gtk/desktop_window.hpp"
#include "platform/url.hpp"
#include "probe.hpp"

namespace velmora::probe {
namespace {

using namespace std::chrono_literals;

void xdotool(const std::string& arguments) {
  if (std::system(("xdotool " + arguments).c_str()) != 0) std::fprintf(stderr, "xdotool failed\n");
}

// --- GTK side, main thread -------------------------------------------------------------------

std::pair<int, int> screen_center(GtkWidget* widget) {
  GtkAllocation area;
  gtk_widget_get_allocation(widget, &area);
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  int x = 0, y = 0, origin_x = 0, origin_y = 0;
  gtk_widget_translate_coordinates(widget, toplevel, area.width / 2, area.height / 2, &x, &y);
  gdk_window_get_origin(gtk_widget_get_window(toplevel), &origin_x, &origin_y);
  return {origin_x + x, origin_y + y};
}

// The menu bar of the window: the GtkMenuBar above its web view, or null.
GtkWidget* bar_of(platform::gtk::DesktopWindow& window) {
  GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(window.web_view()));
  GtkWidget* bar = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(parent));
  for (GList* child = children; child; child = child->next) {
    if (GTK_IS_MENU_BAR(child->data)) bar = GTK_WIDGET(child->data);
  }
  g_list_free(children);
  return bar;
}

// The item of `shell` (not its submenus) whose label reads `text`.
GtkWidget* item_named(GtkWidget* shell, std::string_view text) {
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* child = children; child && !found; child = child->next) {
    GtkWidget* content = gtk_bin_get_child(GTK_BIN(child->data));
    if (content && GTK_IS_LABEL(content) && text == gtk_label_get_text(GTK_LABEL(content)))
      found = GTK_WIDGET(child->data);
  }
  g_list_free(children);
  return found;
}

// --- worker side -------------------------------------------------------------------------------

class Keys {
 public:
  explicit Keys(Probe& probe) : probe_(probe) {}

  template <typename F>
  auto on_main(const std::string& label, F body) {
    return probe_.app().call_on_main([&] {
      auto window = desktop(probe_).find_window(label);
      return body(*window);
    });
  }

  // What the page's text field holds, as its title shows it ("[text]").
  std::string field(const std::string& label) {
    return on_main(label, [](platform::gtk::DesktopWindow& window) {
      const char* title = webkit_web_view_get_title(window.web_view());
      return std::string(title ? title : "");
    });
  }
  bool field_reads(const std::string& label, const std::string& wanted) {
    for (int i = 0; i < 100; ++i) {
      if (field(label) == wanted) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  bool has_bar(const std::string& label) {
    return on_main(label, [](auto& window) { return bar_of(window) != nullptr; });
  }

  // The window comes forward and a real click puts the caret into its text field.
  void focus_field(const std::string& label) {
    auto window = probe_.app().get_window(label);
    (void)window->set_focus();
    for (int i = 0;
         i < 50 && !probe_.app().call_on_main([&] { return toplevel_focused("probe-" + label); });
         ++i) {
      std::this_thread::sleep_for(100ms);
    }
    const auto [x, y] =
        on_main(label, [](auto& window) { return screen_center(GTK_WIDGET(window.web_view())); });
    xdotool(fmt::format("mousemove {} {} click 1", x, y));
    std::this_thread::sleep_for(300ms);
  }

  // Clicks the bar's submenu `menu`, then its item `item`, as a user would.
  bool click_menu(const std::string& label, std::string_view menu, std::string_view item) {
    const auto title = on_main(label, [&](auto& window) {
      GtkWidget* bar = bar_of(window);
      GtkWidget* found = bar ? item_named(bar, menu) : nullptr;
      return found ? std::optional(screen_center(found)) : std::nullopt;
    });
    if (!title) return false;
    xdotool(fmt::format("mousemove {} {} click 1", title->first, title->second));
    std::optional<std::pair<int, int>> entry;
    for (int i = 0; i < 50 && !entry; ++i) {
      std::this_thread::sleep_for(50ms);
      entry = on_main(label, [&](auto& window) -> std::optional<std::pair<int, int>> {
        GtkWidget* submenu =
            gtk_menu_item_get_submenu(GTK_MENU_ITEM(item_named(bar_of(window), menu)));
        if (!submenu || !gtk_widget_get_mapped(submenu)) return std::nullopt;
        GtkWidget* found = item_named(submenu, item);
        return found ? std::optional(screen_center(found)) : std::nullopt;
      });
    }
    if (!entry) return false;
    xdotool(fmt::format("mousemove {} {} click 1", entry->first, entry->second));
    return true;
  }

 private:
  Probe& probe_;
};

// Runs `body` in the page of `about`, which makes the menus, and waits for its report.
bool in_about(Probe& probe, platform::Window& about, const std::string& body) {
  run_in_page(
      about, "const inv = (command, args) => api.core.invoke('plugin:' + command, args);\n" + body +
                 "\nreport('done', {});");
  return probe.wait_for("done").has_value();
}

void check_keys_reach_the_page(Probe& probe, Keys& keys, platform::Window& about,
                               platform::Window& main) {
  // Typing "abc", Ctrl+A and "x" leaves "x": Ctrl+A selected the text in the field.
  struct Case {
    const char* what;
    const char* label;
    const char* bar;  // script that sets the menu bars
    bool bar_shown;
  };
  const Case cases[] = {
      {"no menu bar", "about", "", false},
      {"the default menu as the window's bar", "about",
       "await inv('menu|set_as_window_menu', { rid: window.__edit });", true},
      {"the default menu as the application's bar", "about",
       "await inv('menu|set_as_window_menu', { rid: null });"
       "await inv('menu|set_as_app_menu', { rid: window.__edit });",
       true},
      {"the application's bar over a page of another origin", "main", "", true},
  };
  probe.check(in_about(probe, about, "window.__edit = (await inv('menu|create_default')).rid;"),
              "create_default runs");
  for (const Case& c : cases) {
    if (*c.bar) probe.check(in_about(probe, about, c.bar), fmt::format("{}: set", c.what));
    probe.check(keys.has_bar(c.label) == c.bar_shown,
                fmt::format("{}: the window shows it", c.what));
    platform::Window& window = c.label == std::string("main") ? main : about;
    // The field must hold the typed text before Ctrl+A means anything: a click that came before
    // the window could take the focus is made again.
    bool typed = false;
    for (int attempt = 0; attempt < 3 && !typed; ++attempt) {
      (void)window.eval("document.querySelector('textarea').value = '';");
      keys.focus_field(c.label);
      xdotool("type --delay 60 abc");
      typed = keys.field_reads(c.label, "[abc]");
    }
    probe.check(typed, fmt::format("{}: the text field took the typed text: {}", c.what,
                                   keys.field(c.label)));
    xdotool("key --delay 60 ctrl+a");
    xdotool("type --delay 60 x");
    probe.check(keys.field_reads(c.label, "[x]"),
                fmt::format("{}: the text field took Ctrl+A: {}", c.what, keys.field(c.label)));
  }
}

void check_edit_items(Probe& probe, Keys& keys, platform::Window& about) {
  probe.check(in_about(probe, about,
                       "await inv('menu|set_as_app_menu', { rid: null });"
                       "await inv('menu|set_as_window_menu', { rid: window.__edit });"),
              "the default menu is the window's bar again");
  (void)about.eval(
      "const field = document.querySelector('textarea'); field.value = 'abc'; "
      "field.setSelectionRange(3, 3);");
  keys.focus_field("about");
  struct Step {
    const char* item;  // a menu item, or a key when it starts with "key "
    const char* field;
  };
  const Step steps[] = {
      {"Select All", "[abc]"},    {"Copy", "[abc]"}, {"key End", "[abc]"},
      {"Paste", "[abcabc]"},      {"Undo", "[abc]"}, {"Redo", "[abcabc]"},
      {"Select All", "[abcabc]"}, {"Cut", "[]"},     {"Paste", "[abcabc]"},
  };
  for (const Step& step : steps) {
    const std::string_view item = step.item;
    if (item.starts_with("key ")) {
      xdotool(std::string(item));
    } else {
      probe.check(keys.click_menu("about", "Edit", item), fmt::format("Edit > {} clicked", item));
    }
    std::this_thread::sleep_for(300ms);
    probe.check(
        keys.field_reads("about", step.field),
        fmt::format("after {}: the field reads {}: {}", item, step.field, keys.field("about")));
  }
}

void check_page_made_shortcuts(Probe& probe, Keys& keys, platform::Window& about) {
  probe.check(in_about(probe, about, R"(
  await api.event.listen('velmora://menu', (event) => report('menu-event', { payload: event.payload }));
  const menu = await inv('menu|new', { kind: 'menu', items: [{ kind: 'submenu', text: 'File', items: [
    { kind: 'item', id: 'open', text: 'Open', accelerator: 'CmdOrCtrl+O' },
    { kind: 'item', id: 'taken', text: 'Taken', accelerator: 'Ctrl+U' },
  ] }] });
  await inv('menu|set_as_window_menu', { rid: menu.rid });)"),
              "a page-made menu bar with shortcuts is set");
  keys.focus_field("about");
  xdotool("key --delay 100 ctrl+u ctrl+o");
  const auto first = probe.wait_for("menu-event", 5s);
  probe.check(
      first && first->args["payload"] == nlohmann::json{{"id", "open"}, {"window", "about"}},
      "a shortcut the page leaves alone runs its item, and one the page takes does not: " +
          (first ? first->args.dump() : std::string("<nothing>")));
  const auto second = probe.wait_for("menu-event", 1s);
  probe.check(!second,
              "no other item ran: " + (second ? second->args.dump() : std::string("<nothing>")));
  // The keys GTK itself gives a menu bar still work: F10 opens its first menu.
  xdotool("key F10");
  bool opened = false;
  for (int i = 0; i < 40 && !opened; ++i) {
    std::this_thread::sleep_for(50ms);
    opened = keys.on_main("about", [](auto& window) {
      GtkWidget* file = item_named(bar_of(window), "File");
      GtkWidget* submenu = file ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(file)) : nullptr;
      return submenu && gtk_widget_get_mapped(submenu);
    });
  }
  probe.check(opened, "F10 opens the menu bar's first menu");
  xdotool("key Escape Escape");
}

}  // namespace

void scenario_keys(Probe& probe) {
  auto& app = probe.app();
  auto about = app.build_window(probe_window("about", "keys.html", 360, 240));
  auto main = app.build_window(probe_window("main", "keys.html", 360, 240));
  probe.check(about && main, "windows built");
  if (!about || !main) return probe.finish();
  Keys keys(probe);
  // `main` shows the interface of a local service: a page of another origin.
  const std::uint16_t port = start_http_server(std::string(keys_page()));
  std::this_thread::sleep_for(1s);
  (void)(*main)->navigate(*platform::parse_url(fmt::format("http://127.0.0.1:{}/", port)));
  (void)(*about)->show();
  (void)(*main)->show();
  app.call_on_main([] {
    move_toplevel("probe-about", 100, 100);
    move_toplevel("probe-main", 600, 100);
    return 0;
  });
  for (int i = 0; i < 100; ++i) {
    const auto address = (*main)->url();
    if (address && address->starts_with("http:") && keys.field("main") == "[]") break;
    std::this_thread::sleep_for(100ms);
  }
  probe.check(keys.field_reads("about", "[]") && keys.field_reads("main", "[]"), "pages loaded");

  check_keys_reach_the_page(probe, keys, **about, **main);
  check_edit_items(probe, keys, **about);
  check_page_made_shortcuts(probe, keys, **about);
  probe.finish();
}

}  // namespace velmora::probe
