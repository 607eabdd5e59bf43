/*
 * Keeps page-made objects in an ordered map from id to shared pointer, with ids drawn from a
 * counter that only rises, so neither close nor clear makes an id reusable. Lookups by id fail
 * with the unknown-resource error, and find walks the map comparing object addresses.
 */
#include "platform/resource_table.hpp"

namespace velmora::platform {

Error unknown_resource(ResourceId id) { return Error{fmt::format("unknown resource id {}", id)}; }

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
  // Post-increment hands out the current counter, so the first add returns 1 and leaves next_ at
  // 2.
  const ResourceId id = next_++;
  resources_.emplace(id, std::move(resource));
  return id;
}

Result<std::shared_ptr<Resource>> ResourceTable::get(ResourceId id) const {
  const auto found = resources_.find(id);
  if (found == resources_.end()) return std::unexpected(unknown_resource(id));
  return found->second;
}

std::optional<ResourceId> ResourceTable::find(const Resource& resource) const {
  for (const auto& [id, held] : resources_) {
    if (held.get() == &resource) return id;
  }
  return std::nullopt;
}

Result<void> ResourceTable::close(ResourceId id) {
  const auto found = resources_.find(id);
  if (found == resources_.end()) return std::unexpected(unknown_resource(id));
  // Taken out first: an object's destructor may look at the table.
  auto resource = std::move(found->second);
  resources_.erase(found);
  resource.reset();
  return {};
}

void ResourceTable::clear() {
  // Moving the map out first means destructors run from all.clear() while the table already looks
  // empty.
  auto all = std::move(resources_);
  // A moved-from map is only valid but unspecified, so clearing makes the table definitely empty.
  resources_.clear();
  all.clear();
}

}  // namespace velmora::platform
