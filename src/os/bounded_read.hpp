// The part of reading a regular file within a bound that is the same on every system: the loop
// that stops one byte past the bound, and the errors. (os/regular_file.hpp opens and judges the
// file; os/regular_file.cpp and os/windows/regular_file.cpp.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "os/regular_file.hpp"

namespace velmora::os {

RegularFileError system_failure(std::string text);
RegularFileError not_a_regular_file();
RegularFileError larger_than(std::size_t max_bytes, std::uint64_t size);

// Reads a file of `size` bytes (as the system reported it) to its end with `read_some`, which
// fills the buffer it is given and returns how much it read (0 at the end) or the system's error
// text. A file over `max_bytes`, by its size or by what is read (it may grow meanwhile), is
// refused; the read stops one byte past the bound.
std::expected<std::string, RegularFileError> read_within(
    std::uint64_t size, std::size_t max_bytes,
    const std::function<std::expected<std::size_t, std::string>(char*, std::size_t)>& read_some);

}  // namespace velmora::os
