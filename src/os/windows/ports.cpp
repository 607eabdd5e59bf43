// Windows: the listener table and the tree kill through netstat and taskkill. (Linux:
// os/listeners.cpp and os/kill_tree.cpp read /proc instead.)
#include "os/windows/ports.hpp"

#include <fmt/format.h>
#include <windows.h>

#include "os/kill_tree.hpp"
#include "os/listeners.hpp"
#include "os/text.hpp"

namespace velmora::os {

namespace windows {

// Each call builds fresh options; the three netstat arguments are copied out of the constexpr
// array into the options' own string list.
SpawnOptions netstat_options() {
  SpawnOptions options;
  options.program = std::string(NETSTAT_PROGRAM);
  options.args.assign(NETSTAT_ARGS.begin(), NETSTAT_ARGS.end());
  options.creation_flags = CREATE_NO_WINDOW;
  return options;
}

// The id goes in unchecked here; kill_process_tree validates it before calling.
SpawnOptions taskkill_options(std::string_view pid) {
  SpawnOptions options;
  options.program = std::string(TASKKILL_PROGRAM);
  options.args = taskkill_args(pid);
  options.creation_flags = CREATE_NO_WINDOW;
  return options;
}

}  // namespace windows

Result<std::string> listening_tcp_table() {
  auto output = run_captured(windows::netstat_options());  // the exit code is not looked at
  if (!output) return std::unexpected(output.error());
  return utf8_lossy(output->out);
}

Result<void> kill_process_tree(std::string_view pid) {
  // Only a non-empty run of ASCII digits passes: "4312" is accepted, while "", "-1", " 42" or
  // "12a" are refused before taskkill ever sees them.
  if (pid.empty() || pid.find_first_not_of("0123456789") != std::string_view::npos) {
    return fail(fmt::format("not a process id: {}", pid));
  }
  // The comparison is on text, against the decimal form of this process's id.
  if (pid == std::to_string(::GetCurrentProcessId())) {
    return fail("refusing to end the client's own process");
  }
  auto child = spawn(windows::taskkill_options(pid));
  if (!child) return std::unexpected(child.error());
  auto status = child->wait();
  if (!status) return std::unexpected(status.error());
  // The exit code is shown as unsigned, so a code with the top bit set prints as its full DWORD
  // value rather than as a negative number.
  if (!status->success()) {
    return fail(fmt::format("taskkill exited with {}", static_cast<std::uint32_t>(*status->code)));
  }
  return {};
}

}  // namespace velmora::os
