// Which document speaks for a window, through commits, announcements and the engine's answers.
#include "platform/page_document.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::platform {
namespace {

TEST(PageDocument, ADocumentSpeaksForTheWindowOnceTheEngineNamesIt) {
  // One step: the window commits a document, a document announces itself (the question asked
  // about it is numbered from 1 on), or the engine answers a question; then which token is current.
  enum class Kind { Commit, Announce, Answer };
  struct Step {
    Kind kind;
    std::uint64_t question;  // Announce: the number it gets; Answer: the question answered
    const char* announced;   // the token of the document asked about
    const char* found;       // Answer: the token the window's top-level document holds
    bool taken;              // Answer: the announcing document became the window's
    std::string current;
  };
  const std::vector<Step> steps = {
      {Kind::Answer, 1, "a", "a", false, ""},  // nothing asked yet
      {Kind::Commit, 0, "", "", false, ""},
      {Kind::Announce, 1, "a", "", false, ""},  // the committed document announces itself
      {Kind::Answer, 1, "a", "a", true, "a"},   // and the engine names it
      {Kind::Answer, 1, "a", "a", false, "a"},  // an answer counts once
      // A javascript: address replaced the page without a commit: its document is named.
      {Kind::Announce, 2, "j", "", false, "a"},
      {Kind::Answer, 2, "j", "j", true, "j"},
      // A late announcement of a document the window left: the engine names another one.
      {Kind::Announce, 3, "old", "", false, "j"},
      {Kind::Answer, 3, "old", "j", false, "j"},
      // The window committed another document before the answer came: the answer is stale.
      {Kind::Announce, 4, "l", "", false, "j"},
      {Kind::Commit, 0, "", "", false, ""},
      {Kind::Answer, 4, "l", "l", false, ""},
      // Of two questions, an answer to the earlier one after the later one's is stale.
      {Kind::Announce, 5, "m", "", false, ""},
      {Kind::Announce, 6, "n", "", false, ""},
      {Kind::Answer, 6, "n", "n", true, "n"},
      {Kind::Answer, 5, "m", "m", false, "n"},
      // The current document named again changes nothing; an empty token names nothing.
      {Kind::Announce, 7, "n", "", false, "n"},
      {Kind::Answer, 7, "n", "n", false, "n"},
      {Kind::Announce, 8, "", "", false, "n"},
      {Kind::Answer, 8, "", "", false, "n"},
  };
  PageDocument document;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    switch (step.kind) {
      case Kind::Commit:
        document.committed();
        break;
      case Kind::Announce:
        EXPECT_EQ(document.ask(), step.question) << "step " << i;
        break;
      case Kind::Answer:
        EXPECT_EQ(document.answered(step.question, step.announced, step.found), step.taken)
            << "step " << i;
        break;
    }
    EXPECT_EQ(document.token(), step.current) << "step " << i;
    for (const char* token : {"a", "j", "old", "l", "m", "n", ""}) {
      EXPECT_EQ(document.is_current(token), !step.current.empty() && step.current == token)
          << "step " << i << " token " << token;
    }
  }
}

}  // namespace
}  // namespace velmora::platform
