/*
 * Decides whether this process is the primary instance for an identifier or hands its launch over
 * to the instance already running. claim_single_instance picks a runtime directory, derives a lock
 * file and a socket file from the identifier, and tries a non-blocking exclusive flock on the lock
 * file. The winner binds and listens on the socket. A loser connects, sends its working directory
 * and arguments as one JSON object, then half-closes the connection. The primary calls
 * read_hand_over on each connection it accepts; it checks the peer's uid, reads to end of stream
 * under a size cap and a timeout, and parses the same JSON shape.
 */
#include "platform/gtk/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace velmora::platform::gtk {
namespace {

namespace fs = std::filesystem;
// Cap on a hand-over's size: 1 << 20 = 1048576 bytes.
constexpr std::size_t MAX_HAND_OVER = 1 << 20;
// How long a second launch keeps retrying connect; the same span bounds each send.
constexpr auto CONNECT_WAIT = std::chrono::seconds(5);

// Reads errno at once, so call it straight after the failing call, before anything else can change
// errno.
std::string errno_text(std::string_view what) {
  return fmt::format("{}: {}", what, std::strerror(errno));
}

// $XDG_RUNTIME_DIR counts only when it is absolute and names an existing directory. Otherwise it
// creates /tmp/velmora-<uid> with mode 0700. An existing one is accepted only if lstat shows a
// real directory, not a symlink, owned by this uid with no group or other bits. For example, mode
// 0755 gives 0755 & 077 = 055, so it is refused.
Result<fs::path> runtime_dir() {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/') {
    struct stat st {};
    if (::stat(xdg, &st) == 0 && S_ISDIR(st.st_mode)) return fs::path(xdg);
  }
  const fs::path dir = fmt::format("/tmp/velmora-{}", ::getuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno_text(dir.string()));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return fail(errno_text(dir.string()));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
    return fail(fmt::format("unsafe runtime directory {}", dir.string()));
  }
  return dir;
}

// Works byte by byte: every byte outside [A-Za-z0-9._-] becomes '_', so "org/app x" gives
// "org_app_x" and a multibyte UTF-8 character gives several underscores. An empty identifier gives
// "velmora".
std::string file_stem_for(std::string_view identifier) {
  std::string out;
  for (const char c : identifier) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    out += plain ? c : '_';
  }
  return out.empty() ? std::string("velmora") : out;
}

Result<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // The path and its terminating NUL must both fit in sun_path, so a length equal to its size is
  // already too long.
  if (text.size() >= sizeof(address.sun_path)) {
    return fail(fmt::format("socket path too long: {}", text));
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// The locked fd moves into the returned InstanceLock, so the lock lasts as long as that value.
Result<InstanceLock> become_primary(os::UniqueFd lock_fd, const fs::path& socket_path) {
  auto address = socket_address(socket_path);
  if (!address) return std::unexpected(address.error());
  // A socket left by a crashed primary is stale: only the lock holder ever binds here.
  ::unlink(socket_path.c_str());
  os::UniqueFd listen_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listen_fd) return fail(errno_text("single-instance socket"));
  // With umask 077, bind creates the socket file without group or other permissions; the old mask
  // is restored right after.
  const mode_t old_mask = ::umask(077);
  const int bound =
      ::bind(listen_fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address));
  ::umask(old_mask);
  if (bound != 0) return fail(errno_text(socket_path.string()));
  if (::listen(listen_fd.get(), SOMAXCONN) != 0) return fail(errno_text("single-instance listen"));
  return InstanceLock{std::move(lock_fd), std::move(listen_fd), socket_path};
}

