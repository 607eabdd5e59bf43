/*
 * Checks the embedded page table against the files under pages/. Each of the twelve paths must
 * decompress to exactly its source file, and lookups must match only exact paths. The script hash
 * sources must be the SHA-256 sources of the four script files. The brand image must be a
 * 1024-square RGBA PNG. Decompression must refuse entries whose stream and recorded size disagree.
 */
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "context/app_context.hpp"
#include "context/page_provider.hpp"
#include "support.hpp"

namespace velmora {
namespace {

using test::read_file;
using test::source_path;

constexpr std::array<std::string_view, 12> PAGE_PATHS{
    "/index.html",   "/main.js",     "/styles.css",     "/brand-icon.png",
    "/backups.html", "/backups.js",  "/backups.css",    "/shell-base.css",
    "/about.html",   "/about.js",    "/about.css",      "/language.js"};

std::vector<std::uint8_t> page_file(std::string_view path) {
  // The leading slash is dropped so that the page path reads relative to pages/; "/about.js" reads
  // pages/about.js.
  return read_file(source_path("pages") / std::string(path.substr(1)));
}

// Builds a Content Security Policy hash source. The 32 digest bytes encode to 44 Base64
// characters, and with "'sha256-" and the closing quote that makes the 53 characters checked
// below.
std::string expected_hash_source(const std::vector<std::uint8_t>& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(data.data(), data.size(), digest);
  // EVP_EncodeBlock writes the 44 characters plus a terminating NUL, which fits in 64.
  unsigned char encoded[64] = {};
  const int length = EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), length) + "'";
}

class PageTableTest : public ::testing::Test {
 protected:
  EmbeddedPages pages{page_table_descriptor()};
};

TEST_F(PageTableTest, AboutPageComesBackWholeAndUncompressed) {
  const auto about = pages.lookup("/about.html");
  ASSERT_TRUE(about.has_value());
  const std::string text(about->begin(), about->end());
  EXPECT_TRUE(text.starts_with("<!doctype html>")) << text.substr(0, 40);
  EXPECT_EQ(*about, page_file("/about.html"));
}

TEST_F(PageTableTest, OnlyTheExactPathMatches) {
  // Lookup does no normalisation: it accepts no missing slash, case change, trailing slash or
  // blank, query string, doubled slash or directory prefix.
  for (std::string_view path :
       {"about.html", "/About.html", "/ABOUT.HTML", "/about.html/", "/about.htm", "/about.html ",
        "/about.html?locale=en", "//about.html", "/", "", "/missing.js", "/pages/about.html"}) {
    EXPECT_FALSE(pages.lookup(path).has_value()) << "'" << path << "'";
  }
}

TEST_F(PageTableTest, HoldsExactlyTheTwelvePagesEachRoundTripping) {
  std::vector<std::string_view> listed = pages.paths();
  std::vector<std::string_view> expected(PAGE_PATHS.begin(), PAGE_PATHS.end());
  // Both lists are sorted, so the comparison does not depend on the order in which paths() lists
  // them.
  std::sort(listed.begin(), listed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
  for (std::string_view path : PAGE_PATHS) {
    const auto bytes = pages.lookup(path);
    ASSERT_TRUE(bytes.has_value()) << path;
    EXPECT_EQ(*bytes, page_file(path)) << path;
  }
}

TEST_F(PageTableTest, ScriptHashSourcesMatchTheScriptFiles) {
  const std::vector<std::string_view> hashes = pages.script_hashes();
  constexpr std::array<std::string_view, 4> scripts{"/about.js", "/backups.js", "/language.js",
                                                    "/main.js"};
  ASSERT_EQ(hashes.size(), scripts.size());
  // The hashes are compared by index, so script_hashes must list the scripts in the order of
  // `scripts`.
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    EXPECT_EQ(hashes[i].size(), 53u) << scripts[i];
    EXPECT_EQ(hashes[i], expected_hash_source(page_file(scripts[i]))) << scripts[i];
  }
  // No page has an inline script to hash.
  EXPECT_TRUE(pages.inline_script_hashes().empty());
}

TEST_F(PageTableTest, BrandImageIsASquareRgbaPngWithAnEmptyCentre) {
  const auto bytes = pages.lookup("/brand-icon.png");
  ASSERT_TRUE(bytes.has_value());
  // Signature, then the IHDR chunk: width and height big-endian at 16 and 20, colour type at 25.
  ASSERT_GT(bytes->size(), 26u);
  const std::array<std::uint8_t, 8> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  EXPECT_TRUE(std::equal(signature.begin(), signature.end(), bytes->begin()));
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t{(*bytes)[at]} << 24) | (std::uint32_t{(*bytes)[at + 1]} << 16) |
           (std::uint32_t{(*bytes)[at + 2]} << 8) | std::uint32_t{(*bytes)[at + 3]};
  };
  // 1024 by 1024 pixels, so 512, 512 below is the centre.
  EXPECT_EQ(be32(16), 1024u);
  EXPECT_EQ(be32(20), 1024u);
  EXPECT_EQ((*bytes)[25], 6);  // RGBA

  const auto image = test::decode_png(*bytes);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->alpha(512, 512), 0);  // the ring's empty centre
  EXPECT_EQ(image->alpha(0, 0), 0);      // transparent ground
  EXPECT_EQ(image->alpha(512, 60), 255);  // the top lobe
}

TEST(PageDecompression, RefusesStreamsThatDoNotDecodeToTheRecordedSize) {
  const PageTableDescriptor table = page_table_descriptor();
  const PageEntry* about = find_page(table, "/about.html");
  ASSERT_NE(about, nullptr);
  ASSERT_TRUE(decompress_page(*about).has_value());

  const std::array<std::uint8_t, 6> garbage{0xff, 0xff, 0xff, 0x00, 0x12, 0x34};
  // decompress_page must refuse an entry whose data does not decode, or decodes to a size other
  // than the recorded one in either direction; each case spoils just one of these against the good
  // entry.
  const PageEntry cases[] = {
      {about->path, about->data, about->size + 1},                    // stream ends early
      {about->path, about->data, about->size - 1},                    // stream runs longer
      {about->path, about->data.first(about->data.size() / 2), about->size},  // truncated
      {about->path, garbage, 10},                                     // not Brotli at all
  };
  for (const PageEntry& entry : cases) {
    EXPECT_FALSE(decompress_page(entry).has_value())
        << entry.size << " from " << entry.data.size();
  }
}

}  // namespace
}  // namespace velmora
