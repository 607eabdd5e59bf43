// Windows: the listener table and the tree kill through netstat and taskkill. (Linux:
// listeners.cpp and kill_tree.cpp read /proc instead.) The Windows side of os/process.hpp
// carries the process-creation flags in SpawnOptions::creation_flags.
#ifdef _WIN32

#include "os/windows_ports.hpp"

#include <fmt/format.h>

#include "os/kill_tree.hpp"
#include "os/listeners.hpp"
#include "os/process.hpp"
#include "os/text.hpp"

namespace velmora::os {

Result<std::string> listening_tcp_table() {
  SpawnOptions options;
  options.program = std::string(windows::NETSTAT_PROGRAM);
  options.args.assign(windows::NETSTAT_ARGS.begin(), windows::NETSTAT_ARGS.end());
  options.creation_flags = windows::CREATE_NO_WINDOW;
  auto output = run_captured(options);  // the exit code is not looked at, stderr is dropped
  if (!output) return std::unexpected(output.error());
  return utf8_lossy(output->out);
}

Result<void> kill_process_tree(std::string_view pid) {
  SpawnOptions options;
  options.program = std::string(windows::TASKKILL_PROGRAM);
  options.args = windows::taskkill_args(pid);
  options.creation_flags = windows::CREATE_NO_WINDOW;
  auto child = spawn(options);
  if (!child) return std::unexpected(child.error());
  auto status = child->wait();
  if (!status) return std::unexpected(status.error());
  if (!status->success()) return fail(fmt::format("taskkill exited with {}", *status->code));
  return {};
}

}  // namespace velmora::os

#endif  // _WIN32
