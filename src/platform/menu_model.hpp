// Menus that a page made: a tree of nodes (menus, plain, check and submenu items, separators).
// The desktop side draws a node tree whenever it shows it, so one node may appear in several
// menus, menu bars and trays at once. No desktop toolkit here.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/image_data.hpp"
#include "platform/object_args.hpp"
#include "platform/resource_table.hpp"

namespace velmora::platform {

// An editing command that an item of the default Edit menu runs in the web view of the window
// where it is used, beside telling its page of the click.
enum class EditCommand { Nothing, Undo, Redo, Cut, Copy, Paste, SelectAll };

class MenuNode final : public Resource {
 public:
  MenuNode(MenuKind type, std::string id) : type(type), id(std::move(id)) {}

  std::string_view kind() const override;
  bool has_items() const { return type == MenuKind::Menu || type == MenuKind::Submenu; }
  bool has_text() const { return type != MenuKind::Menu && type != MenuKind::Separator; }

  // Puts `nodes` at `position` (at most the number of items). Refuses a node that would hold
  // itself, a top-level menu as an item, and items in a node that has none.
  Result<void> insert(std::size_t position, const std::vector<std::shared_ptr<MenuNode>>& nodes);
  Result<void> can_insert(std::size_t position,
                          const std::vector<std::shared_ptr<MenuNode>>& nodes) const;
  // Whether `node` is this node or below it.
  bool holds(const MenuNode& node) const;
  // The first node below this one (depth first) whose id is `wanted`.
  std::shared_ptr<MenuNode> find_id(std::string_view wanted) const;

  const MenuKind type;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  std::shared_ptr<const ImageData> icon;
  std::vector<std::shared_ptr<MenuNode>> items;
  EditCommand edit = EditCommand::Nothing;
};

// Makes the node `spec` describes, with the new items below it, and gives each new node an id in
// `table`; a node without an id of its own takes its resource id as text. Nothing is added to the
// table when any part fails.
Result<std::shared_ptr<MenuNode>> make_menu_node(const MenuItemSpec& spec, ResourceTable& table);
// Puts the nodes `entries` name at `position` in `into`: existing nodes looked up in `table`,
// new ones made there. Nothing changes when any part fails.
Result<void> insert_menu_entries(MenuNode& into, std::size_t position,
                                 const std::vector<MenuEntry>& entries, ResourceTable& table);

// A node as the page sees it: {rid, kind, id, text, enabled, checked, accelerator, icon, items}
// where rid is its id in `table` (null when the page closed it) and items counts its items.
nlohmann::json describe_menu_node(const MenuNode& node, const ResourceTable& table);

}  // namespace velmora::platform
