// Window states under a window manager, read back through the page's window queries: each state is
// set on the window natively (GTK calls, as the window manager or the user would) and the page of
// window `about` asks about window `backups` before and after. Then the window's frame: the
// position and size with the window manager's frame, against the frame extents the manager
// publishes. Last, the title-bar toggle of maximization from the page, on a resizable window and
// on one of fixed size.
#include <fmt/format.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <thread>

#include "platform/gtk/desktop_core.hpp"
#include "platform/gtk/desktop_window.hpp"
#include "probe.hpp"

namespace velmora::probe {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

GtkWindow* toplevel_of(Probe& probe, const std::string& label) {
  auto window = desktop(probe).find_window(label);
  return window ? GTK_WINDOW(window->toplevel()) : nullptr;
}

// The page of `from` asks a window query; the answer is {ok, value} or {ok: false, error}.
json ask(Probe& probe, platform::Window& from, std::string_view command, const json& args) {
  run_in_page(from, fmt::format("report('answer', await "
                                "settle(api.core.invoke('plugin:window|{}', {})));",
                                command, args.dump()));
  const auto answer = probe.wait_for("answer");
  if (!answer) return json{{"error", "<no answer>"}};
  json result = answer->args;
  result.erase("kind");
  return result;
}

// Asks until the answer is `expected` (the window manager takes its time), at most five seconds.
json ask_until(Probe& probe, platform::Window& from, std::string_view command, const json& args,
               const json& expected) {
  json answer;
  for (int i = 0; i < 50; ++i) {
    answer = ask(probe, from, command, args);
    if (answer.value("value", json()) == expected) break;
    std::this_thread::sleep_for(100ms);
  }
  return answer;
}

// Gives `window` the focus the way a pager or a click does: through the window manager.
void activate(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  gtk_window_present_with_time(window, gdk_x11_get_server_time(surface));
}

using Change = void (*)(GtkWindow* window, GtkWindow* other);

struct StateCase {
  const char* command;
  const char* how;  // how the test sets the state natively
  Change set;
  Change unset;
  bool before;  // the answer before `set`; after it, the opposite
};

const StateCase STATES[] = {
    {"is_fullscreen", "gtk_window_fullscreen",
     [](GtkWindow* w, GtkWindow*) { gtk_window_fullscreen(w); },
     [](GtkWindow* w, GtkWindow*) { gtk_window_unfullscreen(w); }, false},
    {"is_maximized", "gtk_window_maximize",
     [](GtkWindow* w, GtkWindow*) { gtk_window_maximize(w); },
     [](GtkWindow* w, GtkWindow*) { gtk_window_unmaximize(w); }, false},
    {"is_minimized", "gtk_window_iconify", [](GtkWindow* w, GtkWindow*) { gtk_window_iconify(w); },
     [](GtkWindow* w, GtkWindow*) {
       gtk_window_deiconify(w);
       activate(w);
     },
     false},
    {"is_always_on_top", "gtk_window_set_keep_above",
     [](GtkWindow* w, GtkWindow*) { gtk_window_set_keep_above(w, TRUE); },
     [](GtkWindow* w, GtkWindow*) { gtk_window_set_keep_above(w, FALSE); }, false},
    {"is_decorated", "gtk_window_set_decorated(false)",
     [](GtkWindow* w, GtkWindow*) { gtk_window_set_decorated(w, FALSE); },
     [](GtkWindow* w, GtkWindow*) { gtk_window_set_decorated(w, TRUE); }, true},
    {"is_enabled", "gtk_widget_set_sensitive(false)",
     [](GtkWindow* w, GtkWindow*) { gtk_widget_set_sensitive(GTK_WIDGET(w), FALSE); },
     [](GtkWindow* w, GtkWindow*) { gtk_widget_set_sensitive(GTK_WIDGET(w), TRUE); }, true},
    {"is_focused", "the other window activated",
     [](GtkWindow*, GtkWindow* other) { activate(other); },
     [](GtkWindow* w, GtkWindow*) { activate(w); }, true},
};

void check_states(Probe& probe, platform::Window& asker) {
  const json about_backups{{"label", "backups"}};
  for (const StateCase& state : STATES) {
    const auto change = [&](Change how) {
      probe.app().call_on_main([&] {
        how(toplevel_of(probe, "backups"), toplevel_of(probe, "about"));
        return 0;
      });
    };
    const json before = ask_until(probe, asker, state.command, about_backups, state.before);
    change(state.set);
    const json after = ask_until(probe, asker, state.command, about_backups, !state.before);
    change(state.unset);
    const json restored = ask_until(probe, asker, state.command, about_backups, state.before);
    probe.check(before.value("value", json()) == state.before &&
                    after.value("value", json()) == !state.before &&
                    restored.value("value", json()) == state.before,
                fmt::format("{}: {} before, {} after {}, {} once undone: {} {} {}", state.command,
                            state.before, !state.before, state.how, state.before, before.dump(),
                            after.dump(), restored.dump()));
  }
}

// The frame extents (left, right, top, bottom) that the window manager publishes for the window.
std::array<int, 4> frame_extents(Probe& probe, const std::string& label) {
  const auto xid = probe.app().call_on_main([&] {
    return gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(toplevel_of(probe, label))));
  });
  std::array<int, 4> extents{-1, -1, -1, -1};
  const std::string command = fmt::format("xprop -id {} _NET_FRAME_EXTENTS", xid);
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    (void)std::fscanf(pipe, "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &extents[0],
                      &extents[1], &extents[2], &extents[3]);
    ::pclose(pipe);
  }
  return extents;
}

