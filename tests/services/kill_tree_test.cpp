// Ending a process tree: every descendant goes with the root; bad ids and the client itself are
// refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include "client.hpp"
#include "os/kill_tree.hpp"
#include "os/process.hpp"

namespace velmora {
namespace {

TEST(KillProcessTree, EndsTheRootAndEveryDescendant) {
  const std::string pids = ::testing::TempDir() + "/velmora-tree-pids";
  os::SpawnOptions options;
  options.program = "/bin/sh";
  // Two children, one of them with a child of its own; their ids go to a file.
  options.args = {"-c",
                  "sleep 300 & echo $! > " + pids +
                      "; sh -c 'sleep 300 & echo $! >> " + pids + "; wait' & echo $! >> " + pids +
                      "; wait"};
  auto root = os::spawn(options);
  ASSERT_TRUE(root) << root.error().text;
  std::vector<std::string> descendants;
  ASSERT_TRUE(testing::eventually([&] {
    std::istringstream in(testing::read_file(pids));
    descendants.clear();
    for (std::string pid; in >> pid;) descendants.push_back(pid);
    return descendants.size() == 3;
  }));

  ASSERT_TRUE(os::kill_process_tree(std::to_string(root->id())));
  auto status = root->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGKILL);
  for (const auto& pid : descendants) {
    EXPECT_TRUE(testing::eventually([&] { return testing::process_ended(pid); })) << pid;
  }
}

TEST(KillProcessTree, RefusesWhatItCannotEnd) {
  EXPECT_FALSE(os::kill_process_tree(""));
  EXPECT_FALSE(os::kill_process_tree("12a4"));
  EXPECT_FALSE(os::kill_process_tree("0"));
  EXPECT_FALSE(os::kill_process_tree("99999999999"));  // beyond any process id
  EXPECT_FALSE(os::kill_process_tree("4194304"));      // past the kernel's largest id
  EXPECT_FALSE(os::kill_process_tree(std::to_string(::getpid())));
}

}  // namespace
}  // namespace velmora
