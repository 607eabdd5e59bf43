/*
 * Builds menu trees in two phases. build and build_entries make the new nodes and look up
 * referenced resources without changing the table, collecting every new node in `made`; only when
 * the whole tree succeeds does register_made add them. insert_menu_entries also runs can_insert
 * before registering, so a refused insertion leaves the table as it was. holds and find_id walk
 * the item tree recursively. describe_menu_node emits only the fields that apply to a node's kind.
 */
#include "platform/menu_model.hpp"

#include <fmt/format.h>

namespace velmora::platform {
namespace {

// Resolves a spec's references without touching the table; `made` collects the new nodes.
Result<std::shared_ptr<MenuNode>> build(const MenuItemSpec& spec, const ResourceTable& table,
                                        std::vector<std::shared_ptr<MenuNode>>& made);

// An entry with a spec becomes a new node; otherwise its rid must name an existing MenuNode. The
// first error stops the walk, and the nodes already in `made` are never registered.
Result<std::vector<std::shared_ptr<MenuNode>>> build_entries(
    const std::vector<MenuEntry>& entries, const ResourceTable& table,
    std::vector<std::shared_ptr<MenuNode>>& made) {
  std::vector<std::shared_ptr<MenuNode>> out;
  for (const MenuEntry& entry : entries) {
    if (entry.spec) {
      auto node = build(*entry.spec, table, made);
      if (!node) return std::unexpected(node.error());
      out.push_back(std::move(*node));
      continue;
    }
    auto node = table.get_as<MenuNode>(entry.rid, "a menu item");
    if (!node) return std::unexpected(node.error());
    out.push_back(std::move(*node));
  }
  return out;
}

Result<std::shared_ptr<MenuNode>> build(const MenuItemSpec& spec, const ResourceTable& table,
                                        std::vector<std::shared_ptr<MenuNode>>& made) {
  // A missing id starts empty and is replaced by the resource id in register_made.
  auto node = std::make_shared<MenuNode>(spec.kind, spec.id.value_or(""));
  node->text = spec.text;
  node->enabled = spec.enabled;
  // Only a check item keeps `checked`; any other kind stays unchecked.
  node->checked = spec.kind == MenuKind::Check && spec.checked;
  node->accelerator = spec.accelerator;
  if (spec.icon) {
    auto icon = table.get_as<ImageData>(*spec.icon, "an image");
    if (!icon) return std::unexpected(icon.error());
    node->icon = std::move(*icon);
  }
  auto items = build_entries(spec.items, table, made);
  if (!items) return std::unexpected(items.error());
  // insert applies can_insert's checks, so a top-level menu among the items fails the whole build.
  if (!items->empty()) {
    if (auto inserted = node->insert(0, *items); !inserted)
      return std::unexpected(inserted.error());
  }
  // Pushed after its items, so `made` lists children before their parents.
  made.push_back(node);
  return node;
}

void register_made(const std::vector<std::shared_ptr<MenuNode>>& made, ResourceTable& table) {
  // Innermost first, so that a menu's items have smaller ids than the menu.
  for (const auto& node : made) {
    const ResourceId rid = table.add(node);
    // For example, a node added as resource 7 without an id of its own gets the id "7".
    if (node->id.empty()) node->id = std::to_string(rid);
  }
}

}  // namespace

std::string_view MenuNode::kind() const {
  switch (type) {
    case MenuKind::Menu:
      return "a menu";
    case MenuKind::Item:
      return "a menu item";
    case MenuKind::Check:
      return "a check menu item";
    case MenuKind::Submenu:
      return "a submenu";
    case MenuKind::Separator:
      return "a separator";
  }
  // Reached only for a value outside the enumerators.
  return "a menu item";
}

// Recursive. can_insert uses it to refuse a node that would end up inside itself.
bool MenuNode::holds(const MenuNode& node) const {
  if (this == &node) return true;
  for (const auto& item : items) {
    if (item->holds(node)) return true;
  }
  return false;
}

Result<void> MenuNode::insert(std::size_t position,
                              const std::vector<std::shared_ptr<MenuNode>>& nodes) {
  if (auto allowed = can_insert(position, nodes); !allowed) return allowed;
  // The nodes keep their given order. Nodes after `position` move back by nodes.size().
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(position), nodes.begin(), nodes.end());
  return {};
}

Result<void> MenuNode::can_insert(std::size_t position,
                                  const std::vector<std::shared_ptr<MenuNode>>& nodes) const {
  if (!has_items()) return fail(fmt::format("{} has no items", kind()));
  if (position > items.size()) {
    return fail(
        fmt::format("position {} is out of range: the menu has {} items", position, items.size()));
  }
  for (const auto& node : nodes) {
    if (node->type == MenuKind::Menu)
      return fail("a menu cannot be an item of another menu; use a submenu");
    if (node->holds(*this)) return fail("a menu cannot hold itself");
  }
  return {};
}

// Pre-order: each item is compared before its own items, and this node's own id is not compared.
std::shared_ptr<MenuNode> MenuNode::find_id(std::string_view wanted) const {
  for (const auto& item : items) {
    if (item->id == wanted) return item;
    if (auto below = item->find_id(wanted)) return below;
  }
  return nullptr;
}

Result<std::shared_ptr<MenuNode>> make_menu_node(const MenuItemSpec& spec, ResourceTable& table) {
  std::vector<std::shared_ptr<MenuNode>> made;
  auto node = build(spec, table, made);
  if (!node) return node;
  register_made(made, table);
  return node;
}

Result<void> insert_menu_entries(MenuNode& into, std::size_t position,
                                 const std::vector<MenuEntry>& entries, ResourceTable& table) {
  std::vector<std::shared_ptr<MenuNode>> made;
  auto nodes = build_entries(entries, table, made);
  if (!nodes) return std::unexpected(nodes.error());
  // Checked before registering so that a refusal adds nothing to the table; insert then repeats
  // the same check.
  if (auto allowed = into.can_insert(position, *nodes); !allowed) return allowed;
  register_made(made, table);
  return into.insert(position, *nodes);
}

nlohmann::json describe_menu_node(const MenuNode& node, const ResourceTable& table) {
  // A node missing from the table gets a null rid.
  const auto rid = table.find(node);
  nlohmann::json out{{"rid", rid ? nlohmann::json(*rid) : nlohmann::json(nullptr)},
                     {"kind", menu_kind_name(node.type)},
                     {"id", node.id}};
  if (node.has_text()) out["text"] = node.text;
  // Separators have no enabled field; accelerators appear only on items with text other than
  // submenus.
  if (node.type != MenuKind::Separator) out["enabled"] = node.enabled;
  if (node.type == MenuKind::Check) out["checked"] = node.checked;
  if (node.has_text() && node.type != MenuKind::Submenu) {
    out["accelerator"] =
        node.accelerator ? nlohmann::json(node.accelerator->text) : nlohmann::json(nullptr);
  }
  if (node.has_text()) {
    // An icon that is no longer in the table is reported as null.
    const auto icon = node.icon ? table.find(*node.icon) : std::nullopt;
    out["icon"] = icon ? nlohmann::json(*icon) : nlohmann::json(nullptr);
  }
  // items is a count, not the items themselves.
  if (node.has_items()) out["items"] = node.items.size();
  return out;
}

}  // namespace velmora::platform
