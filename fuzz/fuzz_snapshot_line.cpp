// git log lines (decoded lossily, as git's output is): a parsed entry has a non-empty hash, and its
// JSON form reads back to the same entry.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "os/text.hpp"
#include "workspace/snapshots.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line =
      velmora::os::utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto entry = velmora::parse_snapshot_line(line);
  if (!entry) return 0;
  if (entry->hash.empty()) std::abort();
  const std::string text = velmora::serialize_snapshot_entry(*entry);
  const auto back = nlohmann::json::parse(text);
  if (back.at("hash") != entry->hash || back.at("summary") != entry->summary) std::abort();
  return 0;
}
