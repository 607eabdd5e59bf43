// What a rollback request refuses before any worker starts: the services stay as they are.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "sandbox.hpp"
#include "service_watch.hpp"
#include "workspace/locale.hpp"
#include "workspace/rollback.hpp"
#include "workspace/texts.hpp"

namespace velmora {
namespace {

using testing::Sandbox;

// The cases bound accepted ids to 4 to 64 hex digits, in either case. Rejected are 3 and 65
// characters, option-like and revision expressions, a non-hex letter, a leading or inner blank, a
// trailing line break and an embedded NUL. The explicit length 8 keeps the NUL and the characters
// after it inside the string.
TEST(SnapshotIdTest, OnlyPlainCommitIdsPass) {
  for (const std::string& id : std::vector<std::string>{
           "abcd", "1a2b3c4", "ABCDEF0123", std::string(40, 'f'), std::string(64, '0')}) {
    EXPECT_TRUE(is_snapshot_id(id)) << id;
  }
  for (const std::string& id : std::vector<std::string>{
           "", "abc", "-q", "--hard", "--", "HEAD", "HEAD~1", "1a2b3c4^", "g1a2b3c", " 1a2b3c4",
           "1a2b3c4\n", "1a2b 3c4", "@{-1}", std::string(65, 'a'),
           std::string("1a2b\0"
                       "3c4",
                       8)}) {
    EXPECT_FALSE(is_snapshot_id(id)) << id;
  }
}

TEST(RollbackNoticeTest, HasThreeLines) {
  EXPECT_EQ(rollback_notice("1a2b3c4 Before the update"),
            "Rolled back workspace.\n1a2b3c4 Before the update\nRestarting NAVO...");
}

// After a 100 ms pause, expect_untouched checks four things: the recorded process still runs and
// is still in the record, no status was shown, and the tray log is empty. The fixture itself
// starts no loop thread.
class RollbackRequestTest : public ::testing::Test {
 protected:
  // Nothing was stopped, started, run or shown.
  void expect_untouched() {
    // The pause gives a worker started by mistake time to stop the service or show a status before
    // the checks run.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // room for a stray worker
    EXPECT_TRUE(service.running()) << "the recorded service was ended";
    EXPECT_TRUE(service.recorded(box));
    EXPECT_TRUE(box.shown_statuses().empty());
    EXPECT_EQ(box.tray_log(), "");
  }

  Sandbox box;
  testing::RecordedService service{box};
};

// Each case differs from ROLLBACK by letter case, punctuation, an inner blank, an extra letter or
// being empty.
TEST_F(RollbackRequestTest, WrongConfirmationIsRefusedInTheCurrentLanguage) {
  for (const char* confirmation :
       {"rollback", "ROLLBACK.", "", "ROLL BACK", "ROLLBACKS", "Rollback"}) {
    SCOPED_TRACE(confirmation);
    auto refused = rollback_snapshot_command(box.app(), "1a2b3c4", confirmation);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text, "Type ROLLBACK to confirm.");
  }
  // With the process locale set to zh, the refusal comes from the Chinese text table. The locale
  // is reset before any assertion, so a failing ASSERT cannot leave it set for later tests.
  ASSERT_TRUE(set_locale_once("zh"));
  auto refused = rollback_snapshot_command(box.app(), "1a2b3c4", "rollback");
  reset_locale_for_testing();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, SHELL_TEXTS_ZH.rollback_confirm);
  expect_untouched();
}

TEST_F(RollbackRequestTest, AnythingButACommitIdNeverReachesGit) {
  // The confirmation passes (blanks and line breaks around the word are fine); the id does not.
  for (const char* confirmation : {"ROLLBACK", "  ROLLBACK\n", "\r\n\tROLLBACK \xe3\x80\x80"}) {
    // Every confirmation is paired with every id, so the id check is shown to refuse whichever
    // form of confirmation passed. The ids include option-like text and a valid-looking id
    // followed by "--".
    for (const char* hash : {"--hard", "-q", "HEAD~1", "1a2b3c4 --", "", "abc"}) {
      SCOPED_TRACE(std::string(confirmation) + " / " + hash);
      auto refused = rollback_snapshot_command(box.app(), hash, confirmation);
      ASSERT_FALSE(refused.has_value());
      EXPECT_EQ(refused.error().text, "invalid snapshot id");
    }
  }
  expect_untouched();
}

// An accepted request whose repository cannot be prepared: the worker reports it and stops nothing.
TEST(RollbackWorkerPreparationTest, FailureStopsNothing) {
  Sandbox box;
  platform::headless::LoopThread loop{box.application()};
  testing::RecordedService service{box};
  // Deleting the templates directory makes repository preparation fail only after the request was
  // accepted. The command therefore returns success, and the failure appears later as a status.
  std::filesystem::remove_all(box.templates_dir());

  ASSERT_TRUE(rollback_snapshot_command(box.app(), "1a2b3c4", "ROLLBACK"));
  const std::string expected = "bundled git templates missing: " + box.templates_dir().string();
  // The worker reports after the command has returned, so the test polls for the status.
  EXPECT_TRUE(testing::eventually([&] {
    return testing::status_shown(box, "Rollback Failed", expected);
  })) << box.tray_log();
  EXPECT_TRUE(service.running());
  EXPECT_TRUE(service.recorded(box));
}

}  // namespace
}  // namespace velmora
