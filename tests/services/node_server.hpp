// A node program run by a test (`node -e <script> <args...>`), its output going to a file that
// the test can read; ended with everything it started (SIGKILL) when dropped.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "os/process.hpp"

namespace velmora::testing {

class NodeServer {
 public:
  explicit NodeServer(const std::string& script, std::vector<std::string> args = {});
  ~NodeServer();
  NodeServer(const NodeServer&) = delete;
  NodeServer& operator=(const NodeServer&) = delete;

  // The first line the program printed, waiting up to 10 s for it (empty on time-out).
  std::string first_line();
  os::Child& child() { return child_; }
  // Ends the program and its descendants (SIGKILL) and waits for it.
  void stop();

 private:
  std::filesystem::path dir_;
  os::Child child_;
  bool running_ = false;
};

}  // namespace velmora::testing
