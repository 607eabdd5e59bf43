/*
 * Opens files in the application data's logs directory for appending, creating the directory
 * first. open_log_file hands the open descriptor back to its caller, while append_tray_log formats
 * one line with tray_log_line and writes it to tray.log itself.
 */
#include "workspace/log.hpp"

#include <fmt/format.h>

#include "os/clock.hpp"
#include "os/file_io.hpp"
#include "workspace/paths.hpp"

namespace velmora {

Result<os::UniqueFd> open_log_file(const platform::App& app, std::string_view file_name) {
  const std::filesystem::path dir = logs_dir(app);
  // A failed directory creation returns its error before any open is tried.
  if (auto made = os::create_dirs(dir); !made) return std::unexpected(made.error());
  return os::open_append(dir / std::filesystem::path(file_name));
}

std::string tray_log_line(std::uint64_t seconds, std::string_view message) {
  return fmt::format("[{}] {}\n", seconds, message);
}

void append_tray_log(const platform::App& app, std::string_view message) {
  const std::filesystem::path dir = logs_dir(app);
  (void)os::create_dirs(dir);
  const std::string line = tray_log_line(os::unix_seconds(), message);
  auto fd = os::open_append(dir / TRAY_LOG);
  // The directory creation above ignored its result, so its failure surfaces here as a failed open
  // and the line is dropped.
  if (!fd) return;
  // One write per line, so lines of concurrent callers do not interleave; errors are ignored.
  (void)os::write_all(fd->get(), line);
}

}  // namespace velmora
