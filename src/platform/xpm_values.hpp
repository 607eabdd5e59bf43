// The size an XPM image declares, read from its text before anything of it is decoded. GdkPixbuf
// decodes an XPM image whole before it tells its size, so the size is read here first, the way
// the XPM reader finds it: the values string "<width> <height> <colours> <characters per pixel>"
// is the first string after the first "{" that follows the word XPM. Outside strings, a "/*"
// comment runs to the next "*/", and any other "/" hides the character after it; words are runs
// of up to 1023 characters other than white space. No desktop toolkit here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/result.hpp"

namespace velmora::platform {

struct DeclaredSize {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// The width and height that an XPM image's values string declares (a number beyond 2^64 - 1 reads
// as 2^64 - 1); nothing for bytes that are no XPM image (they begin neither with "/* XPM */" nor
// with "! XPM2" and a line feed). An XPM image whose values string holds no width and height, two
// whole numbers from 0, fails with XPM_WITHOUT_SIZE.
Result<std::optional<DeclaredSize>> xpm_declared_size(std::span<const std::uint8_t> bytes);

inline constexpr std::string_view XPM_WITHOUT_SIZE = "the XPM image declares no width and height";

}  // namespace velmora::platform
