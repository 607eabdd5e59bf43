// POSIX: the file is opened without waiting (a FIFO would otherwise wait for a writer) and judged
// by its open descriptor, so nothing can be swapped in between the test and the read. (Windows:
// os/windows/regular_file.cpp.)
#include "os/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <fmt/format.h>

#include "os/file_io.hpp"
#include "os/unique_fd.hpp"

namespace velmora::os {

namespace fs = std::filesystem;

std::expected<std::string, RegularFileError> read_regular_file(const fs::path& path,
                                                               std::size_t max_bytes) {
  const auto failed = [](std::string text) {
    return std::unexpected(RegularFileError{std::move(text), std::nullopt});
  };
  const auto too_large = [max_bytes](std::uint64_t size) {
    return std::unexpected(
        RegularFileError{fmt::format("file larger than {} bytes", max_bytes), size});
  };
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return failed(errno_text(errno).text);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return failed(errno_text(errno).text);
  if (!S_ISREG(info.st_mode)) return failed("not a regular file");
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > max_bytes) return too_large(size);

  // The file may grow while it is read: one byte past the bound is enough to tell.
  std::string out;
  out.reserve(static_cast<std::size_t>(size));
  char buffer[16384];
  for (;;) {
    const std::size_t room = max_bytes - out.size() + 1;
    const ssize_t n = ::read(fd.get(), buffer, std::min(sizeof buffer, room));
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(errno_text(errno).text);
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > max_bytes) return too_large(out.size());
  }
  return out;
}

}  // namespace velmora::os
