/*
 * Serves page files to the framework from the compiled-in table. lookup finds the entry through
 * find_page and Brotli-decodes it into a freshly allocated buffer on every call. paths and
 * script_hashes copy the table's lists into new vectors.
 */
#include "context/page_provider.hpp"

#include <brotli/decode.h>

namespace velmora {

std::optional<std::vector<std::uint8_t>> decompress_page(const PageEntry& entry) {
  // The buffer is sized to the recorded length, and `decoded` carries that capacity in and the
  // written count out. A stream that needs more room fails the decode, and one that yields fewer
  // bytes fails the size check. Either way the caller gets nothing rather than a cut or padded
  // file.
  std::vector<std::uint8_t> out(entry.size);
  std::size_t decoded = out.size();
  const BrotliDecoderResult result =
      BrotliDecoderDecompress(entry.data.size(), entry.data.data(), &decoded, out.data());
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> EmbeddedPages::lookup(std::string_view path) const {
  const PageEntry* entry = find_page(table_, path);
  // An unknown path and an undecodable entry both come back as nullopt, so callers cannot tell
  // them apart.
  if (entry == nullptr) {
    return std::nullopt;
  }
  return decompress_page(*entry);
}

std::vector<std::string_view> EmbeddedPages::paths() const {
  std::vector<std::string_view> out;
  out.reserve(table_.entries.size());
  for (const PageEntry& entry : table_.entries) {
    out.push_back(entry.path);
  }
  return out;
}

std::vector<std::string_view> EmbeddedPages::script_hashes() const {
  return {table_.script_hashes.begin(), table_.script_hashes.end()};
}

}  // namespace velmora
