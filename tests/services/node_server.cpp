/*
 * Runs node on an inline script with extra arguments in a temporary directory, sending its output
 * to out.log there. first_line polls that file, and stop ends the process along with everything it
 * started. running_ is set only after a successful start, so stop and the destructor do nothing
 * when node never ran.
 */
#include "node_server.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "client.hpp"
#include "os/kill_tree.hpp"
#include "os/unique_fd.hpp"

namespace velmora::testing {
namespace fs = std::filesystem;

NodeServer::NodeServer(const std::string& script, std::vector<std::string> args) {
  std::string pattern = (fs::path(::testing::TempDir()) / "velmora-node-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  dir_ = pattern;
  os::UniqueFd out(::open((dir_ / "out.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                          0644));
  os::SpawnOptions options;
  options.program = VELMORA_TEST_NODE;
  options.args = {"-e", script};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.output_fd = out.get();
  auto child = os::spawn(options);
  if (!child) {
    ADD_FAILURE() << "node could not start: " << child.error().text;
    return;
  }
  child_ = *child;
  running_ = true;
}

NodeServer::~NodeServer() {
  stop();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string NodeServer::first_line() {
  std::string line;
  // If no full line appears before eventually's default limit, line stays empty and the empty
  // string is returned.
  eventually([&] {
    const std::string text = read_file(dir_ / "out.log");
    const auto end = text.find('\n');
    if (end == std::string::npos) return false;
    line = text.substr(0, end);
    return true;
  });
  return line;
}

void NodeServer::stop() {
  if (!running_) return;
  // Cleared first, so a later stop or the destructor does nothing.
  running_ = false;
  (void)os::kill_process_tree(std::to_string(child_.id()));  // with whatever it started
  (void)child_.kill();
  (void)child_.wait();
}

}  // namespace velmora::testing
