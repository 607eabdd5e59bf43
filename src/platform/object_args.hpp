// Reading the arguments of the framework's object commands (images, menus, trays, resources):
// JSON in, typed values or a clear error text out. No desktop toolkit here.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/resource_table.hpp"
#include "platform/result.hpp"

namespace velmora::platform {

// Reads the arguments of one command; `command` ("menu|set_text") names it in the errors.
class ArgReader {
 public:
  ArgReader(std::string command, const nlohmann::json& args)
      : command_(std::move(command)), args_(args) {}

  const std::string& command() const { return command_; }
  Result<ResourceId> rid(const char* key = "rid") const;
  // Missing or null: none.
  Result<std::optional<ResourceId>> optional_rid(const char* key) const;
  Result<std::string> string(const char* key) const;
  Result<std::optional<std::string>> optional_string(const char* key) const;
  Result<bool> boolean(const char* key) const;
  Result<std::optional<bool>> optional_boolean(const char* key) const;
  Result<std::uint32_t> index(const char* key) const;
  Result<std::vector<std::uint8_t>> bytes(const char* key) const;

  // Arguments other than an object (or none at all): the error, else nothing.
  std::optional<Error> not_object() const;
  const nlohmann::json* find(const char* key) const;
  Error needs(const char* key, std::string_view what) const;

 private:
  std::string command_;
  const nlohmann::json& args_;
};

// The largest side of an image that the image commands make, in pixels; the most pixels of one
// image (256 MiB of RGBA); and the largest image file that image|from_path reads, in bytes.
inline constexpr std::uint32_t MAX_IMAGE_SIDE = 16384;
inline constexpr std::uint64_t MAX_IMAGE_PIXELS = 64 * 1024 * 1024;
inline constexpr std::uint64_t MAX_IMAGE_FILE_BYTES = 32 * 1024 * 1024;

// Fails unless an image of `width` x `height` pixels may be made by `command` ("image|new"): each
// side within MAX_IMAGE_SIDE, and the whole within MAX_IMAGE_PIXELS.
Result<void> check_image_size(std::string_view command, std::uint64_t width, std::uint64_t height);

// image|new: raw RGBA pixels and their size.
struct RgbaImageArgs {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
Result<RgbaImageArgs> read_rgba_image(const nlohmann::json& args);

// A keyboard shortcut such as "CmdOrCtrl+Shift+S". `key` is one character or a key name of the
// X keysym table ("F5", "Return", "Delete").
struct Accelerator {
  bool ctrl = false, shift = false, alt = false, super = false;
  std::string key;
  std::string text;  // as the page wrote it
};
Result<Accelerator> parse_accelerator(std::string_view text);

enum class MenuKind { Menu, Item, Check, Submenu, Separator };
std::string_view menu_kind_name(MenuKind kind);

// A menu entry as a command names it: an item that exists (its id in the table) or a new one.
struct MenuItemSpec;
struct MenuEntry {
  ResourceId rid = 0;                  // an existing item, when `spec` is empty
  std::shared_ptr<MenuItemSpec> spec;  // a new item
};
struct MenuItemSpec {
  MenuKind kind = MenuKind::Item;
  std::optional<std::string> id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  std::optional<ResourceId> icon;
  std::vector<MenuEntry> items;  // menus and submenus
};
// menu|new: {kind, id?, text?, enabled?, checked?, accelerator?, icon?, items?}.
Result<MenuItemSpec> read_menu_spec(const nlohmann::json& args, std::string_view command);
// The "items" argument of menu|append, prepend and insert: one entry or a list of them.
Result<std::vector<MenuEntry>> read_menu_entries(const nlohmann::json& args,
                                                 std::string_view command);

// menu|popup: the menu, the window it shows in (the caller's when absent) and where, in the
// window's logical pixels (the pointer when absent).
struct PopupArgs {
  ResourceId rid = 0;
  std::optional<std::string> window;
  std::optional<std::pair<double, double>> at;
};
Result<PopupArgs> read_popup(const nlohmann::json& args);

// tray|new.
struct TrayOptions {
  std::optional<std::string> id;
  std::optional<ResourceId> icon;
  std::optional<ResourceId> menu;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
  bool visible = true;
  std::optional<std::string> temp_dir_path;
  bool icon_as_template = false;
  bool show_menu_on_left_click = true;
};
Result<TrayOptions> read_tray_options(const nlohmann::json& args);

}  // namespace velmora::platform
