// Reading a page message from the bridge and building its reply envelope.
#include "platform/page_message.hpp"

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

// A call as the bridge posts it: its header line, then the page's request text.
std::string posted(std::string_view request_text,
                   const std::string& sender = "velmora://localhost/about.html") {
  return nlohmann::json({{"document", "d1"}, {"sender", sender}}).dump() + "\n" +
         std::string(request_text);
}

std::string bridge_message(const nlohmann::json& request) { return posted(request.dump()); }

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

// A request of `size` bytes of JSON text: a thousand quotation marks in its arguments, each
// written as its two-byte escape, then spaces.
std::string request_of(std::size_t size) {
  std::string text = R"({"cmd":"x","args":{"pad":")";
  for (int i = 0; i < 1000; ++i) text += "\\\"";
  text += R"("}})";
  text.resize(size, ' ');
  return text;
}

TEST(PageMessage, TheLimitIsOnThePagesRequestAsItsJsonText) {
  struct Case {
    std::string text;
    std::string error;  // empty: read
  };
  const std::string long_address = "velmora://localhost/" + std::string(1024 * 1024, 'a');
  const std::string huge_address =
      "velmora://localhost/" + std::string(MAX_PAGE_MESSAGE_BYTES, 'a');
  const Case cases[] = {
      // Each quotation mark in the arguments counts as the two bytes of its escape, once.
      {posted(request_of(MAX_PAGE_MESSAGE_BYTES)), ""},
      // The address that the bridge adds does not count.
      {posted(request_of(MAX_PAGE_MESSAGE_BYTES), long_address), ""},
      {posted(request_of(MAX_PAGE_MESSAGE_BYTES + 1)),
       "a page message is at most 33554432 bytes, not 33554433"},
      // Not even valid JSON: the length alone decides.
      {posted(std::string(MAX_PAGE_MESSAGE_BYTES + 2, '{')),
       "a page message is at most 33554432 bytes, not 33554434"},
      // The bridge's own line is bounded too: an address past the limit is not parsed.
      {posted(request_of(16), huge_address),
       "a page message is at most 33554432 bytes, not " +
           std::to_string(posted("", huge_address).size() - 1)},
  };
  for (const Case& c : cases) {
    const auto read = read_page_message(c.text);
    EXPECT_EQ(read ? std::string() : read.error().text, c.error) << c.text.substr(0, 80);
  }
}

TEST(PageMessage, RefusesMalformedMessages) {
  const std::string cases[] = {
      "",
      "not json",
      R"(["document","sender"])",
      R"({"document":"d"})",                                    // neither a start nor a call
      R"({"document":"d"})" "\n" R"({"cmd":"x"})",             // no sender
      R"({"document":"d","sender":1})" "\n" R"({"cmd":"x"})",  // sender not a string
      R"({"document":"d","sender":"velmora://localhost/"})",    // no request
      R"({"sender":"velmora://localhost/"})" "\n" R"({"cmd":"x"})",  // no document
      R"({"document":7,"sender":"velmora://localhost/"})" "\n" R"({"cmd":"x"})",
      R"({"document":"d","start":false})",
      R"({"start":true})",
      R"({"document":"d","start":true})" "\n" R"({"cmd":"x"})",  // a start with a request
      R"({"document":"d",)" "\n" R"("sender":"velmora://localhost/"})" "\n" R"({"cmd":"x"})",
      posted("not json"),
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
