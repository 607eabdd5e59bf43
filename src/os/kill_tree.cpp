// Linux: the process tree from /proc/<pid>/stat, frozen and then killed. (Windows:
// windows/ports.cpp runs taskkill.)
#ifndef _WIN32

#include "os/kill_tree.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "os/proc_stat.hpp"

namespace velmora::os {
namespace {

// Direct children of any process in `parents`, found in one pass over /proc.
std::vector<pid_t> children_of(const std::set<pid_t>& parents) {
  std::vector<pid_t> found;
  for (pid_t pid : process_ids()) {
    const auto stat = read_proc_stat(pid);
    if (stat && parents.contains(stat->parent) && !parents.contains(pid)) found.push_back(pid);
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
