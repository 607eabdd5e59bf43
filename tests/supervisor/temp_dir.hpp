// A fresh directory under the system's temporary directory, removed with everything in it.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

namespace velmora {

class TempDir {
 public:
  TempDir() {
    // The static atomic counter gives every TempDir in one process a distinct name; the process id
    // keeps separate processes apart.
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("velmora-supervisor-" + std::to_string(::getpid()) + "-" +
             std::to_string(counter.fetch_add(1)));
    // Clears whatever a process that ran earlier with the same id left under this name.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    // The error_code overload keeps the destructor from throwing.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace velmora
