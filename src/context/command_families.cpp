/*
 * Holds two fixed lists of command names for each command family, a _DEFAULTS array and, for some
 * families, a _WITHHELD array, and gathers them with each family's two identifiers into
 * COMMAND_FAMILIES. A name means something only together with its family: set_icon is in the menu
 * and tray defaults but in the window withheld list, and set_enabled is a menu default but
 * withheld for windows.
 */
#include "context/command_families.hpp"

namespace velmora {
namespace {

using Names = std::string_view;

// SHELL_VERSION_COMMAND is a named constant rather than a literal, so renaming that command
// changes this list with it.
constexpr Names APP_DEFAULTS[] = {"version", "name", SHELL_VERSION_COMMAND, "identifier",
                                  "bundle_type", "register_listener", "remove_listener"};
constexpr Names APP_WITHHELD[] = {"app_hide", "app_show", "default_window_icon",
                                  "fetch_data_store_identifiers", "remove_data_store",
                                  "set_app_theme", "set_dock_visibility"};

constexpr Names EVENT_DEFAULTS[] = {"listen", "unlisten", "emit", "emit_to"};

constexpr Names IMAGE_DEFAULTS[] = {"new", "from_bytes", "from_path", "rgba", "size"};

constexpr Names MENU_DEFAULTS[] = {
    "new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
    "create_default", "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled",
    "set_enabled", "set_accelerator", "set_as_windows_menu_for_nsapp",
    "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"};

constexpr Names PATH_DEFAULTS[] = {"resolve_directory", "resolve", "normalize", "join",
                                   "dirname", "extname", "basename", "is_absolute"};

constexpr Names RESOURCES_DEFAULTS[] = {"close"};

constexpr Names TRAY_DEFAULTS[] = {
    "new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
    "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"};

// The readers webview_position and webview_size are here, while their setters set_webview_position
// and set_webview_size are in WEBVIEW_WITHHELD below.
constexpr Names WEBVIEW_DEFAULTS[] = {"get_all_webviews", "webview_position", "webview_size",
                                      "internal_toggle_devtools"};
constexpr Names WEBVIEW_WITHHELD[] = {
    "clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
    "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus",
    "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
    "webview_hide", "webview_show"};

// internal_toggle_maximize is listed here, while toggle_maximize, maximize and unmaximize are all
// in WINDOW_WITHHELD, so the two toggle names are handled apart.
constexpr Names WINDOW_DEFAULTS[] = {
    "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
    "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
    "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled",
    "title", "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors",
    "cursor_position", "theme", "is_always_on_top", "internal_toggle_maximize"};
constexpr Names WINDOW_WITHHELD[] = {
    "center", "close", "create", "destroy", "hide", "maximize", "minimize",
    "request_user_attention", "set_always_on_bottom", "set_always_on_top",
    "set_background_color", "set_badge_count", "set_badge_label", "set_closable",
    "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
    "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus",
    "set_focusable", "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size",
    "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon", "set_position",
    "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size",
    "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title", "set_title_bar_style",
    "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging",
    "toggle_maximize", "unmaximize", "unminimize"};

constexpr Names OPENER_DEFAULTS[] = {"open_url", "reveal_item_in_dir"};
constexpr Names OPENER_WITHHELD[] = {"open_path"};

}  // namespace

// Ten entries, each a prefixed identifier, a short family name, its defaults and its withheld
// list; {} gives an empty withheld list, as for six families, and opener is the only identifier
// without the core: prefix. Adding an eleventh family without raising 10 fails to compile, while
// removing one without lowering it leaves a value-initialized entry at the end.
const std::array<CommandFamily, 10> COMMAND_FAMILIES{{
    {"core:path", "path", PATH_DEFAULTS, {}},
    {"core:event", "event", EVENT_DEFAULTS, {}},
    {"core:window", "window", WINDOW_DEFAULTS, WINDOW_WITHHELD},
    {"core:webview", "webview", WEBVIEW_DEFAULTS, WEBVIEW_WITHHELD},
    {"core:app", "app", APP_DEFAULTS, APP_WITHHELD},
    {"core:image", "image", IMAGE_DEFAULTS, {}},
    {"core:resources", "resources", RESOURCES_DEFAULTS, {}},
    {"core:menu", "menu", MENU_DEFAULTS, {}},
    {"core:tray", "tray", TRAY_DEFAULTS, {}},
    {"opener", "opener", OPENER_DEFAULTS, OPENER_WITHHELD},
}};

}  // namespace velmora
