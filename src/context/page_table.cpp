/*
 * Finds a page entry by path in a perfect-hash table: the path's hash, salted with the table key
 * and mixed, picks a bucket. The bucket's displacement pair then gives the single slot the path
 * can occupy, and a full path comparison confirms it.
 */
#include "context/page_table.hpp"

namespace velmora {
namespace {

// The same arithmetic as tools/gen_page_table.py: FNV-1a over the path, then a mixing step.
constexpr std::uint64_t fnv1a64(std::string_view text) {
  // The standard 64-bit FNV-1a offset basis and prime. The multiplication wraps modulo 2^64 as
  // unsigned arithmetic.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) {
    h = (h ^ c) * 0x100000001b3ULL;
  }
  return h;
}

constexpr std::uint64_t mix64(std::uint64_t x) {
  std::uint64_t z = x + 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

}  // namespace

const PageEntry* find_page(const PageTableDescriptor& table, std::string_view path) {
  // Without this check, an empty table would be a modulo by zero below.
  if (table.entries.empty() || table.displacements.empty()) {
    return nullptr;
  }
  const std::uint64_t m = mix64(fnv1a64(path) ^ table.key);
  // The high 32 bits choose the bucket, and the low 32 bits plus a second mix give two slot
  // hashes. Because f1, f2, d1 and d2 are all below 2^32, f1 + d1*f2 + d2 is at most 2^64 - 1, so
  // the sum never wraps.
  const std::uint64_t g = m >> 32;
  const std::uint64_t f1 = m & 0xffffffffULL;
  const std::uint64_t f2 = mix64(m) & 0xffffffffULL;
  const PageDisplacement& d = table.displacements[g % table.displacements.size()];
  const std::size_t slot = (f1 + d.d1 * f2 + d.d2) % table.entries.size();
  const PageEntry& entry = table.entries[slot];
  // Every path maps to some slot, so a path not in the table lands on another page's slot; the
  // exact comparison turns that into nullptr.
  return entry.path == path ? &entry : nullptr;
}

}  // namespace velmora
