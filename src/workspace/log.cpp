#include "workspace/log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "os/clock.hpp"
#include "os/file_io.hpp"
#include "workspace/paths.hpp"

namespace velmora {

namespace {

// Append-only, created when missing, never truncated; not inherited by child processes.
Result<os::UniqueFd> open_for_append(const std::filesystem::path& path) {
  os::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!fd) return std::unexpected(os::errno_text(errno));
  return fd;
}

}  // namespace

Result<os::UniqueFd> open_log_file(const platform::App& app, std::string_view file_name) {
  const std::filesystem::path dir = logs_dir(app);
  if (auto made = os::create_dirs(dir); !made) return std::unexpected(made.error());
  return open_for_append(dir / std::filesystem::path(file_name));
}

std::string tray_log_line(std::uint64_t seconds, std::string_view message) {
  return fmt::format("[{}] {}\n", seconds, message);
}

void append_tray_log(const platform::App& app, std::string_view message) {
  const std::filesystem::path dir = logs_dir(app);
  (void)os::create_dirs(dir);
  const std::string line = tray_log_line(os::unix_seconds(), message);
  auto fd = open_for_append(dir / TRAY_LOG);
  if (!fd) return;
  // One write per line, so lines of concurrent callers do not interleave; errors are ignored.
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd->get(), rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace velmora
