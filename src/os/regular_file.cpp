// POSIX: the file is opened without waiting (a FIFO would otherwise wait for a writer) and judged
// by its open descriptor, so nothing can be swapped in between the test and the read. (Windows:
// os/windows/regular_file.cpp.)
#include "os/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "os/bounded_read.hpp"
#include "os/file_io.hpp"
#include "os/unique_fd.hpp"

namespace velmora::os {

namespace fs = std::filesystem;

std::expected<std::string, RegularFileError> read_regular_file(const fs::path& path,
                                                               std::size_t max_bytes) {
  const auto system_error = [] { return std::unexpected(system_failure(errno_text(errno).text)); };
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return system_error();
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return system_error();
  if (!S_ISREG(info.st_mode)) return std::unexpected(not_a_regular_file());
  return read_within(
      static_cast<std::uint64_t>(info.st_size), max_bytes,
      [&](char* buffer, std::size_t size) -> std::expected<std::size_t, std::string> {
        for (;;) {
          const ssize_t n = ::read(fd.get(), buffer, size);
          if (n >= 0) return static_cast<std::size_t>(n);
          if (errno != EINTR) return std::unexpected(errno_text(errno).text);
        }
      });
}

}  // namespace velmora::os
