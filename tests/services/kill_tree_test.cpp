// Ending a process tree: every descendant goes with the root; bad ids and the client itself are
// refused. Ending a process group: every member goes at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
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

// A child started as the leader of a process group of its own: ending the group ends every
// process in it at once, and the group counts as gone while the leader still waits to be
// collected; `await_exit` leaves it uncollected, so the group's id stays taken until `wait`.
TEST(ProcessGroup, EndingItEndsEveryMemberAndItIsGoneBeforeTheLeaderIsCollected) {
  const std::string pids = ::testing::TempDir() + "/velmora-group-pids";
  os::SpawnOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", "sleep 300 & echo $! > " + pids +
                            "; sh -c 'sleep 300 & echo $! >> " + pids + "; wait' & wait"};
  options.own_process_group = true;
  auto leader = os::spawn(options);
  ASSERT_TRUE(leader) << leader.error().text;
  const auto group = leader->group();
  ASSERT_TRUE(group);
  EXPECT_EQ(group->leader(), leader->id());
  std::vector<std::string> members;
  ASSERT_TRUE(testing::eventually([&] {
    std::istringstream in(testing::read_file(pids));
    members.clear();
    for (std::string pid; in >> pid;) members.push_back(pid);
    return members.size() == 2;
  }));
  EXPECT_FALSE(group->gone());
  EXPECT_FALSE(group->wait_gone(std::chrono::milliseconds(50)));

  group->end();
  ASSERT_TRUE(leader->await_exit());
  EXPECT_TRUE(testing::process_ended(std::to_string(leader->id())));  // ended, not collected
  EXPECT_TRUE(group->wait_gone(std::chrono::seconds(5)));
  for (const auto& pid : members) EXPECT_TRUE(testing::process_ended(pid)) << pid;
  auto status = leader->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGKILL);
  EXPECT_TRUE(group->gone());
  group->end();  // a group that has gone already: nothing happens

  // Without a group of its own a child has no group to end.
  os::SpawnOptions plain;
  plain.program = "/bin/true";
  auto alone = os::spawn(plain);
  ASSERT_TRUE(alone);
  EXPECT_FALSE(alone->group());
  EXPECT_TRUE(alone->wait());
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
