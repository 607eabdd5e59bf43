/*
 * Holds the platform-independent bounded read loop and its three failures, each a RegularFileError
 * with a text and, for an oversize file, the size found.
 */
#include "os/bounded_read.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace velmora::os {

RegularFileError system_failure(std::string text) { return {std::move(text), std::nullopt}; }

RegularFileError not_a_regular_file() { return {"not a regular file", std::nullopt}; }

RegularFileError larger_than(std::size_t max_bytes, std::uint64_t size) {
  return {fmt::format("file larger than {} bytes", max_bytes), size};
}

std::expected<std::string, RegularFileError> read_within(
    std::uint64_t size, std::size_t max_bytes,
    const std::function<std::expected<std::size_t, std::string>(char*, std::size_t)>& read_some) {
  if (size > max_bytes) return std::unexpected(larger_than(max_bytes, size));
  std::string out;
  // The reported size is already known not to exceed max_bytes here, so the reserve stays within
  // the bound.
  out.reserve(static_cast<std::size_t>(size));
  char buffer[16384];
  for (;;) {
    // One byte more than remains is asked for: with max_bytes 10 and 10 bytes read, room is 1, and
    // any further byte makes the size 11 and the read is refused.
    const std::size_t room = max_bytes - out.size() + 1;
    auto count = read_some(buffer, std::min(sizeof buffer, room));
    if (!count) return std::unexpected(system_failure(std::move(count.error())));
    if (*count == 0) break;
    out.append(buffer, *count);
    if (out.size() > max_bytes) return std::unexpected(larger_than(max_bytes, out.size()));
  }
  return out;
}

}  // namespace velmora::os
