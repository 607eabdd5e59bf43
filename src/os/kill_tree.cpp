// Linux: the process tree from /proc/<pid>/stat, frozen and then killed. (Windows:
// windows/ports.cpp runs taskkill.)
#ifndef _WIN32

#include "os/kill_tree.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace velmora::os {
namespace {

namespace fs = std::filesystem;

// The parent id from /proc/<pid>/stat ("pid (comm) state ppid ..."; comm may hold anything).
std::optional<pid_t> parent_of(const fs::path& proc_entry) {
  std::ifstream in(proc_entry / "stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  const auto close = stat.rfind(')');
  if (close == std::string::npos || close + 4 > stat.size()) return std::nullopt;
  const char* first = stat.data() + close + 4;  // past ") S "
  pid_t parent = 0;
  auto [ptr, ec] = std::from_chars(first, stat.data() + stat.size(), parent);
  if (ec != std::errc()) return std::nullopt;
  return parent;
}

// Direct children of any process in `parents`, found in one pass over /proc.
std::vector<pid_t> children_of(const std::set<pid_t>& parents) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (fs::directory_iterator proc("/proc", ec), end; !ec && proc != end; proc.increment(ec)) {
    const std::string name = proc->path().filename().string();
    pid_t pid = 0;
    auto [ptr, parse_ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (parse_ec != std::errc() || ptr != name.data() + name.size()) continue;
    const auto parent = parent_of(proc->path());
    if (parent && parents.contains(*parent) && !parents.contains(pid)) found.push_back(pid);
  }
  return found;
}

}  // namespace

Result<void> kill_process_tree(std::string_view pid_text) {
  pid_t root = 0;
  auto [ptr, ec] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), root);
  if (ec != std::errc() || ptr != pid_text.data() + pid_text.size() || root <= 0) {
    return fail(fmt::format("not a process id: {}", pid_text));
  }
  if (root == ::getpid()) return fail("refusing to end the client's own process");

  // Freeze the root, then each generation below it, so that no process of the tree can start
  // another one between the search and the kill.
  if (::kill(root, SIGSTOP) != 0) return fail(std::strerror(errno));
  std::set<pid_t> tree{root};
  std::vector<pid_t> order{root};
  for (std::vector<pid_t> generation = children_of(tree); !generation.empty();
       generation = children_of(tree)) {
    for (pid_t pid : generation) {
      tree.insert(pid);
      if (pid == ::getpid()) continue;  // never stop or end the client itself
      ::kill(pid, SIGSTOP);
      order.push_back(pid);
    }
  }
  // Children first, the root last; a descendant that is already gone is no error.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (::kill(*it, SIGKILL) != 0 && *it == root) return fail(std::strerror(errno));
  }
  return {};
}

}  // namespace velmora::os

#endif  // _WIN32
