// Root may remove anything, so checks of what cannot be deleted run in a child process that hands
// its trees to an ordinary user and gives up root.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>

namespace velmora::testing {

// Hands `trees` to the user "nobody" and becomes that user (nothing to do when not root). False
// when that fails. Meant for a child process: the caller cannot become root again.
inline bool run_as_ordinary_user(std::initializer_list<std::filesystem::path> trees) {
  if (::geteuid() != 0) return true;
  for (const std::filesystem::path& root : trees) {
    (void)::lchown(root.c_str(), 65534, 65534);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      (void)::lchown(entry.path().c_str(), 65534, 65534);
    }
  }
  return ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

}  // namespace velmora::testing
