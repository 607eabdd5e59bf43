// The page scripts: their exact bytes, and what they do in a page (run by Node against a fake
// document and window).
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/scripts.hpp"
#include "lib/status.hpp"
#include "os/process.hpp"
#include "temp_dir.hpp"

namespace velmora {
namespace {

// Each byte is XORed into the 64-bit hash before the multiply, the FNV-1a order, so the hashes in
// the table below only match bytes hashed in this order.
std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// Runs the harness under the supervisor JS directory with node, passing `args` after its path, and
// parses its stdout as JSON. A failed spawn returns a null JSON value after recording the failure.
// A non-zero exit records stderr but still parses stdout, and output that is not JSON throws out
// of the test.
nlohmann::json run_harness(const std::string& harness, const std::vector<std::string>& args) {
  os::SpawnOptions options;
  options.program = "node";
  options.args = {std::string(VELMORA_SUPERVISOR_JS_DIR) + "/" + harness};
  options.args.insert(options.args.end(), args.begin(), args.end());
  auto out = os::run_captured(options);
  EXPECT_TRUE(out.has_value());
  if (!out) return {};
  EXPECT_TRUE(out->status.success()) << out->err;
  return nlohmann::json::parse(out->out);
}

// Written in binary mode so the text reaches node byte for byte. The returned path is what the
// harness is given.
std::string write_file(const TempDir& dir, const std::string& name, std::string_view text) {
  const auto path = dir.path() / name;
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

TEST(Scripts, AreExactlyTheShippedBytes) {
  struct Case {
    std::string_view name, text;
    std::size_t size;
    std::uint64_t hash;
  };
  // Sizes and FNV-1a hashes of the texts the pages and the status page are written against.
  const Case cases[] = {
      {"LINK_CLICK_SCRIPT", LINK_CLICK_SCRIPT, 383, 0xb820443793c901f4ULL},
      {"STATUS_SCRIPT", STATUS_SCRIPT, 250, 0x869ba59d5b68ee9aULL},
      {"SERVER_REDIRECT_SCRIPT", SERVER_REDIRECT_SCRIPT, 49, 0x7010523b6be684e4ULL},
  };
  // Besides size and hash, a script must not end in a newline or contain a carriage return, so
  // line-ending changes fail here by name.
  for (const auto& c : cases) {
    EXPECT_EQ(c.text.size(), c.size) << c.name;
    EXPECT_EQ(fnv1a(c.text), c.hash) << c.name;
    EXPECT_FALSE(c.text.ends_with('\n')) << c.name;
    EXPECT_EQ(c.text.find('\r'), std::string_view::npos) << c.name;
  }
  EXPECT_EQ(SERVER_REDIRECT_SCRIPT, "window.location.replace('http://127.0.0.1:9501');");
}

TEST(Scripts, StatusScriptCarriesThePayloadInPlaceOfItsPlaceholder) {
  const std::string payload = R"({"message":"a {} b","title":"t"})";
  const std::string script = status_script(payload);
  // Exactly one two-character placeholder is replaced. For this 32-character payload the script is
  // 250 - 2 + 32 = 280 bytes, even though the payload holds "{}" of its own.
  EXPECT_EQ(script.size(), STATUS_SCRIPT.size() - 2 + payload.size());
  EXPECT_NE(script.find("window.__NAVO_STATUS_SET__(" + payload + ");\n"), std::string::npos);
}

TEST(Scripts, StatusScriptCallsThePageFunctionOnceItAppearsWithinSixtyOneLooks) {
  TempDir dir;
  const std::string title = "Velmora 启动失败";
  const std::string message = "Startup failed: line one\nsaid \"no\" \\ here";
  // The title is non-ASCII and the message holds a newline, a quote and a backslash, so the
  // payload the page receives must survive escaping unchanged.
  const auto script = write_file(dir, "status.js", status_script(status_payload(title, message)));
  const nlohmann::json expected_payload = {{"title", title}, {"message", message}};

  struct Case {
    int appears_at;  // look at which the page function exists, -1 for never
    bool called;
    std::size_t retries;
  };
  // The script looks once, then retries every 50 ms up to 60 times: 61 looks in all. Found at look
  // 7, it calls after 7 retries; at 61 or never, it gives up after 60 without calling.
  const Case cases[] = {{0, true, 0}, {7, true, 7}, {60, true, 60}, {61, false, 60}, {-1, false, 60}};
  for (const auto& c : cases) {
    const auto out = run_harness("status_script_harness.js", {script, std::to_string(c.appears_at)});
    SCOPED_TRACE(c.appears_at);
    ASSERT_EQ(out["calls"].size(), c.called ? 1U : 0U);
    if (c.called) {
      EXPECT_EQ(out["calls"][0], expected_payload);
    }
    ASSERT_EQ(out["delays"].size(), c.retries);
    for (const auto& delay : out["delays"]) EXPECT_EQ(delay, 50);
  }
}

TEST(Scripts, LinkClickScriptKeepsBlankTargetLinksInTheWindow) {
  TempDir dir;
  const auto script = write_file(dir, "link.js", LINK_CLICK_SCRIPT);
  struct Case {
    std::string target;  // "none", "no-closest", "no-anchor" or "anchor"
    nlohmann::json href;
    bool followed;
  };
  const Case cases[] = {
      {"none", nullptr, false},
      {"no-closest", nullptr, false},
      {"no-anchor", nullptr, false},
      {"anchor", nullptr, false},
      {"anchor", "", false},
      {"anchor", "#section", false},
      {"anchor", "javascript:void(0)", false},
      {"anchor", "https://example.com/docs", true},
      {"anchor", "docs/page.html", true},
      {"anchor", " javascript:alert(1)", true},  // only a leading "javascript:" is left alone
  };
  // The cases go to node as a JSON file of target and href pairs, in table order.
  nlohmann::json table = nlohmann::json::array();
  for (const auto& c : cases) table.push_back({{"target", c.target}, {"href", c.href}});
  const auto cases_file = write_file(dir, "cases.json", table.dump());

  const auto out = run_harness("link_click_harness.js", {script, cases_file});
  EXPECT_EQ(out["listeners"], nlohmann::json::parse(R"([{"type":"click","capture":true}])"));
  EXPECT_EQ(out["selectors"], nlohmann::json::parse(R"(["a[target=\"_blank\"]"])"));
  ASSERT_EQ(out["results"].size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const auto& result = out["results"][i];
    // A followed link is one whose default the script prevents, setting the location to the href
    // itself. Null, empty, "#" and leading "javascript:" hrefs leave the click alone.
    EXPECT_EQ(result["prevented"], cases[i].followed);
    EXPECT_EQ(result["location"], cases[i].followed ? cases[i].href : nlohmann::json("unchanged"));
  }
}

}  // namespace
}  // namespace velmora
