#include "platform/xpm_values.hpp"

#include <limits>
#include <string>

namespace velmora::platform {
namespace {

constexpr std::size_t NONE = std::string_view::npos;
// The longest word the XPM reader takes at once; a longer run of characters is several words.
constexpr std::size_t WORD_PIECE = 1023;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Where the first word "XPM" ends, or NONE.
std::size_t after_xpm_word(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_space(text[at])) ++at;
    std::size_t end = at;
    while (end < text.size() && end - at < WORD_PIECE && !is_space(text[end])) ++end;
    if (text.substr(at, end - at) == "XPM") return end;
    at = end;
  }
  return NONE;
}

// Where the first `wanted` from `at` on lies, passing over comments and the characters that a
// "/" hides; NONE when there is none or a comment never ends.
std::size_t seek(std::string_view text, char wanted, std::size_t at) {
  while (at < text.size()) {
    if (text[at] == wanted) return at;
    if (text[at] != '/') {
      ++at;
    } else if (at + 1 < text.size() && text[at + 1] == '*') {
      const std::size_t end = text.find("*/", at + 2);
      if (end == NONE) return NONE;
      at = end + 2;
    } else {
      at += 2;
    }
  }
  return NONE;
}

// A whole number from 0 after optional white space and a "+", as C's "%d" reads it; the number
// is taken off the front of `text`. Nothing for no digits or a negative number.
std::optional<std::uint64_t> take_number(std::string_view& text) {
  std::size_t at = 0;
  while (at < text.size() && is_space(text[at])) ++at;
  if (at < text.size() && text[at] == '+') ++at;
  const std::size_t digits = at;
  std::uint64_t value = 0;
  constexpr std::uint64_t MOST = std::numeric_limits<std::uint64_t>::max();
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    const auto digit = static_cast<std::uint64_t>(text[at] - '0');
    value = value > (MOST - digit) / 10 ? MOST : value * 10 + digit;
  }
  if (at == digits) return std::nullopt;
  text.remove_prefix(at);
  return value;
}

}  // namespace

Result<std::optional<DeclaredSize>> xpm_declared_size(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!text.starts_with("/* XPM */") && !text.starts_with("! XPM2\n")) return std::nullopt;
  const auto without_size = [] { return fail(std::string(XPM_WITHOUT_SIZE)); };
  const std::size_t word = after_xpm_word(text);
  const std::size_t array = word == NONE ? NONE : seek(text, '{', word);
  const std::size_t open = array == NONE ? NONE : seek(text, '"', array + 1);
  const std::size_t close = open == NONE ? NONE : text.find('"', open + 1);
  if (close == NONE) return without_size();
  std::string_view values = text.substr(open + 1, close - open - 1);
  const auto width = take_number(values);
  const auto height = take_number(values);
  if (!width || !height) return without_size();
  return DeclaredSize{*width, *height};
}

}  // namespace velmora::platform
