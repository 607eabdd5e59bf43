// Errors are values: every fallible operation returns Result<T>, whose error carries a text.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace velmora {

struct Error {
  std::string text;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text) {
  return std::unexpected(Error{std::move(text)});
}

}  // namespace velmora
