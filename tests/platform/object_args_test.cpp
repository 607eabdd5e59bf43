// Reading the object commands' arguments, the menu tree and the resource table: what pages send
// that is wrong gives an error text and changes nothing.
#include "platform/object_args.hpp"

#include <gtest/gtest.h>

#include "platform/menu_model.hpp"
#include "platform/resource_table.hpp"

namespace velmora::platform {
namespace {

using nlohmann::json;

// Modifiers are matched regardless of case, and CmdOrCtrl sets ctrl. Key names are turned into
// other names: S becomes s, Enter becomes Return, PageDown becomes Page_Down. In "Ctrl++" the last
// "+" is the key. The input text is kept as given.
TEST(ObjectArgs, AcceleratorsReadModifiersAndKeys) {
  struct Case {
    std::string_view text;
    bool ctrl, shift, alt, super;
    std::string_view key;
  };
  for (const Case& c : {Case{"CmdOrCtrl+Shift+S", true, true, false, false, "s"},
                        Case{"Alt+F4", false, false, true, false, "F4"},
                        Case{"Super+Enter", false, false, false, true, "Return"},
                        Case{"ctrl+PageDown", true, false, false, false, "Page_Down"},
                        Case{"Ctrl++", true, false, false, false, "+"},
                        Case{"Delete", false, false, false, false, "Delete"}}) {
    const auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().text;
    EXPECT_EQ(parsed->ctrl, c.ctrl) << c.text;
    EXPECT_EQ(parsed->shift, c.shift) << c.text;
    EXPECT_EQ(parsed->alt, c.alt) << c.text;
    EXPECT_EQ(parsed->super, c.super) << c.text;
    EXPECT_EQ(parsed->key, c.key) << c.text;
    EXPECT_EQ(parsed->text, c.text);
  }
  // An empty text, a trailing "+", an unknown modifier or key, F25, or modifiers with no key are
  // all refused, and the error quotes the input.
  for (const std::string_view bad : {"", "Ctrl+", "Hyper+S", "Ctrl+Nope", "F25", "Ctrl+Shift"}) {
    const auto parsed = parse_accelerator(bad);
    ASSERT_FALSE(parsed) << bad;
    EXPECT_EQ(parsed.error().text, "invalid accelerator \"" + std::string(bad) + "\"");
  }
}

// Each side must be 1 to 16384 pixels, the product at most 67108864, and rgba exactly width ×
// height × 4 bytes.
TEST(ObjectArgs, RgbaImagesMustMatchTheirSize) {
  EXPECT_TRUE(read_rgba_image(json{{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}));
  struct Case {
    json args;
    std::string_view error;
  };
  // The cases show the order of the checks. 4294967295 fails the side check before any product is
  // formed. 16384 × 4096 is exactly 67108864 pixels, so it passes the pixel limit and fails only
  // on bytes (268435456 needed, 0 given). 16384 × 4097 is over the pixel limit. 8193 × 8193 is
  // 67125249 pixels, too many even though each side is in range.
  for (const Case& c : {
           Case{json::object(), "command image|new needs the argument rgba as a list of bytes"},
           Case{json::array(), "command image|new needs its arguments as an object"},
           Case{{{"rgba", {1, -1}}, {"width", 1}, {"height", 1}},
                "command image|new needs the argument rgba as a list of bytes"},
           Case{{{"rgba", json::array()}, {"width", 1.5}, {"height", 1}},
                "command image|new needs the argument width as a non-negative integer"},
           Case{{{"rgba", json::array()}, {"width", 0}, {"height", 1}},
                "command image|new: an image is 1 to 16384 pixels on each side, not 0x1"},
           Case{{{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}},
                "command image|new: an image of 1x1 needs 4 bytes of RGBA, not 3"},
           Case{{{"rgba", json::array()}, {"width", 4294967295u}, {"height", 4294967295u}},
                "command image|new: an image is 1 to 16384 pixels on each side, not "
                "4294967295x4294967295"},
           // At most 67108864 pixels in all: exactly that many is an image, one row more not.
           Case{{{"rgba", json::array()}, {"width", 16384}, {"height", 4096}},
                "command image|new: an image of 16384x4096 needs 268435456 bytes of RGBA, not 0"},
           Case{{{"rgba", json::array()}, {"width", 16384}, {"height", 4097}},
                "command image|new: an image is at most 67108864 pixels, not 16384x4097"},
           Case{{{"rgba", json::array()}, {"width", 8193}, {"height", 8193}},
                "command image|new: an image is at most 67108864 pixels, not 8193x8193"},
       }) {
    const auto read = read_rgba_image(c.args);
    ASSERT_FALSE(read) << c.args.dump();
    EXPECT_EQ(read.error().text, c.error) << c.args.dump();
  }
}

// An item can be a bare number, read as a resource id with no spec, or an object that nests its
// own items.
TEST(ObjectArgs, MenuSpecsNestAndRefuseWhatIsWrong) {
  const auto spec = read_menu_spec(json{{"kind", "menu"},
                                        {"items",
                                         {7,
                                          {{"kind", "submenu"},
                                           {"text", "More"},
                                           {"items", {{{"kind", "check"}, {"checked", true}}}}}}}},
                                   "menu|new");
  ASSERT_TRUE(spec) << spec.error().text;
  ASSERT_EQ(spec->items.size(), 2u);
  EXPECT_EQ(spec->items[0].rid, 7u);
  EXPECT_FALSE(spec->items[0].spec);
  ASSERT_TRUE(spec->items[1].spec);
  EXPECT_TRUE(spec->items[1].spec->items.at(0).spec->checked);

  json deep{{"kind", "menu"}};
  // Each pass wraps the previous value in a submenu, so the result is 41 levels deep, well past
  // the limit of 16.
  for (int i = 0; i < 40; ++i) deep = json{{"kind", "submenu"}, {"items", {deep}}};
  struct Case {
    json args;
    std::string_view error;
  };
  for (const Case& c : {
           Case{json{{"kind", 3}}, "command menu|new needs the argument kind as a string"},
           Case{json{{"kind", "item"}, {"items", json::array()}},
                "command menu|new: only a menu or a submenu has items"},
           Case{json{{"kind", "item"}, {"enabled", "yes"}},
                "command menu|new needs the argument enabled as true, false or null"},
           Case{json{{"kind", "item"}, {"icon", -1}},
                "command menu|new needs the argument icon as a resource id or null"},
           Case{json{{"kind", "menu"}, {"items", {"x"}}},
                "command menu|new needs each menu item as an object or a resource id"},
           Case{deep, "command menu|new: menu items nest deeper than 16 levels"},
       }) {
    const auto read = read_menu_spec(c.args, "menu|new");
    ASSERT_FALSE(read) << c.args.dump();
    EXPECT_EQ(read.error().text, c.error);
  }
}

TEST(ObjectArgs, TrayOptionsHaveDefaults) {
  // Null arguments give the defaults: visible, menu shown on left click, and no id.
  const auto none = read_tray_options(json());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->visible);
  EXPECT_TRUE(none->show_menu_on_left_click);
  EXPECT_FALSE(none->id);
  EXPECT_EQ(read_tray_options(json::array()).error().text,
            "command tray|new needs its arguments as an object");
  const auto bad = read_tray_options(json{{"id", ""}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text,
            "command tray|new needs the argument id as a non-empty string or null");
  // at must have both x and y, so x alone is refused.
  const auto popup = read_popup(json{{"rid", 1}, {"at", {{"x", 1}}}});
  ASSERT_FALSE(popup);
  EXPECT_EQ(popup.error().text,
            "command menu|popup needs the argument at as {x, y} in numbers or null");
}

// The table holds the image as rid 1. Making the menu adds the menu itself and both items, which
// gives 4. An item without an id gets its own resource id as text, as the separator shows.
TEST(MenuModel, MadeNodesGetIdsAndFailuresLeaveTheTableAlone) {
  ResourceTable table;
  const ResourceId image =
      table.add(std::make_shared<ImageData>(std::vector<std::uint8_t>(4), 1, 1));
  const auto spec = read_menu_spec(
      json{{"kind", "menu"},
           {"items",
            {{{"kind", "item"}, {"id", "open"}, {"icon", image}}, {{"kind", "separator"}}}}},
      "menu|new");
  ASSERT_TRUE(spec);
  const auto menu = make_menu_node(*spec, table);
  ASSERT_TRUE(menu) << menu.error().text;
  EXPECT_EQ(table.size(), 4u);
  EXPECT_EQ((*menu)->items[0]->id, "open");
  EXPECT_EQ((*menu)->items[1]->id, std::to_string(*table.find(*(*menu)->items[1])));
  // The description gives the icon back as its resource id.
  const json described = describe_menu_node(*(*menu)->items[0], table);
  EXPECT_EQ(described["icon"], image);
  EXPECT_EQ(described["kind"], "item");

  // A new item that names an unknown icon, a menu inside itself, a top-level menu as an item.
  const ResourceId menu_rid = *table.find(**menu);
  struct Case {
    json items;
    std::size_t position;
    std::string error;
  };
  // Each case fails inside insert_menu_entries, and the table size and item count are unchanged,
  // so nothing is made until all checks pass. With 2 items, position 3 is out of range, while
  // position 2 is accepted further down and appends.
  for (const Case& c : {
           Case{
               {{{"kind", "item"}}, {{"kind", "item"}, {"icon", 99}}}, 0, "unknown resource id 99"},
           Case{{menu_rid}, 0, "a menu cannot be an item of another menu; use a submenu"},
           Case{{{{"kind", "item"}}}, 3, "position 3 is out of range: the menu has 2 items"},
           Case{{image}, 0, "resource 1 is an image, not a menu item"},
       }) {
    const auto entries = read_menu_entries(json{{"items", c.items}}, "menu|append");
    ASSERT_TRUE(entries) << entries.error().text;
    const auto inserted = insert_menu_entries(**menu, c.position, *entries, table);
    ASSERT_FALSE(inserted) << c.items.dump();
    EXPECT_EQ(inserted.error().text, c.error);
    EXPECT_EQ(table.size(), 4u) << "nothing made for " << c.items.dump();
    EXPECT_EQ((*menu)->items.size(), 2u);
  }

  // A submenu with no items is made and inserted at the end. It cannot be put inside itself, and
  // find_id searches nested items to find it.
  const auto sub = make_menu_node(*read_menu_spec(json{{"kind", "submenu"}}, "menu|new"), table);
  ASSERT_TRUE(sub);
  ASSERT_TRUE((*menu)->insert(2, {*sub}));
  EXPECT_EQ((*sub)->insert(0, {*sub}).error().text, "a menu cannot hold itself");
  EXPECT_EQ((*menu)->find_id((*sub)->id), *sub);
}

// Ids keep rising and are never handed out again, even after close or clear: 1 is closed, 2 goes
// to the menu, and after clear the next id is 3. Asking for a removed id gives "unknown resource
// id N".
TEST(ResourceTable, ClosedIdsAreGoneAndNeverReused) {
  ResourceTable table;
  const ResourceId first =
      table.add(std::make_shared<ImageData>(std::vector<std::uint8_t>(4), 1, 1));
  ASSERT_TRUE(table.close(first));
  EXPECT_EQ(table.get(first).error().text, "unknown resource id 1");
  EXPECT_EQ(table.close(first).error().text, "unknown resource id 1");
  const ResourceId second = table.add(std::make_shared<MenuNode>(MenuKind::Menu, "m"));
  EXPECT_NE(second, first);
  // get_as names both kinds in its refusal when the resource is of another kind.
  EXPECT_EQ(table.get_as<ImageData>(second, "an image").error().text,
            "resource 2 is a menu, not an image");
  table.clear();
  EXPECT_EQ(table.size(), 0u);
  // A cleared table (a new page in the window) goes on from where it was.
  EXPECT_EQ(table.add(std::make_shared<MenuNode>(MenuKind::Menu, "n")), 3u);
  EXPECT_EQ(table.get(second).error().text, "unknown resource id 2");
}

}  // namespace
}  // namespace velmora::platform
