/*
 * Checks the shell configuration and app identity built from the release constants, and checks
 * that parse_version accepts only three plain decimal numbers.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "context/config.hpp"
#include "platform/fatal.hpp"

namespace velmora {
namespace {

// Empty parts are kept: "a..b" gives "a", "" and "b", and an empty text gives one empty part. The
// identifier check below therefore catches doubled, leading or trailing dots.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == separator) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

TEST(ShellConfig, CarriesTheReleaseValues) {
  const platform::ShellConfig config = make_shell_config();
  const platform::AppIdentity identity = make_app_identity();
  EXPECT_EQ(config.product_name, "Velmora");
  EXPECT_EQ(config.product_name, identity.name);
  EXPECT_EQ(config.version, "0.1.150");
  EXPECT_TRUE(config.global_page_api);
  EXPECT_EQ(config.bundle_icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                      "icons/128x128@2x.png", "icons/icon.icns",
                                      "icons/icon.ico"}));
  const std::vector<std::string> labels = split(config.identifier, '.');
  ASSERT_EQ(labels.size(), 3u) << config.identifier;
  for (const std::string& label : labels) {
    EXPECT_FALSE(label.empty()) << config.identifier;
  }
}

TEST(AppIdentity, VersionIsTheConfigurationsVersionParsed) {
  const platform::AppIdentity identity = make_app_identity();
  EXPECT_EQ(identity.version.major, 0u);
  EXPECT_EQ(identity.version.minor, 1u);
  // The configuration's "0.1.150" parses into 0, 1 and 150.
  EXPECT_EQ(identity.version.patch, 150u);
  EXPECT_EQ(identity.package_name, "velmora-client");
  EXPECT_TRUE(identity.authors.empty());
  EXPECT_FALSE(identity.description.empty());
  EXPECT_EQ(identity.description.find('\n'), std::string::npos);
}

TEST(ParseVersion, AcceptsOnlyThreeDecimalNumbers) {
  const platform::SemVer big = parse_version("12.0.7");
  EXPECT_EQ(big.major, 12u);
  EXPECT_EQ(big.minor, 0u);
  EXPECT_EQ(big.patch, 7u);
  // Each rejected form breaks one rule: too few or too many parts, an empty part, a non-digit, a
  // prefix, a suffix, a trailing dot or a sign.
  for (const char* bad : {"", "0.1", "0.1.150.0", "0..150", "0.1.x", "v0.1.150", "0.1.150-rc1",
                          "0.1.", "-1.0.0"}) {
    EXPECT_THROW(parse_version(bad), FatalError) << "'" << bad << "'";
  }
}

}  // namespace
}  // namespace velmora
