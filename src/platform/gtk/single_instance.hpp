// One running instance per user and session. The primary holds an advisory lock on
// "<runtime dir>/<identifier>.lock" for its whole life (the kernel drops it when the process ends,
// also after kill -9) and listens on the Unix socket "<runtime dir>/<identifier>.sock". A later
// launch that cannot take the lock connects there and hands over its working directory and
// arguments, and is done once the kernel holds them: the primary reads them whenever its main
// thread is free. The runtime dir is $XDG_RUNTIME_DIR, or a private /tmp/velmora-<uid> without it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "os/unique_fd.hpp"
#include "platform/result.hpp"

namespace velmora::platform::gtk {

struct HandOver {
  std::string cwd;
  std::vector<std::string> args;
};

struct InstanceLock {
  os::UniqueFd lock_fd;
  os::UniqueFd listen_fd;  // non-blocking listening socket
  std::filesystem::path socket_path;
};

struct SecondLaunch {};  // the hand-over reached the running instance

// Takes the lock (the primary), or hands `mine` to the running instance.
Result<std::variant<InstanceLock, SecondLaunch>> claim_single_instance(std::string_view identifier,
                                                                       const HandOver& mine);

// Reads one hand-over from a connection accepted on the listening socket. Connections of other
// users are turned away.
Result<HandOver> read_hand_over(int connection_fd);

// This process's working directory and arguments (without the program name).
HandOver current_hand_over();

}  // namespace velmora::platform::gtk
