// settings.json contents and language tags: any text gives "zh", "en" or nothing.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "workspace/locale.hpp"

namespace {

bool valid(const std::optional<std::string>& locale) {
  return !locale || *locale == "zh" || *locale == "en";
}

// settings.json in a directory of this process's own, removed when the run ends.
struct Scratch {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("velmora-fuzz-" + std::to_string(::getpid()));
  std::filesystem::path file = dir / "settings.json";
  Scratch() { std::filesystem::create_directories(dir); }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

const std::filesystem::path& scratch_file() {
  static const Scratch scratch;
  return scratch.file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!valid(velmora::normalize_locale(text))) std::abort();
  {
    std::ofstream out(scratch_file(), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  if (!valid(velmora::read_settings_locale(scratch_file()))) std::abort();
  return 0;
}
