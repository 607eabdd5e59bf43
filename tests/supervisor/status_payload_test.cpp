// The status payload: compact JSON, keys in order, standard escapes, UTF-8 kept as it is.
#include <gtest/gtest.h>

#include <string>

#include "lib/status.hpp"

namespace velmora {
namespace {

TEST(StatusPayload, IsCompactSortedAndEscapedByTheJsonStandard) {
  struct Case {
    std::string title, message, expected;
  };
  const Case cases[] = {
      {"Starting Velmora", "Building frontend...",
       R"({"message":"Building frontend...","title":"Starting Velmora"})"},
      {"", "", R"({"message":"","title":""})"},
      {"Velmora Startup Failed", "Startup failed: line\n\"quoted\" C:\\path\t\x01",
       R"({"message":"Startup failed: line\n\"quoted\" C:\\path\t\u0001","title":"Velmora Startup Failed"})"},
      {"正在启动 Velmora", "正在构建前端...",
       R"({"message":"正在构建前端...","title":"正在启动 Velmora"})"},
      {"</script>", "a/b", R"({"message":"a/b","title":"</script>"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(status_payload(c.title, c.message), c.expected) << c.message;
  }
}

// Invalid UTF-8 in any field yields "{}", both through status_payload and through
// serialize_status_payload, here with a lone \xc3 lead byte.
TEST(StatusPayload, FallsBackToAnEmptyObjectForTextThatIsNotUtf8) {
  EXPECT_EQ(status_payload("title", "broken \xff\xfe text"), "{}");
  EXPECT_EQ(serialize_status_payload({"\xc3", "message"}), "{}");
}

}  // namespace
}  // namespace velmora
