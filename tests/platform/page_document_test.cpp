// Which document speaks for a window, through commits and announcements.
#include "platform/page_document.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::platform {
namespace {

TEST(PageDocument, TheFirstAnnouncementAfterACommitNamesTheWindowsDocument) {
  // One step: a commit or an announcement, then which token is current.
  struct Step {
    const char* announce;  // nullptr: the window commits a new document
    bool taken;
    std::string current;
  };
  const std::vector<Step> steps = {
      {"before", false, ""},  // nothing committed yet: nobody speaks for the window
      {nullptr, false, ""},   // the first page commits
      {"", false, ""},        // an empty token names nothing
      {"a", true, "a"},       // it announces itself
      {"b", false, "a"},      // a second announcement changes nothing
      {nullptr, false, ""},   // the next page commits: "a" is gone at once
      {"c", true, "c"},       // and the new page announces itself
      {"a", false, "c"},      // the old one never speaks for the window again
  };
  PageDocument document;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    if (step.announce) {
      EXPECT_EQ(document.announced(step.announce), step.taken) << "step " << i;
    } else {
      document.committed();
    }
    EXPECT_EQ(document.token(), step.current) << "step " << i;
    for (const char* token : {"a", "b", "c", "before", ""}) {
      EXPECT_EQ(document.is_current(token), !step.current.empty() && step.current == token)
          << "step " << i << " token " << token;
    }
  }
}

}  // namespace
}  // namespace velmora::platform
