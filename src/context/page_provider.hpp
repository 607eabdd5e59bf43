// The framework's provider of page files, over the compiled-in page table. Every lookup
// decompresses the entry afresh; nothing keeps the uncompressed bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "context/page_table.hpp"
#include "platform/context.hpp"

namespace velmora {

class EmbeddedPages final : public platform::PageProvider {
 public:
  explicit EmbeddedPages(PageTableDescriptor table) : table_(table) {}

  std::optional<std::vector<std::uint8_t>> lookup(std::string_view path) const override;
  std::vector<std::string_view> paths() const override;
  std::vector<std::string_view> script_hashes() const override;

  // Digests of inline scripts, by page; empty, since no page has an inline script.
  std::span<const PageInlineHashes> inline_script_hashes() const {
    return table_.inline_script_hashes;
  }

 private:
  PageTableDescriptor table_;
};

// The uncompressed bytes of `entry`, or nothing when its stream does not decode to its size.
std::optional<std::vector<std::uint8_t>> decompress_page(const PageEntry& entry);

}  // namespace velmora
