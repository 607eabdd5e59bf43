// Linux only. (Windows asks the system about its processes directly: windows/process.cpp.)
#ifndef _WIN32

#include "os/proc_stat.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <memory>
#include <string>
#include <string_view>

#include "os/unique_fd.hpp"

namespace velmora::os {
namespace {

// The whole text must be a number: "self", "12a" and "" are rejected.
std::optional<pid_t> parse_id(std::string_view text) {
  pid_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ProcStat> read_proc_stat(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  // O_CLOEXEC keeps this descriptor out of children spawned while it is open.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  // The whole line fits: comm is at most 64 bytes, and the fields up to the group come first.
  char buffer[1024];
  ssize_t length = -1;
  do {
    // A single read, repeated only when a signal interrupts it.
    length = ::read(fd.get(), buffer, sizeof buffer);
  } while (length < 0 && errno == EINTR);
  if (length <= 0) return std::nullopt;
  const std::string_view stat(buffer, static_cast<std::size_t>(length));

  // After the last ')': " <state> <ppid> <pgrp> ...".
  const auto close = stat.rfind(')');
  // The last ')' ends comm even when comm holds ')' or spaces: "42 (a) b) S 1 42 …" leaves "S 1 42
  // …". At least the state character must follow ") ".
  if (close == std::string_view::npos || close + 3 >= stat.size()) return std::nullopt;
  std::string_view rest = stat.substr(close + 2);
  ProcStat out;
  out.state = rest.front();
  rest.remove_prefix(1);
  // The parent is parsed first and the group second, in their order on the line.
  pid_t* fields[] = {&out.parent, &out.group};
  for (pid_t* field : fields) {
    if (rest.empty() || rest.front() != ' ') return std::nullopt;
    rest.remove_prefix(1);
    const auto space = rest.find(' ');
    const auto value = parse_id(rest.substr(0, space));
    if (!value) return std::nullopt;
    *field = *value;
    // With no space left, the rest is dropped entirely.
    rest.remove_prefix(space == std::string_view::npos ? rest.size() : space);
  }
  return out;
}

std::vector<pid_t> process_ids() {
  std::vector<pid_t> ids;
  // closedir runs when the handle goes out of scope.
  const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return ids;
  while (const dirent* entry = ::readdir(proc.get())) {
    // Names that are not numbers, such as "self" or "net", are skipped.
    if (const auto id = parse_id(entry->d_name)) ids.push_back(*id);
  }
  return ids;
}

}  // namespace velmora::os

#endif  // _WIN32
