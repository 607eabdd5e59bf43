#include "os/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "os/unique_fd.hpp"

namespace velmora::os {

namespace fs = std::filesystem;

Error system_error_text(const std::error_code& code) { return Error{code.message()}; }

Error errno_text(int code) { return Error{std::strerror(code)}; }

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

namespace {

// Opens `path` for writing as a regular file, created with `mode` when missing and otherwise cut
// to nothing. Whatever else is there (a link, a pipe, a device, a socket) is removed and a new
// file made in its place: it is never written through, and opening a pipe does not wait for a
// reader (it fails, or is seen on the descriptor, and then removed).
Result<UniqueFd> open_file_replacing(const fs::path& path, mode_t mode) {
  constexpr int FLAGS = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  for (int attempt = 0; attempt < 3; ++attempt) {
    UniqueFd fd(::open(path.c_str(), FLAGS, mode));
    if (fd) {
      struct stat info {};
      if (::fstat(fd.get(), &info) != 0) return std::unexpected(errno_text(errno));
      if (S_ISREG(info.st_mode)) return fd;
    } else if (errno != ELOOP && errno != ENXIO) {
      return std::unexpected(errno_text(errno));
    }
    if (::unlink(path.c_str()) != 0) return std::unexpected(errno_text(errno));
  }
  // Another program puts something back each time.
  return std::unexpected(errno_text(EEXIST));
}

}  // namespace

Result<UniqueFd> open_append(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!fd) return std::unexpected(errno_text(errno));
  return fd;
}

Result<std::string> read_file(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(errno_text(errno));
  std::string out;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

Result<void> write_file(const fs::path& path, std::string_view bytes) {
  auto fd = open_file_replacing(path, 0644);
  if (!fd) return std::unexpected(fd.error());
  return write_all(fd->get(), bytes);
}

Result<void> write_file_atomic(const fs::path& path, std::string_view bytes) {
  // A read-only file or a directory stays as it is, as a plain write would leave it; a regular
  // file (a link to one followed) passes its permissions on. Anything else there (a pipe, a
  // device, a link to one) is looked at without being opened and simply replaced.
  mode_t mode = 0644;
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) return std::unexpected(errno_text(EISDIR));
    if (S_ISREG(existing.st_mode)) {
      if ((existing.st_mode & S_IWUSR) == 0) return std::unexpected(errno_text(EACCES));
      mode = existing.st_mode & 07777;
    }
  }

  static std::atomic<unsigned> counter{0};
  const fs::path temp = path.parent_path() / fmt::format(".{}.tmp-{}-{}", path.filename().string(),
                                                         ::getpid(), counter.fetch_add(1));
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!fd) return std::unexpected(errno_text(errno));
  auto written = write_all(fd.get(), bytes);
  if (written && ::fchmod(fd.get(), mode) != 0) written = std::unexpected(errno_text(errno));
  if (written && ::fsync(fd.get()) != 0) written = std::unexpected(errno_text(errno));
  fd.reset();
  if (written && ::rename(temp.c_str(), path.c_str()) != 0) {
    written = std::unexpected(errno_text(errno));
  }
  if (!written) ::unlink(temp.c_str());
  return written;
}

Result<void> copy_file_replacing(const fs::path& from, const fs::path& to) {
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!in) return std::unexpected(errno_text(errno));
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) return std::unexpected(errno_text(errno));
  const mode_t mode = info.st_mode & 07777;
  auto opened = open_file_replacing(to, mode);
  if (!opened) return std::unexpected(opened.error());
  UniqueFd out = std::move(*opened);

  // In the kernel where it can; plain reads and writes where it cannot (another file system).
  bool in_kernel = true;
  for (;;) {
    if (in_kernel) {
      const ssize_t n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, 1 << 30, 0);
      if (n > 0) continue;
      if (n == 0) break;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
        return std::unexpected(errno_text(errno));
      }
      in_kernel = false;
    }
    char buffer[65536];
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno_text(errno));
    if (n == 0) break;
    if (auto written = write_all(out.get(), std::string_view(buffer, static_cast<std::size_t>(n)));
        !written) {
      return written;
    }
  }
  if (::fchmod(out.get(), mode) != 0) return std::unexpected(errno_text(errno));
  return {};
}

Result<void> create_dirs(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return std::unexpected(system_error_text(ec));
  return {};
}

Result<void> rename_path(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(errno_text(errno));
  return {};
}

Result<void> remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return std::unexpected(system_error_text(ec));
  return {};
}

bool entry_exists(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool is_dir(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_real_dir(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace velmora::os
