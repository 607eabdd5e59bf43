// Reading a page message from the bridge and building its reply envelope.
#include "platform/page_message.hpp"

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

std::string bridge_message(const nlohmann::json& request,
                           const std::string& sender = "velmora://localhost/about.html") {
  return nlohmann::json({{"document", "d1"}, {"sender", sender}, {"request", request.dump()}})
      .dump();
}

TEST(PageMessage, ReadsJsonArgumentsRawBytesAndTheSender) {
  auto json =
      read_page_message(bridge_message({{"id", 7}, {"cmd", "echo"}, {"args", {{"note", "x"}}}}));
  ASSERT_TRUE(json.has_value());
  EXPECT_EQ(json->id, 7);
  EXPECT_EQ(json->command, "echo");
  EXPECT_EQ(std::get<nlohmann::json>(json->args), nlohmann::json({{"note", "x"}}));
  EXPECT_EQ(json->sender_url, "velmora://localhost/about.html");
  EXPECT_EQ(json->document, "d1");
  EXPECT_FALSE(json->start);

  auto raw = read_page_message(bridge_message({{"id", 8}, {"cmd", "bytes"}, {"raw", {0, 1, 255}}}));
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(raw->args), (std::vector<std::uint8_t>{0, 1, 255}));

  auto bare = read_page_message(bridge_message({{"cmd", "list"}}));
  ASSERT_TRUE(bare.has_value());
  EXPECT_TRUE(bare->id.is_null());
  EXPECT_EQ(std::get<nlohmann::json>(bare->args), nlohmann::json::object());

  auto start = read_page_message(R"({"document":"d2","start":true})");
  ASSERT_TRUE(start.has_value());
  EXPECT_TRUE(start->start);
  EXPECT_EQ(start->document, "d2");
  EXPECT_TRUE(start->command.empty());
}

TEST(PageMessage, RefusesATextLongerThanTheLimitBeforeReadingIt) {
  // Not even valid JSON: the length alone decides.
  const std::string at_limit = bridge_message({{"cmd", "x"}, {"args", {{"pad", ""}}}});
  std::string padded = at_limit;
  padded.insert(padded.size() - 1, MAX_PAGE_MESSAGE_BYTES - at_limit.size(), ' ');
  ASSERT_EQ(padded.size(), MAX_PAGE_MESSAGE_BYTES);
  EXPECT_TRUE(read_page_message(padded).has_value());

  const std::string over(MAX_PAGE_MESSAGE_BYTES + 1, '{');
  auto refused = read_page_message(over);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, "a page message is at most 33554432 bytes, not 33554433");
}

TEST(PageMessage, RefusesMalformedMessages) {
  const std::string cases[] = {
      "",
      "not json",
      R"(["sender","request"])",
      R"({"document":"d","request":"{\"cmd\":\"x\"}"})",             // no sender
      R"({"document":"d","sender":1,"request":"{\"cmd\":\"x\"}"})",  // sender not a string
      R"({"document":"d","sender":"velmora://localhost/","request":{"cmd":"x"}})",  // request not a
                                                                                    // text
      R"({"sender":"velmora://localhost/","request":"{\"cmd\":\"x\"}"})",           // no document
      R"({"document":7,"sender":"velmora://localhost/","request":"{\"cmd\":\"x\"}"})",
      R"({"document":"d","start":false})",  // neither a start nor a call
      R"({"start":true})",
      bridge_message({{"id", 1}}),                        // no command
      bridge_message({{"cmd", 5}}),                       // command not a string
      bridge_message({{"cmd", "x"}, {"raw", {1, 256}}}),  // not a byte
      bridge_message({{"cmd", "x"}, {"raw", {1, -1}}}),
      bridge_message({{"cmd", "x"}, {"raw", {"a"}}}),
  };
  for (const auto& text : cases) {
    auto message = read_page_message(text);
    ASSERT_FALSE(message.has_value()) << text;
    EXPECT_EQ(message.error().text, MALFORMED_CALL) << text;
  }
}

TEST(PageMessage, ASenderSpeaksOnlyForTheCommittedPagesOrigin) {
  struct Case {
    const char* sender;
    const char* committed;
    bool accepted;
  };
  const Case cases[] = {
      {"velmora://localhost/about.html?locale=en", "velmora://localhost/about.html?locale=en",
       true},
      {"velmora://localhost/pushed/state", "velmora://localhost/index.html", true},
      {"http://127.0.0.1:9501/app", "http://127.0.0.1:9501/", true},
      // the page on the main service while the window already goes to the own pages
      {"http://127.0.0.1:9501/", "velmora://localhost/index.html", false},
      // an own page's late message after the window committed to the main service
      {"velmora://localhost/index.html", "http://127.0.0.1:9501/", false},
      {"http://127.0.0.1:9502/", "http://127.0.0.1:9501/", false},
      {"velmora://localhost/index.html", "", false},
      {"", "velmora://localhost/index.html", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sender_is_committed(c.sender, c.committed), c.accepted)
        << c.sender << " on " << c.committed;
    // A call is judged by its sender's own address, or by none once the window has left it.
    EXPECT_EQ(caller_address(c.sender, c.committed), c.accepted ? c.sender : "")
        << c.sender << " on " << c.committed;
  }
}

TEST(PageMessage, ReplyEnvelopesCarryTheIdAndTheValueOrError) {
  EXPECT_EQ(nlohmann::json::parse(resolve_envelope(3, {{"a", 1}})),
            nlohmann::json({{"id", 3}, {"ok", true}, {"value", {{"a", 1}}}}));
  EXPECT_EQ(nlohmann::json::parse(reject_envelope(nullptr, "line one\nline \"two\"")),
            nlohmann::json({{"id", nullptr}, {"ok", false}, {"error", "line one\nline \"two\""}}));
  // Text that is not UTF-8 does not break the envelope.
  EXPECT_TRUE(nlohmann::json::accept(reject_envelope(1, std::string("bad \xff byte"))));
}

}  // namespace
}  // namespace velmora::platform
