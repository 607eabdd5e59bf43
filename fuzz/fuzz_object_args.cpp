// The object commands' arguments (image, menu, tray) as any JSON text, and accelerators as any
// text (raw bytes that are not JSON, or a JSON string): a reader refuses, naming the command, or
// gives values within their bounds; menus are made and filled in a table that already holds a
// few nodes, where a failed call adds and changes nothing and a successful one leaves a tree
// (no node ever holds itself) whose new nodes all have ids.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image_data.hpp"
#include "platform/menu_model.hpp"
#include "platform/object_args.hpp"

namespace {

namespace platform = velmora::platform;
using Json = nlohmann::json;
using platform::MenuKind;
using platform::MenuNode;

void require(bool holds) {
  if (!holds) std::abort();
}

template <class T>
bool readable(const velmora::Result<T>& result, std::string_view command) {
  if (!result) require(result.error().text.find(command) != std::string::npos);
  return result.has_value();
}

void check_accelerator(std::string_view text) {
  const auto accelerator = platform::parse_accelerator(text);
  if (!accelerator) {
    require(accelerator.error().text.find("invalid accelerator") != std::string::npos);
    return;
  }
  require(accelerator->text == text && !accelerator->key.empty());
  // The key is one character, lower case, or a key name that starts with a capital ("Return",
  // "F12"), or one of the two names the keysym table writes in lower case.
  const std::string& key = accelerator->key;
  if (key.size() == 1) {
    require(key[0] > ' ' && key[0] < 0x7f && !(key[0] >= 'A' && key[0] <= 'Z'));
  } else {
    require((key[0] >= 'A' && key[0] <= 'Z') || key == "space" || key == "plus" || key == "minus");
  }
}

// How many new nodes `entries` describe, all levels counted.
std::size_t new_nodes(const std::vector<platform::MenuEntry>& entries) {
  std::size_t count = 0;
  for (const auto& entry : entries) {
    if (entry.spec) count += 1 + new_nodes(entry.spec->items);
  }
  return count;
}

// No node below `node` is on the way down to it, items only under menus and submenus, never a
// menu among them, a check mark only on a check item.
void check_tree(const MenuNode& node, std::vector<const MenuNode*>& path) {
  for (const MenuNode* above : path) require(above != &node);
  require(node.has_items() || node.items.empty());
  require(!node.checked || node.type == MenuKind::Check);
  path.push_back(&node);
  for (const auto& item : node.items) {
    require(item != nullptr && item->type != MenuKind::Menu);
    check_tree(*item, path);
  }
  path.pop_back();
}

void check_table(const platform::ResourceTable& table) {
  table.for_each([&](platform::ResourceId, const std::shared_ptr<platform::Resource>& resource) {
    const auto* node = dynamic_cast<const MenuNode*>(resource.get());
    if (node == nullptr) return;
    require(!node->id.empty());
    std::vector<const MenuNode*> path;
    check_tree(*node, path);
    const Json described = platform::describe_menu_node(*node, table);
    require(described.dump(-1, ' ', false, Json::error_handler_t::strict).size() > 2);
  });
}

// A table as a page may have it: an image (1), an item (2) in a submenu (3) in a menu (4), the
// submenu again in a second submenu (5), a check item (6) and a separator (7).
struct Fixture {
  platform::ResourceTable table;
  std::shared_ptr<MenuNode> nodes[8];

  Fixture() {
    table.add(std::make_shared<platform::ImageData>(std::vector<std::uint8_t>(4, 0xff), 1, 1));
    const MenuKind kinds[] = {MenuKind::Item,    MenuKind::Submenu, MenuKind::Menu,
                              MenuKind::Submenu, MenuKind::Check,   MenuKind::Separator};
    for (platform::ResourceId rid = 2; rid <= 7; ++rid) {
      nodes[rid] = std::make_shared<MenuNode>(kinds[rid - 2], "seed" + std::to_string(rid));
      table.add(nodes[rid]);
    }
    require(nodes[3]->insert(0, {nodes[2]}) && nodes[4]->insert(0, {nodes[3]}) &&
            nodes[5]->insert(0, {nodes[3]}));
  }

  // The node the call names with "rid", else the menu.
  std::shared_ptr<MenuNode> container(const Json& args) const {
    if (args.is_object() && args.contains("rid") && args["rid"].is_number_unsigned()) {
      const auto rid = args["rid"].get<std::uint64_t>();
      if (rid >= 2 && rid <= 7) return nodes[rid];
    }
    return nodes[4];
  }
};

std::vector<std::shared_ptr<MenuNode>> items_of(const MenuNode& node) { return node.items; }

void check_menus(const Json& args) {
  Fixture fixture;
  const std::size_t size = fixture.table.size();

  const auto spec = platform::read_menu_spec(args, "menu|new");
  if (readable(spec, "menu|new")) {
    require(args.is_object());
    const auto made = platform::make_menu_node(*spec, fixture.table);
    if (made) {
      require(fixture.table.size() == size + 1 + new_nodes(spec->items));
      require(fixture.table.find(**made).has_value() && (*made)->type == spec->kind);
    } else {
      require(fixture.table.size() == size);
    }
    check_table(fixture.table);
  }

  const auto entries = platform::read_menu_entries(args, "menu|append");
  if (readable(entries, "menu|append")) {
    const auto into = fixture.container(args);
    const auto before = items_of(*into);
    const std::size_t size_before = fixture.table.size();
    std::size_t position = before.size();
    if (const auto at = platform::ArgReader("menu|insert", args).index("position")) position = *at;
    const auto inserted = platform::insert_menu_entries(*into, position, *entries, fixture.table);
    if (inserted) {
      require(into->items.size() == before.size() + entries->size());
      require(fixture.table.size() == size_before + new_nodes(*entries));
    } else {
      require(items_of(*into) == before && fixture.table.size() == size_before);
    }
    check_table(fixture.table);
  }
}

void check_objects(const Json& args) {
  if (const auto image = platform::read_rgba_image(args); readable(image, "image|new")) {
    require(image->width >= 1 && image->width <= 16384 && image->height >= 1 &&
            image->height <= 16384);
    require(image->rgba.size() == std::uint64_t{image->width} * image->height * 4);
  }
  if (const auto popup = platform::read_popup(args); readable(popup, "menu|popup")) {
    require(args.is_object() && args["rid"].is_number_integer() &&
            args["rid"].get<std::int64_t>() == popup->rid);
  }
  if (const auto tray = platform::read_tray_options(args); readable(tray, "tray|new")) {
    require(args.is_object() || args.is_null());
    require(!tray->id || !tray->id->empty());
  }
  if (args.is_string()) check_accelerator(args.get_ref<const std::string&>());
  if (args.is_object() && args.contains("accelerator") && args["accelerator"].is_string()) {
    check_accelerator(args["accelerator"].get_ref<const std::string&>());
  }
  check_menus(args);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Json args = Json::parse(data, data + size, nullptr, false);
  if (args.is_discarded()) {
    check_accelerator(std::string_view(reinterpret_cast<const char*>(data), size));
  } else {
    check_objects(args);
  }
  return 0;
}