void check_frame(Probe& probe, platform::Window& asker) {
  const json about_backups{{"label", "backups"}};
  const auto [left, right, top, bottom] = frame_extents(probe, "backups");
  probe.check(left >= 0 && top > 0, fmt::format("the window manager frames backups: {} {} {} {}",
                                                left, right, top, bottom));
  struct Place {
    int x, y, width, height;
  };
  for (const Place& place : {Place{40, 30, 400, 300}, Place{300, 200, 520, 360}}) {
    probe.app().call_on_main([&] {
      GtkWindow* window = toplevel_of(probe, "backups");
      gtk_window_move(window, place.x, place.y);
      gtk_window_resize(window, place.width, place.height);
      return 0;
    });
    const json outer =
        ask_until(probe, asker, "outer_position", about_backups, {{"x", place.x}, {"y", place.y}});
    const json inner = ask(probe, asker, "inner_position", about_backups);
    const json size =
        ask_until(probe, asker, "outer_size", about_backups,
                  {{"width", place.width + left + right}, {"height", place.height + top + bottom}});
    probe.check(
        outer.value("value", json()) == json{{"x", place.x}, {"y", place.y}} &&
            inner.value("value", json()) == json{{"x", place.x + left}, {"y", place.y + top}} &&
            size.value("value", json()) == json{{"width", place.width + left + right},
                                                {"height", place.height + top + bottom}},
        fmt::format("moved to {},{} as {}x{}: the frame there, the content inside it: {} {} {}",
                    place.x, place.y, place.width, place.height, outer.dump(), inner.dump(),
                    size.dump()));
  }
}

bool native_maximized(Probe& probe, const std::string& label) {
  return probe.app().call_on_main(
      [&] { return gtk_window_is_maximized(toplevel_of(probe, label)) != FALSE; });
}

void check_toggle_maximize(Probe& probe, platform::Window& backups) {
  struct ToggleCase {
    const char* target;  // the label given; the caller's own window when null
    const char* window;  // the window that should change, or stay
    bool after_first, after_second;
  };
  for (const ToggleCase& toggle :
       {ToggleCase{nullptr, "backups", true, false}, ToggleCase{"about", "about", false, false}}) {
    const json args = toggle.target ? json{{"label", toggle.target}} : json::object();
    std::vector<bool> seen;
    for (const bool expected : {toggle.after_first, toggle.after_second}) {
      const json answer = ask(probe, backups, "internal_toggle_maximize", args);
      probe.check(answer.value("ok", false) && answer.value("value", json(0)).is_null(),
                  "internal_toggle_maximize answers null: " + answer.dump());
      bool now = !expected;
      for (int i = 0; i < 50 && now != expected; ++i, std::this_thread::sleep_for(100ms))
        now = native_maximized(probe, toggle.window);
      if (!expected) std::this_thread::sleep_for(500ms);  // a fixed window must stay as it is
      seen.push_back(native_maximized(probe, toggle.window));
    }
    probe.check(seen == std::vector<bool>{toggle.after_first, toggle.after_second},
                fmt::format("internal_toggle_maximize twice on {} ({}): maximized {} then {}, as "
                            "the window manager shows: {} then {}",
                            toggle.window, toggle.target ? "by label" : "its own window",
                            toggle.after_first, toggle.after_second, seen.at(0), seen.at(1)));
  }
}

}  // namespace

void scenario_window_states(Probe& probe) {
  auto& app = probe.app();
  auto backups_config = probe_window("backups", "second.html", 400, 300);
  backups_config.visible = true;
  auto about_config = probe_window("about", "second.html", 300, 200);
  about_config.visible = true;
  about_config.resizable = false;
  auto backups = app.build_window(backups_config);
  auto about = app.build_window(about_config);
  probe.check(backups && about, "windows built");
  if (!backups || !about) return probe.finish();
  for (int i = 0; i < 2; ++i)
    probe.check(probe.wait_for("second").has_value(), "a window loaded its page");
  app.call_on_main([&] {
    gtk_window_move(toplevel_of(probe, "about"), 900, 500);
    activate(toplevel_of(probe, "backups"));
    return 0;
  });

  check_states(probe, **about);
  check_frame(probe, **about);
  check_toggle_maximize(probe, **backups);
  probe.finish();
}

}  // namespace velmora::probe
