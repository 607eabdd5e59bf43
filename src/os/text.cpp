/*
 * UTF-8 helpers built on one decoder, decode_one, which each scanning function calls step by step.
 * Every step takes at least one byte, so each loop ends. The functions differ only in what they do
 * with a step's code point or with its absence.
 */
#include "os/text.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace velmora::os {

namespace {

// One step of UTF-8 decoding: the code point (nothing for an ill-formed subsequence) and how many
// bytes it took. An ill-formed subsequence is maximal: it ends before the first byte that cannot
// continue the sequence begun so far.
struct Step {
  std::optional<char32_t> code_point;
  std::size_t length;
};

// The caller keeps at below bytes.size(); the lead byte picks how many continuation bytes follow
// and which bits it adds.
Step decode_one(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return {lead, 1};

  std::size_t needed = 0;
  std::uint8_t lower = 0x80;
  std::uint8_t upper = 0xBF;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    value = lead & 0x0F;
    // After E0 the next byte must be A0..BF, which rules out overlong forms; after ED it must be
    // 80..9F, which rules out surrogates.
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    value = lead & 0x07;
    // After F0 the next byte must be 90..BF, again against overlong forms; after F4 it must be
    // 80..8F, which stops at U+10FFFF.
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    // Continuation bytes, C0, C1 and F5..FF each make an ill-formed subsequence of one byte.
    return {std::nullopt, 1};
  }

  std::size_t length = 1;
  for (std::size_t k = 0; k < needed; ++k) {
    const std::size_t i = at + length;
    if (i >= bytes.size()) return {std::nullopt, length};
    const std::uint8_t next = byte(i);
    // The byte that fails is not taken, so it starts the next step: E0 41 gives nothing of length
    // 1, then A.
    if (next < lower || next > upper) return {std::nullopt, length};
    // Example: C3 A9 gives 3 from the lead, then (3 << 6) | 0x29 = 0xE9.
    value = (value << 6) | (next & 0x3F);
    lower = 0x80;
    upper = 0xBF;
    ++length;
  }
  return {value, length};
}

}  // namespace

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D:
    case 0x0020: case 0x0085: case 0x00A0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string trim_white_space(std::string_view text) {
  // Find the first and the end of the last code point that is not white space.
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Step step = decode_one(text, at);
    const bool blank = step.code_point && is_white_space(*step.code_point);
    if (!blank) {
      if (begin == text.size()) begin = at;
      end = at + step.length;
    }
    at += step.length;
  }
  // Empty or all-blank text leaves begin at text.size() and end at 0, so it gives an empty string.
  if (begin >= end) return {};
  return std::string(text.substr(begin, end - begin));
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t start = text.size();  // start of the current token; text.size() when none
  for (std::size_t at = 0; at < text.size();) {
    const Step step = decode_one(text, at);
    const bool blank = step.code_point && is_white_space(*step.code_point);
    // A token starts only at a non-blank step, so a run of blanks ends at most one token and none
    // is empty.
    if (blank && start < text.size()) {
      tokens.push_back(text.substr(start, at - start));
      start = text.size();
    } else if (!blank && start == text.size()) {
      start = at;
    }
    at += step.length;
  }
  if (start < text.size()) tokens.push_back(text.substr(start));
  return tokens;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const Step step = decode_one(bytes, at);
    if (!step.code_point) return false;
    at += step.length;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Step step = decode_one(bytes, at);
    if (step.code_point) {
      out.append(bytes.substr(at, step.length));
    } else {
      out.append(REPLACEMENT);
    }
    at += step.length;
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Bytes from 0x80 up are never in A..Z, so multibyte UTF-8 passes unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace velmora::os
