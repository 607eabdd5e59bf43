// The size an XPM image declares, read from any bytes: bytes that begin with neither XPM mark
// are no XPM image; an XPM image either declares a size or fails with the one text for none; a
// size, once found, stays the same whatever follows the bytes it was read from.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "platform/xpm_values.hpp"

namespace {

namespace platform = velmora::platform;

void require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = platform::xpm_declared_size(bytes);
  const bool marked = text.starts_with("/* XPM */") || text.starts_with("! XPM2\n");
  if (!read) {
    require(marked && read.error().text == platform::XPM_WITHOUT_SIZE);
    return 0;
  }
  require(marked == read->has_value());
  if (!*read) return 0;
  std::vector<std::uint8_t> longer(bytes.begin(), bytes.end());
  for (const char c : std::string_view("\"/*{ 9 9\" */")) longer.push_back(static_cast<std::uint8_t>(c));
  const auto again = platform::xpm_declared_size(longer);
  require(again && *again && (*again)->width == (*read)->width &&
          (*again)->height == (*read)->height);
  return 0;
}