// MSG_NOSIGNAL makes a closed peer an EPIPE error instead of SIGPIPE. The loop resends the rest
// after a partial send and retries on EINTR; the SO_SNDTIMEO timeout shows up here as an error.
Result<void> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text("single-instance hand-over"));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<SecondLaunch> hand_over_to_primary(const fs::path& socket_path, const HandOver& mine) {
  auto address = socket_address(socket_path);
  if (!address) return std::unexpected(address.error());
  nlohmann::json message{{"cwd", mine.cwd}, {"args", mine.args}};
  // The replace handler turns invalid UTF-8 in an argument into replacement characters instead of
  // throwing.
  const std::string payload = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

  // The primary may hold the lock but not yet listen; keep trying for a while. Once connected, the
  // hand-over is complete when the kernel holds all of it: the primary reads it whenever its main
  // thread is free, also when it is busy or stopped now, so nothing waits for its answer.
  const auto deadline = std::chrono::steady_clock::now() + CONNECT_WAIT;
  const timeval send_wait{static_cast<time_t>(std::chrono::seconds(CONNECT_WAIT).count()), 0};
  for (;;) {
    // Each attempt uses a fresh socket; a failed connect is never retried on the same one.
    os::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return fail(errno_text("single-instance socket"));
    // Bounds both a connect to a full backlog and a send into a full buffer.
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &send_wait, sizeof(send_wait));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0) {
      if (auto sent = write_all(fd.get(), payload); !sent) return std::unexpected(sent.error());
      ::shutdown(fd.get(), SHUT_WR);
      return SecondLaunch{};
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      // errno is still that of the last failed connect, such as ENOENT before the socket exists or
      // ECONNREFUSED.
      return fail(errno_text("the running instance did not answer"));
    }
    // At 50 ms per try, the 5 s wait allows about 100 attempts.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

Result<std::variant<InstanceLock, SecondLaunch>> claim_single_instance(std::string_view identifier,
                                                                       const HandOver& mine) {
  auto dir = runtime_dir();
  if (!dir) return std::unexpected(dir.error());
  const std::string stem = file_stem_for(identifier);
  const fs::path lock_path = *dir / (stem + ".lock");
  const fs::path socket_path = *dir / (stem + ".sock");

  // O_NOFOLLOW refuses a symlink at the lock path; a new file gets mode 0600.
  os::UniqueFd lock_fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock_fd) return fail(errno_text(lock_path.string()));
  if (::flock(lock_fd.get(), LOCK_EX | LOCK_NB) == 0) {
    auto primary = become_primary(std::move(lock_fd), socket_path);
    if (!primary) return std::unexpected(primary.error());
    return std::move(*primary);
  }
  // EWOULDBLOCK means another process holds the lock; any other errno is a real failure.
  if (errno != EWOULDBLOCK) return fail(errno_text(lock_path.string()));
  auto second = hand_over_to_primary(socket_path, mine);
  if (!second) return std::unexpected(second.error());
  return *second;
}

Result<HandOver> read_hand_over(int connection_fd) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  // SO_PEERCRED reports the connecting process's credentials; a failed lookup is refused like a
  // uid that differs.
  if (::getsockopt(connection_fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
      peer.uid != ::getuid()) {
    return fail("hand-over from another user refused");
  }
  // A client that never ends its stream makes recv fail after 2 s instead of blocking the reader
  // forever.
  const timeval timeout{2, 0};
  ::setsockopt(connection_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  std::string data;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(connection_fd, buffer, sizeof(buffer), 0);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text("single-instance hand-over"));
    }
    data.append(buffer, static_cast<std::size_t>(n));
    // The check comes after each append, so up to one buffer beyond the cap is read before
    // failing.
    if (data.size() > MAX_HAND_OVER) return fail("single-instance hand-over too large");
  }
  // With exceptions off, bad JSON parses to a discarded value, which the is_object check rejects.
  const auto message = nlohmann::json::parse(data, nullptr, false);
  if (!message.is_object() || !message.contains("cwd") || !message["cwd"].is_string() ||
      !message.contains("args") || !message["args"].is_array()) {
    return fail("malformed single-instance hand-over");
  }
  HandOver out;
  out.cwd = message["cwd"].get<std::string>();
  for (const auto& arg : message["args"]) {
    // Arguments that are not strings are dropped without an error.
    if (arg.is_string()) out.args.push_back(arg.get<std::string>());
  }
  return out;
}

// cwd is empty when current_path fails. /proc/self/cmdline holds NUL-separated arguments; the
// first one, the program name, is skipped. Without /proc the argument list is empty.
HandOver current_hand_over() {
  HandOver out;
  std::error_code error;
  out.cwd = fs::current_path(error).string();
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  bool first = true;
  while (std::getline(cmdline, arg, '\0')) {
    if (!first) out.args.push_back(arg);
    first = false;
  }
  return out;
}

}  // namespace velmora::platform::gtk
