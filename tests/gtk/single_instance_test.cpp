/*
 * Tests claiming one running instance per identifier. The first claim gets an InstanceLock with a
 * listening socket in XDG_RUNTIME_DIR. A later claim connects to that socket, sends its working
 * directory and arguments, and comes back as SecondLaunch. The fixture points XDG_RUNTIME_DIR at a
 * fresh directory for each process, so the socket path is known and is removed after each test.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <cstdlib>
#include <filesystem>
#include <future>

#include "platform/gtk/single_instance.hpp"

namespace fs = std::filesystem;
using namespace velmora::platform::gtk;

namespace {

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the directory name keeps concurrent test processes apart. setenv then
    // overwrites any existing XDG_RUNTIME_DIR (third argument 1), so every claim in the test lands
    // here.
    dir_ = fs::temp_directory_path() / ("velmora-si-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Retries a failing accept4 instead of blocking, which gives the other claim about 5 seconds (500
// tries of 10 ms) to connect. Returns -1 if it never does, which fails the ASSERT_GE at the call
// site.
int accept_one(int listen_fd) {
  for (int i = 0; i < 500; ++i) {
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return fd;
    ::usleep(10000);
  }
  return -1;
}

TEST_F(SingleInstance, SecondClaimHandsOverWorkingDirectoryAndArguments) {
  auto first = claim_single_instance("org.example.app", {"/a", {"x"}});
  ASSERT_TRUE(first.has_value()) << first.error().text;
  ASSERT_TRUE(std::holds_alternative<InstanceLock>(*first));
  const int listen_fd = std::get<InstanceLock>(*first).listen_fd.get();

  // The second claim runs on its own thread so that this thread is free to accept and read its
  // connection.
  auto second = std::async(std::launch::async, [] {
    return claim_single_instance("org.example.app", {"/work dir", {"--flag", "ünï"}});
  });
  const int connection = accept_one(listen_fd);
  ASSERT_GE(connection, 0);
  auto hand_over = read_hand_over(connection);
  ::close(connection);
  ASSERT_TRUE(hand_over.has_value()) << hand_over.error().text;
  EXPECT_EQ(hand_over->cwd, "/work dir");
  EXPECT_EQ(hand_over->args, (std::vector<std::string>{"--flag", "ünï"}));
  auto result = second.get();
  ASSERT_TRUE(result.has_value()) << result.error().text;
  EXPECT_TRUE(std::holds_alternative<SecondLaunch>(*result));
}

TEST_F(SingleInstance, StaleSocketOfAnEndedInstanceIsReplaced) {
  {
    auto first = claim_single_instance("org.example.app", {});
    ASSERT_TRUE(first.has_value());
    // Dropped without clean-up, like a killed process: the socket file stays, the lock goes.
  }
  // The socket file outlives the dropped lock, so the next claim has to tell a stale socket from a
  // live instance and take it over rather than report SecondLaunch.
  ASSERT_TRUE(fs::exists(dir_ / "org.example.app.sock"));
  auto again = claim_single_instance("org.example.app", {});
  ASSERT_TRUE(again.has_value()) << again.error().text;
  EXPECT_TRUE(std::holds_alternative<InstanceLock>(*again));
}

TEST_F(SingleInstance, IdentifierCannotLeaveTheRuntimeDirectory) {
  auto claimed = claim_single_instance("../../escape/x", {});
  ASSERT_TRUE(claimed.has_value()) << claimed.error().text;
  // Even an identifier full of "../" must yield a socket directly inside the runtime directory.
  EXPECT_EQ(std::get<InstanceLock>(*claimed).socket_path.parent_path(), dir_);
}

}  // namespace
