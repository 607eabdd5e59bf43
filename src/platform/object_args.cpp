/*
 * Reads command arguments given as JSON into typed values, with error texts that name the command
 * and the argument. ArgReader looks a key up in the argument object and checks its type; its
 * optional getters also accept a missing key or null. Built on it, the readers for images,
 * accelerators, menu specs and entries, popups and trays read all their fields first, report the
 * first failure in argument order, and then fill in defaults. A menu entry is either a plain
 * resource id or a nested item object, read recursively up to MAX_MENU_DEPTH.
 */
#include "platform/object_args.hpp"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <limits>

namespace velmora::platform {
namespace {

using nlohmann::json;

// How deep menus given in one call may nest.
constexpr int MAX_MENU_DEPTH = 16;

// The error of the first failed result, if any.
template <class... Results>
std::optional<Error> first_error(const Results&... results) {
  std::optional<Error> error;
  ((error || results ? void() : void(error = results.error())), ...);
  return error;
}

// A whole number from 0 up, as JSON text or built in code gives it.
std::optional<std::uint64_t> whole(const json& value) {
  // Negative numbers and numbers with a fractional part are refused, since a floating-point JSON
  // value is neither unsigned nor integer.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::uint64_t> whole_at_most(const json& value, std::uint64_t most) {
  const auto number = whole(value);
  // For example, whole_at_most(300, 255) gives nothing; 255 passes.
  if (!number || *number > most) return std::nullopt;
  return number;
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The character goes through unsigned char because std::tolower is undefined for negative values
  // other than EOF.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Key names a page may use beside single characters, with the keysym each stands for.
struct KeyName {
  std::string_view name;
  std::string_view keysym;
};
// Several names share one keysym: enter and return, esc and escape, and the arrow names.
constexpr std::array<KeyName, 24> KEY_NAMES{{
    {"enter", "Return"},        {"return", "Return"},  {"escape", "Escape"},
    {"esc", "Escape"},          {"tab", "Tab"},        {"space", "space"},
    {"backspace", "BackSpace"}, {"delete", "Delete"},  {"insert", "Insert"},
    {"home", "Home"},           {"end", "End"},        {"pageup", "Page_Up"},
    {"pagedown", "Page_Down"},  {"up", "Up"},          {"down", "Down"},
    {"left", "Left"},           {"right", "Right"},    {"arrowup", "Up"},
    {"arrowdown", "Down"},      {"arrowleft", "Left"}, {"arrowright", "Right"},
    {"plus", "plus"},           {"minus", "minus"},    {"printscreen", "Print"},
}};

std::optional<std::string> key_of(std::string_view word) {
  // A single printable character becomes its lower case, so "K" gives "k" and "+" stays "+". A
  // space is not printable and has to be written as "space".
  if (word.size() == 1 && std::isgraph(static_cast<unsigned char>(word[0]))) return lower(word);
  const std::string name = lower(word);
  for (const KeyName& key : KEY_NAMES) {
    if (key.name == name) return std::string(key.keysym);
  }
  // Function keys "f1" to "f24" in any case give "F1" to "F24"; "f0" and "f25" are refused. A lone
  // "f" never gets here because it was taken as a single character.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    int number = 0;
    for (char c : name.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      number = number * 10 + (c - '0');
    }
    if (number >= 1 && number <= 24) return fmt::format("F{}", number);
  }
  return std::nullopt;
}

// Exact and case-sensitive: the inverse of menu_kind_name.
std::optional<MenuKind> menu_kind_from_name(std::string_view name) {
  for (const MenuKind kind :
       {MenuKind::Menu, MenuKind::Item, MenuKind::Check, MenuKind::Submenu, MenuKind::Separator}) {
    if (menu_kind_name(kind) == name) return kind;
  }
  return std::nullopt;
}

Result<std::vector<MenuEntry>> read_entries(const json& value, std::string_view command, int depth);

Result<MenuItemSpec> read_spec(const json& value, std::string_view command, int depth) {
  // Depth counts nesting levels from the call's start, so a spec at depth 17 fails.
  if (depth > MAX_MENU_DEPTH)
    return fail(
        fmt::format("command {}: menu items nest deeper than {} levels", command, MAX_MENU_DEPTH));
  if (!value.is_object())
    return fail(
        fmt::format("command {} needs each menu item as an object or a resource id", command));
  const ArgReader in{std::string(command), value};
  MenuItemSpec spec;
  auto kind_name = in.string("kind");
  if (!kind_name) return std::unexpected(kind_name.error());
  const auto kind = menu_kind_from_name(*kind_name);
  if (!kind) {
    return fail(fmt::format(
        "command {}: unknown menu item kind {} (menu, item, check, submenu or separator)", command,
        *kind_name));
  }
  spec.kind = *kind;
  // Every field is read before any is checked, so the reported error belongs to the first failing
  // field in this order.
  auto id = in.optional_string("id");
  auto text = in.optional_string("text");
  auto enabled = in.optional_boolean("enabled");
  auto checked = in.optional_boolean("checked");
  auto accelerator = in.optional_string("accelerator");
  auto icon = in.optional_rid("icon");
  if (auto error = first_error(id, text, enabled, checked, accelerator, icon))
    return std::unexpected(*error);
  spec.id = *id;
  // Defaults: no text, enabled, unchecked.
  spec.text = text->value_or("");
  spec.enabled = enabled->value_or(true);
  spec.checked = checked->value_or(false);
  spec.icon = *icon;
  if (*accelerator) {
    auto parsed = parse_accelerator(**accelerator);
    // The parser's error gets the command name in front of it.
    if (!parsed) return fail(fmt::format("command {}: {}", command, parsed.error().text));
    spec.accelerator = std::move(*parsed);
  }
  // Any "items" key counts, even null. For a menu, null then fails as an item that is neither an
  // object nor an id.
  if (const json* items = in.find("items")) {
    if (spec.kind != MenuKind::Menu && spec.kind != MenuKind::Submenu) {
      return fail(fmt::format("command {}: only a menu or a submenu has items", command));
    }
    auto entries = read_entries(*items, command, depth + 1);
    if (!entries) return std::unexpected(entries.error());
    spec.items = std::move(*entries);
  }
  return spec;
}

Result<MenuEntry> read_entry(const json& value, std::string_view command, int depth) {
  // A whole number in the ResourceId range names an existing node; anything else must be an item
  // object.
  if (const auto rid = whole_at_most(value, std::numeric_limits<ResourceId>::max())) {
    return MenuEntry{static_cast<ResourceId>(*rid), nullptr};
  }
  auto spec = read_spec(value, command, depth);
  if (!spec) return std::unexpected(spec.error());
  // The rid 0 is ignored, because build_entries looks at the spec first.
  return MenuEntry{0, std::make_shared<MenuItemSpec>(std::move(*spec))};
}

Result<std::vector<MenuEntry>> read_entries(const json& value, std::string_view command,
                                            int depth) {
  std::vector<MenuEntry> out;
  // A single value that is not a list is taken as a list of one.
  if (!value.is_array()) {
    auto entry = read_entry(value, command, depth);
    if (!entry) return std::unexpected(entry.error());
    out.push_back(std::move(*entry));
    return out;
  }
  for (const json& item : value) {
    auto entry = read_entry(item, command, depth);
    if (!entry) return std::unexpected(entry.error());
    out.push_back(std::move(*entry));
  }
  return out;
}

}  // namespace

const json* ArgReader::find(const char* key) const {
  // Arguments that are not an object have no keys, so every lookup misses.
  if (!args_.is_object()) return nullptr;
  const auto found = args_.find(key);
  return found == args_.end() ? nullptr : &*found;
}

std::optional<Error> ArgReader::not_object() const {
  // Null arguments count as an empty object: every optional getter then gives its empty value.
  if (args_.is_object() || args_.is_null()) return std::nullopt;
  return Error{fmt::format("command {} needs its arguments as an object", command_)};
}

Error ArgReader::needs(const char* key, std::string_view what) const {
  // A wrong argument shape is reported before any missing or mistyped key.
  if (auto shape = not_object()) return *shape;
  return Error{fmt::format("command {} needs the argument {} as {}", command_, key, what)};
}

Result<ResourceId> ArgReader::rid(const char* key) const {
  const json* value = find(key);
  const auto id =
      value ? whole_at_most(*value, std::numeric_limits<ResourceId>::max()) : std::nullopt;
  if (!id) return std::unexpected(needs(key, "a resource id"));
  return static_cast<ResourceId>(*id);
}

Result<std::optional<ResourceId>> ArgReader::optional_rid(const char* key) const {
  const json* value = find(key);
  if (!value || value->is_null()) return std::optional<ResourceId>{};
  auto id = rid(key);
  // The error text is replaced so that it mentions that null is allowed.
  if (!id) return std::unexpected(needs(key, "a resource id or null"));
  return std::optional<ResourceId>{*id};
}

Result<std::string> ArgReader::string(const char* key) const {
  const json* value = find(key);
  if (!value || !value->is_string()) return std::unexpected(needs(key, "a string"));
  return value->get<std::string>();
}

Result<std::optional<std::string>> ArgReader::optional_string(const char* key) const {
  const json* value = find(key);
  if (!value || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string()) return std::unexpected(needs(key, "a string or null"));
  return std::optional<std::string>{value->get<std::string>()};
}

Result<bool> ArgReader::boolean(const char* key) const {
  const json* value = find(key);
  if (!value || !value->is_boolean()) return std::unexpected(needs(key, "true or false"));
  return value->get<bool>();
}

Result<std::optional<bool>> ArgReader::optional_boolean(const char* key) const {
  const json* value = find(key);
  if (!value || value->is_null()) return std::optional<bool>{};
  if (!value->is_boolean()) return std::unexpected(needs(key, "true, false or null"));
  return std::optional<bool>{value->get<bool>()};
}

Result<std::uint32_t> ArgReader::index(const char* key) const {
  const json* value = find(key);
  const auto number =
      value ? whole_at_most(*value, std::numeric_limits<std::uint32_t>::max()) : std::nullopt;
  if (!number) return std::unexpected(needs(key, "a non-negative integer"));
  return static_cast<std::uint32_t>(*number);
}

Result<std::vector<std::uint8_t>> ArgReader::bytes(const char* key) const {
  const json* value = find(key);
  if (!value || !value->is_array()) return std::unexpected(needs(key, "a list of bytes"));
  std::vector<std::uint8_t> out;
  out.reserve(value->size());
  for (const json& byte : *value) {
    // Each element must be an integer from 0 to 255, so 256, -1 or 1.5 fail the whole list.
    const auto number = whole_at_most(byte, 255);
    if (!number) return std::unexpected(needs(key, "a list of bytes"));
    out.push_back(static_cast<std::uint8_t>(*number));
  }
  return out;
}

Result<void> check_image_size(std::string_view command, std::uint64_t width, std::uint64_t height) {
  // The side check comes first, so a zero or overlong side is reported even when the pixel count
  // would fit.
  if (width == 0 || height == 0 || width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE) {
    return fail(fmt::format("command {}: an image is 1 to {} pixels on each side, not {}x{}",
                            command, MAX_IMAGE_SIDE, width, height));
  }
  // Both sides are 64-bit here, so the product cannot wrap for sides within MAX_IMAGE_SIDE.
  if (width * height > MAX_IMAGE_PIXELS) {
    return fail(fmt::format("command {}: an image is at most {} pixels, not {}x{}", command,
                            MAX_IMAGE_PIXELS, width, height));
  }
  return {};
}

Result<RgbaImageArgs> read_rgba_image(const nlohmann::json& args) {
  const ArgReader in{"image|new", args};
  auto rgba = in.bytes("rgba");
  auto width = in.index("width");
  auto height = in.index("height");
  if (auto error = first_error(rgba, width, height)) return std::unexpected(*error);
  if (auto fits = check_image_size("image|new", *width, *height); !fits) {
    return std::unexpected(fits.error());
  }
  // Four bytes per pixel; for example, 2x3 needs 24 bytes. The product is widened to 64 bits
  // before multiplying.
  const std::uint64_t expected = std::uint64_t{*width} * *height * 4;
  if (rgba->size() != expected) {
    return fail(fmt::format("command image|new: an image of {}x{} needs {} bytes of RGBA, not {}",
                            *width, *height, expected, rgba->size()));
  }
  return RgbaImageArgs{std::move(*rgba), *width, *height};
}

// Splits the text on '+': the last part is the key and the parts before it are modifiers, matched
// without regard to case. For example, "Ctrl+Shift+K" gives ctrl and shift with key "k". Repeated
// modifiers are accepted.
Result<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator out;
  out.text = std::string(text);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The `<=` lets a trailing '+' yield a final empty part. For example, "Ctrl+" gives ["Ctrl", ""]
  // and is refused, and an empty text gives [""].
  while (start <= text.size()) {
    std::size_t plus = text.find('+', start);
    // "Ctrl++" ends with the key "+".
    if (plus == start && plus + 1 == text.size()) plus = std::string_view::npos;
    if (plus == std::string_view::npos) {
      parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
  const auto bad = [&] { return fail(fmt::format("invalid accelerator \"{}\"", text)); };
  if (parts.empty() || parts.back().empty()) return bad();
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string modifier = lower(parts[i]);
    // Every command and control spelling sets the same ctrl flag.
    if (modifier == "ctrl" || modifier == "control" || modifier == "cmdorctrl" ||
        modifier == "commandorcontrol" || modifier == "cmd" || modifier == "command") {
      out.ctrl = true;
    } else if (modifier == "shift") {
      out.shift = true;
    } else if (modifier == "alt" || modifier == "option") {
      out.alt = true;
    } else if (modifier == "super" || modifier == "meta") {
      out.super = true;
    } else {
      return bad();
    }
  }
  auto key = key_of(parts.back());
  if (!key) return bad();
  out.key = std::move(*key);
  return out;
}

std::string_view menu_kind_name(MenuKind kind) {
  switch (kind) {
    case MenuKind::Menu:
      return "menu";
    case MenuKind::Item:
      return "item";
    case MenuKind::Check:
      return "check";
    case MenuKind::Submenu:
      return "submenu";
    case MenuKind::Separator:
      return "separator";
  }
  // Reached only for a value outside the enumerators.
  return "item";
}

Result<MenuItemSpec> read_menu_spec(const nlohmann::json& args, std::string_view command) {
  return read_spec(args, command, 0);
}

Result<std::vector<MenuEntry>> read_menu_entries(const nlohmann::json& args,
                                                 std::string_view command) {
  const ArgReader in{std::string(command), args};
  const json* items = in.find("items");
  if (!items) return std::unexpected(in.needs("items", "a menu item or a list of them"));
  // Starts at depth 1 because these entries go into an existing menu, one level down.
  return read_entries(*items, command, 1);
}

Result<PopupArgs> read_popup(const nlohmann::json& args) {
  const ArgReader in{"menu|popup", args};
  PopupArgs out;
  auto rid = in.rid();
  auto window = in.optional_string("window");
  if (auto error = first_error(rid, window)) return std::unexpected(*error);
  out.rid = *rid;
  out.window = *window;
  // A missing or null "at" leaves the position unset. Otherwise x and y must both be numbers, and
  // integers are read as doubles.
  if (const json* at = in.find("at"); at && !at->is_null()) {
    if (!at->is_object() || !at->contains("x") || !at->contains("y") || !(*at)["x"].is_number() ||
        !(*at)["y"].is_number()) {
      return std::unexpected(in.needs("at", "{x, y} in numbers or null"));
    }
    out.at = std::pair{(*at)["x"].get<double>(), (*at)["y"].get<double>()};
  }
  return out;
}

Result<TrayOptions> read_tray_options(const nlohmann::json& args) {
  const ArgReader in{"tray|new", args};
  // Only an object or null is accepted; null gives every default.
  if (auto shape = in.not_object()) return std::unexpected(*shape);
  TrayOptions out;
  auto id = in.optional_string("id");
  auto icon = in.optional_rid("icon");
  auto menu = in.optional_rid("menu");
  auto tooltip = in.optional_string("tooltip");
  auto title = in.optional_string("title");
  auto visible = in.optional_boolean("visible");
  auto temp_dir = in.optional_string("tempDirPath");
  auto as_template = in.optional_boolean("iconAsTemplate");
  auto left_click = in.optional_boolean("showMenuOnLeftClick");
  if (auto error =
          first_error(id, icon, menu, tooltip, title, visible, temp_dir, as_template, left_click)) {
    return std::unexpected(*error);
  }
  // A missing or null id is allowed, but an empty string is refused.
  if (*id && (*id)->empty()) return std::unexpected(in.needs("id", "a non-empty string or null"));
  out.id = *id;
  out.icon = *icon;
  out.menu = *menu;
  out.tooltip = *tooltip;
  out.title = *title;
  // Defaults: visible, not a template icon, menu shown on left click.
  out.visible = visible->value_or(true);
  out.temp_dir_path = *temp_dir;
  out.icon_as_template = as_template->value_or(false);
  out.show_menu_on_left_click = left_click->value_or(true);
  return out;
}

}  // namespace velmora::platform
