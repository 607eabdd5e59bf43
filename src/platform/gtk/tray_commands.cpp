// The tray family of framework commands: further tray icons made by a page, in its resource
// table. Template icons are a macOS notion and change nothing here.
#include <fmt/format.h>
#include <glib.h>

#include <atomic>

#include "platform/gtk/desktop_core.hpp"
#include "platform/gtk/framework_commands.hpp"
#include "platform/gtk/page_tray.hpp"
#include "platform/object_args.hpp"

namespace velmora::platform::gtk {
namespace {

using nlohmann::json;

// A missing rid is a success holding a null image, which callers read as "no icon". Otherwise the
// resource must be ImageData; it is handed out as a pointer to const.
Result<std::shared_ptr<const ImageData>> image_of(const ResourceTable& table,
                                                  std::optional<ResourceId> rid) {
  if (!rid) return nullptr;
  auto image = table.get_as<ImageData>(*rid, "an image");
  if (!image) return std::unexpected(image.error());
  return std::shared_ptr<const ImageData>(std::move(*image));
}

// A missing rid is a success holding a null menu. A MenuNode of any kind other than Menu is
// refused, and the message names its kind. A lookup error from get_as passes through unchanged.
Result<std::shared_ptr<MenuNode>> menu_of(const ResourceTable& table,
                                          std::optional<ResourceId> rid) {
  if (!rid) return nullptr;
  auto menu = table.get_as<MenuNode>(*rid, "a menu");
  if (menu && (*menu)->type != MenuKind::Menu)
    return fail(fmt::format("resource {} is {}, not a menu", *rid, (*menu)->kind()));
  return menu;
}

// Scans every resource of this page's table only. If several trays share the id, the last one
// visited wins.
std::optional<ResourceId> tray_rid(const ResourceTable& table, std::string_view id) {
  std::optional<ResourceId> found;
  table.for_each([&](ResourceId rid, const std::shared_ptr<Resource>& resource) {
    auto* tray = dynamic_cast<PageTray*>(resource.get());
    if (tray && tray->id() == id) found = rid;
  });
  return found;
}

// Resolves both the icon and the menu before checking either, so an icon error is reported ahead
// of a menu error.
Result<json> make_tray(const FrameworkCall& call, ResourceTable& table) {
  auto options = read_tray_options(call.args);
  if (!options) return std::unexpected(options.error());
  auto image = image_of(table, options->icon);
  auto menu = menu_of(table, options->menu);
  if (!image) return std::unexpected(image.error());
  if (!menu) return std::unexpected(menu.error());
  // Process-wide counter for generated ids such as "tray-1". value_or evaluates its argument even
  // when an id is given, so every call advances the counter. A generated id that collides with an
  // existing one fails the duplicate check below.
  static std::atomic<unsigned> serial{0};
  const std::string id = options->id.value_or(fmt::format("tray-{}", ++serial));
  if (call.core.objects().tray_by_id(id))
    return fail(fmt::format("a tray icon with id {} already exists", id));
  // Settings apply in order: temp dir, icon, menu, texts, then visibility. If any step fails, the
  // tray is dropped before it reaches the table.
  auto tray = PageTray::create(call.core, call.window_label, id);
  if (!tray) return std::unexpected(tray.error());
  PageTray& made = **tray;
  if (options->temp_dir_path) {
    if (auto moved = made.set_temp_dir(*options->temp_dir_path); !moved)
      return std::unexpected(moved.error());
  }
  if (*image) {
    if (auto drawn = made.set_icon(*image); !drawn) return std::unexpected(drawn.error());
  }
  made.set_menu(*menu);
  made.set_tooltip(options->tooltip.value_or(""));
  made.set_title(options->title.value_or(""));
  made.set_show_menu_on_left_click(options->show_menu_on_left_click);
  made.set_visible(options->visible);
  // From here the table owns the tray; the page gets back both the rid and the id.
  const ResourceId rid = table.add(std::move(*tray));
  return json{{"rid", rid}, {"id", id}};
}

}  // namespace

// "new" and the id lookups need no rid. Every other name must be one of SETTERS and name a
// PageTray by rid.
Result<nlohmann::json> run_tray_command(const FrameworkCall& call) {
  ResourceTable& table = call.core.objects().table(call.window_label);
  const ArgReader in{"tray|" + std::string(call.name), call.args};
  if (call.name == "new") return make_tray(call, table);
  if (call.name == "get_by_id" || call.name == "remove_by_id") {
    auto id = in.string("id");
    if (!id) return std::unexpected(id.error());
    const auto rid = tray_rid(table, *id);
    // An unknown id is not an error for get_by_id: it answers null.
    if (call.name == "get_by_id") return rid ? json(*rid) : json(nullptr);
    if (!rid) return fail(fmt::format("no tray icon with id {}", *id));
    (void)table.close(*rid);
    return json(nullptr);
  }
  static constexpr std::string_view SETTERS[] = {
      "set_icon",    "set_menu",          "set_tooltip",          "set_title",
      "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"};
  if (std::find(std::begin(SETTERS), std::end(SETTERS), call.name) == std::end(SETTERS)) {
    return std::unexpected(unsupported_command(call, "tray"));
  }
  auto rid = in.rid();
  if (!rid) return std::unexpected(rid.error());
  auto found = table.get_as<PageTray>(*rid, "a tray icon");
  if (!found) return std::unexpected(found.error());
  PageTray& tray = **found;
  Result<void> done;
  if (call.name == "set_icon") {
    auto icon = in.optional_rid("icon");
    // An absent "icon" passes a null image to set_icon.
    auto image = icon ? image_of(table, *icon) : std::unexpected(icon.error());
    done = image ? tray.set_icon(*image) : std::unexpected(image.error());
  } else if (call.name == "set_menu") {
    auto menu_rid = in.optional_rid("menu");
    auto menu = menu_rid ? menu_of(table, *menu_rid) : std::unexpected(menu_rid.error());
    if (menu) tray.set_menu(*menu);
    done = menu ? Result<void>{} : std::unexpected(menu.error());
  } else if (call.name == "set_tooltip" || call.name == "set_title") {
    const char* key = call.name == "set_tooltip" ? "tooltip" : "title";
    auto text = in.optional_string(key);
    // An absent text sets the empty string.
    if (text && call.name == "set_tooltip") tray.set_tooltip(text->value_or(""));
    if (text && call.name == "set_title") tray.set_title(text->value_or(""));
    done = text ? Result<void>{} : std::unexpected(text.error());
  } else if (call.name == "set_temp_dir_path") {
    auto path = in.optional_string("path");
    // An absent path falls back to GLib's user runtime directory.
    done = !path ? Result<void>{std::unexpected(path.error())}
                 : tray.set_temp_dir(path->value_or(g_get_user_runtime_dir()));
  } else {
    // set_icon_as_template only reads and checks its "asTemplate" flag; neither branch below
    // applies it.
    const char* key = call.name == "set_visible"            ? "visible"
                      : call.name == "set_icon_as_template" ? "asTemplate"
                                                            : "enable";
    auto flag = in.boolean(key);
    if (flag && call.name == "set_visible") tray.set_visible(*flag);
    if (flag && call.name == "set_show_menu_on_left_click") tray.set_show_menu_on_left_click(*flag);
    done = flag ? Result<void>{} : std::unexpected(flag.error());
  }
  if (!done) return std::unexpected(done.error());
  return json(nullptr);
}

}  // namespace velmora::platform::gtk
