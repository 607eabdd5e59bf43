// The objects that a page made through the framework's commands (images, menus and their items,
// tray icons), held under numeric ids for as long as the page keeps them or lives. One table per
// window; main thread only.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/result.hpp"

namespace velmora::platform {

using ResourceId = std::uint32_t;

// What a table holds. `kind` names it, with its article, in error texts ("an image", "a menu").
class Resource {
 public:
  virtual ~Resource() = default;
  virtual std::string_view kind() const = 0;
};

class ResourceTable {
 public:
  ResourceTable() = default;
  ResourceTable(const ResourceTable&) = delete;
  ResourceTable& operator=(const ResourceTable&) = delete;

  // A new id, never handed out before by this table.
  ResourceId add(std::shared_ptr<Resource> resource);
  Result<std::shared_ptr<Resource>> get(ResourceId id) const;
  // The object under `id` as a T; `what` names T, with its article, in the error.
  template <class T>
  Result<std::shared_ptr<T>> get_as(ResourceId id, std::string_view what) const {
    auto found = get(id);
    if (!found) return std::unexpected(found.error());
    auto typed = std::dynamic_pointer_cast<T>(*found);
    if (!typed) return fail(fmt::format("resource {} is {}, not {}", id, (*found)->kind(), what));
    return typed;
  }
  // The id under which `resource` is held, if it is.
  std::optional<ResourceId> find(const Resource& resource) const;
  // Frees `id`; the object lives on while something else (a menu, a menu bar) still holds it.
  Result<void> close(ResourceId id);
  // Frees every id, in the order they were made. The ids stay spent: the next one is new.
  void clear();
  std::size_t size() const { return resources_.size(); }
  template <class F>
  void for_each(F&& visit) const {
    for (const auto& [id, resource] : resources_) visit(id, resource);
  }

 private:
  ResourceId next_ = 1;
  std::map<ResourceId, std::shared_ptr<Resource>> resources_;
};

Error unknown_resource(ResourceId id);

}  // namespace velmora::platform
