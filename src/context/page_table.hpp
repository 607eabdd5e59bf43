// The embedded page table: every page file compressed with Brotli, found through a perfect-hash
// index that tools/gen_page_table.py computes at build time. A lookup hashes the path once, picks
// the one slot it can be in and compares the whole path there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace velmora {

struct PageEntry {
  std::string_view path;                 // "/index.html"
  std::span<const std::uint8_t> data;    // Brotli stream
  std::size_t size = 0;                  // bytes of the uncompressed file
};

struct PageDisplacement {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
};

// The digests of one page's inline scripts (no page has any).
struct PageInlineHashes {
  std::string_view page;
  std::span<const std::string_view> hashes;
};

struct PageTableDescriptor {
  std::uint64_t key = 0;
  std::span<const PageDisplacement> displacements;  // one per bucket
  std::span<const PageEntry> entries;               // in slot order
  // "'sha256-<Base64>'" of each script, in path order
  std::span<const std::string_view> script_hashes;
  std::span<const PageInlineHashes> inline_script_hashes;
};

// The entry whose path equals `path` exactly (case and leading "/" included), or nullptr.
const PageEntry* find_page(const PageTableDescriptor& table, std::string_view path);

}  // namespace velmora
