// Linux: the netstat-style listener table from /proc. (Windows: windows/ports.cpp.)
#ifndef _WIN32

#include "os/listeners.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace velmora::os {
namespace {

namespace fs = std::filesystem;

// The state column of /proc/net/tcp for a listening socket (TCP_LISTEN).
constexpr std::string_view LISTEN_STATE = "0A";

// One listening socket: its local address as text, and whether it came from the tcp6 table, which
// picks the foreign-address column of its line.
struct Endpoint {
  std::string local;  // "127.0.0.1:9501" or "[::1]:9501"
  bool v6 = false;
};

// "0100007F" (four bytes in host order per 32-bit word) into the address's text.
std::optional<std::string> decode_address(std::string_view hex, bool v6) {
  // An IPv4 address is 8 hex digits and an IPv6 address is 32; any other length is rejected.
  const std::size_t words = v6 ? 4 : 1;
  if (hex.size() != words * 8) return std::nullopt;
  std::array<unsigned char, 16> bytes{};
  for (std::size_t w = 0; w < words; ++w) {
    std::uint32_t word = 0;
    for (char c : hex.substr(w * 8, 8)) {
      // Any character that is not a hex digit rejects the whole address.
      int digit = (c >= '0' && c <= '9')   ? c - '0'
                  : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                  : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                           : -1;
      if (digit < 0) return std::nullopt;
      word = word << 4 | static_cast<std::uint32_t>(digit);
    }
    std::memcpy(bytes.data() + w * 4, &word, 4);  // the kernel printed the word in host order
  }
  // INET6_ADDRSTRLEN is large enough for the text of either family.
  char text[INET6_ADDRSTRLEN] = {};
  if (inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), text, sizeof text) == nullptr) {
    return std::nullopt;
  }
  // Brackets keep an IPv6 address apart from the ":port" appended to it later.
  return v6 ? fmt::format("[{}]", text) : std::string(text);
}

// Listening sockets of one /proc/net table, keyed by inode. False when the file cannot be read.
bool read_listening(const fs::path& table, bool v6, std::map<std::string, Endpoint>& out) {
  std::ifstream in(table);
  if (!in) return false;
  std::string line;
  // The first line holds column titles, not a socket.
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    // A line with fewer than ten columns is skipped.
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode)) {
      continue;
    }
    // A socket with inode 0 cannot match any descriptor link, so it is skipped.
    if (state != LISTEN_STATE || inode == "0") continue;
    const auto colon = local.find(':');
    if (colon == std::string::npos) continue;
    const auto address = decode_address(std::string_view(local).substr(0, colon), v6);
    // The port is hex after the colon: "0100007F:251D" gives port 0x251D = 9501.
    const unsigned long port = std::strtoul(local.c_str() + colon + 1, nullptr, 16);
    if (!address || port > 0xffff) continue;
    // Entries are keyed by inode, so a later line with the same inode overwrites an earlier one.
    out[inode] = Endpoint{fmt::format("{}:{}", *address, port), v6};
  }
  return true;
}

// For each process whose descriptors can be read: the inodes of its sockets that are in `wanted`.
std::vector<std::pair<std::string, std::string>> socket_owners(
    const std::map<std::string, Endpoint>& wanted) {
  std::vector<std::pair<std::string, std::string>> owners;  // (inode, pid)
  std::error_code ec;
  for (fs::directory_iterator proc("/proc", ec), end; !ec && proc != end; proc.increment(ec)) {
    const std::string pid = proc->path().filename().string();
    // Only directories whose names are all digits are processes.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process holding one socket under several descriptors still yields a single line.
    std::set<std::string> seen;
    std::error_code fd_ec;
    // A descriptor directory that cannot be read ends this loop quietly, which leaves that process
    // out.
    for (fs::directory_iterator fd(proc->path() / "fd", fd_ec), fd_end; !fd_ec && fd != fd_end;
         fd.increment(fd_ec)) {
      std::error_code link_ec;
      const std::string target = fs::read_symlink(fd->path(), link_ec).string();
      constexpr std::string_view prefix = "socket:[";
      if (link_ec || !target.starts_with(prefix) || !target.ends_with(']')) continue;
      // A link "socket:[12345]" yields the inode "12345".
      std::string inode = target.substr(prefix.size(), target.size() - prefix.size() - 1);
      if (wanted.contains(inode) && seen.insert(inode).second) owners.emplace_back(inode, pid);
    }
  }
  return owners;
}

}  // namespace

Result<std::string> listening_tcp_table() {
  std::map<std::string, Endpoint> listening;
  const bool v4 = read_listening("/proc/net/tcp", false, listening);
  const bool v6 = read_listening("/proc/net/tcp6", true, listening);
  // Either table alone is enough; only when both fail is it an error.
  if (!v4 && !v6) return fail(fmt::format("cannot read /proc/net/tcp: {}", std::strerror(errno)));

  std::string table = "\nActive Connections\n\n  Proto  Local Address          Foreign Address        "
                      "State           PID\n";
  for (const auto& [inode, pid] : socket_owners(listening)) {
    // `at` always finds the inode, because `socket_owners` only returns inodes taken from
    // `listening`.
    const Endpoint& endpoint = listening.at(inode);
    // The lines follow the order of /proc, process by process, rather than sorted addresses.
    table += fmt::format("  TCP    {:<22} {:<22} LISTENING       {}\n", endpoint.local,
                         endpoint.v6 ? "[::]:0" : "0.0.0.0:0", pid);
  }
  return table;
}

}  // namespace velmora::os

#endif  // _WIN32
