// Text helpers shared by the workspace code: Unicode white-space trimming and UTF-8 decoding.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::os {

// Whether the code point has the Unicode White_Space property.
bool is_white_space(char32_t c);

// Removes characters with the Unicode White_Space property from both ends of UTF-8 text; inner
// white space stays. Invalid bytes count as non-white-space and are kept.
std::string trim_white_space(std::string_view text);

// Splits UTF-8 text at runs of characters with the Unicode White_Space property; no token is
// empty. Invalid bytes count as non-white-space.
std::vector<std::string_view> split_white_space(std::string_view text);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Decodes bytes as UTF-8, replacing each maximal ill-formed subsequence by one U+FFFD
// (the WHATWG "replacement" strategy).
std::string utf8_lossy(std::string_view bytes);
#ifdef _WIN32
// The UTF-8 text of UTF-16 (a Windows path's native string), each lone surrogate replaced by one
// U+FFFD.
std::string utf8_lossy(std::wstring_view utf16);
#endif

// Lower-cases the ASCII letters A to Z; every other byte stays as it is.
std::string ascii_lower(std::string_view text);

}  // namespace velmora::os
