/*
 * Checks the compiled-in window and tray icon pixels and the installer icon files. pixel reads one
 * RGBA pixel from a buffer stored row by row. The window icon must be an opaque ring on a
 * near-white ground. The tray icon must be a star whose bounding box and alpha counts are fixed.
 * The PNG, ICO and ICNS files must carry consistent sizes and headers.
 */
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "context/config.hpp"
#include "context/tray_icon.hpp"
#include "support.hpp"

namespace velmora {
namespace {

struct Rgba {
  std::uint8_t r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

Rgba pixel(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t x,
           std::uint32_t y) {
  // Four bytes per pixel in rows of `width`: in a 32-wide image, x 1 and y 2 start at (2 × 32 + 1)
  // × 4 = 260.
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

TEST(DefaultWindowIcon, IsTheOpaqueRingOnNearWhite) {
  const platform::Icon& icon = DEFAULT_WINDOW_ICON;
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  // 32 × 32 pixels × 4 bytes = 4096.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  constexpr Rgba ground{253, 253, 253, 255};
  EXPECT_EQ(pixel(icon.rgba, 32, 0, 0), ground);
  EXPECT_EQ(pixel(icon.rgba, 32, 31, 31), ground);
  EXPECT_EQ(pixel(icon.rgba, 32, 16, 16), ground);  // the ring's empty centre
  std::size_t marked = 0;
  for (std::uint32_t i = 0; i < 32 * 32; ++i) {
    const Rgba p = pixel(icon.rgba, 32, i % 32, i / 32);
    EXPECT_EQ(p.a, 255) << "pixel " << i;
    marked += p == ground ? 0 : 1;
  }
  // More than 200 pixels must differ from the ground, so a blank square fails.
  EXPECT_GT(marked, 200u);
}

TEST(TrayIcon, IsTheFilledStarOnATransparentGround) {
  ASSERT_EQ(TRAY_ICON_RGBA.size(), 64u * 64u * 4u);
  std::size_t transparent = 0, opaque = 0, partial = 0;
  std::uint32_t left = 64, right = 0, top = 64, bottom = 0;
  for (std::uint32_t y = 0; y < 64; ++y) {
    for (std::uint32_t x = 0; x < 64; ++x) {
      const std::uint8_t a = pixel(TRAY_ICON_RGBA, 64, x, y).a;
      if (a == 0) {
        ++transparent;
        continue;
      }
      (a >= 250 ? opaque : partial) += 1;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  EXPECT_EQ(left, 7u);
  EXPECT_EQ(right, 56u);
  EXPECT_EQ(top, 1u);
  EXPECT_EQ(bottom, 57u);
  // Of the 4096 pixels, 2071 are transparent, which leaves 2025 for the star; the expected 1730
  // opaque plus 290 partial make 2020, which falls within that.
  EXPECT_EQ(transparent, 2071u);
  EXPECT_NEAR(static_cast<double>(opaque), 1730, 40);
  EXPECT_NEAR(static_cast<double>(partial), 290, 40);
  EXPECT_EQ(pixel(TRAY_ICON_RGBA, 64, 32, 29).a, 255);  // filled: no empty centre
}

TEST(InstallerIcons, PngFilesHaveTheirNamedSizes) {
  const struct {
    const char* file;
    std::uint32_t size;
  } cases[] = {{"icons/32x32.png", 32}, {"icons/128x128.png", 128}, {"icons/128x128@2x.png", 256}};
  for (const auto& c : cases) {
    const auto image = test::decode_png(test::read_file(test::source_path(c.file)));
    ASSERT_TRUE(image.has_value()) << c.file;
    EXPECT_EQ(image->width, c.size) << c.file;
    EXPECT_EQ(image->height, c.size) << c.file;
    EXPECT_EQ(image->alpha(c.size / 2, c.size / 2), 0) << c.file;
  }
}

TEST(InstallerIcons, IcoAndIcnsContainerHeadersAreConsistent) {
  const auto ico = test::read_file(test::source_path("icons/icon.ico"));
  ASSERT_GE(ico.size(), 6u + 6u * 16u);
  // ICO fields are little-endian: a 6-byte header (reserved, type, count) comes first, then one
  // 16-byte directory entry per image, with the image's byte length at 8 and its data offset at
  // 12.
  auto le16 = [&](std::size_t at) { return ico[at] | (ico[at + 1] << 8); };
  auto le32 = [&](std::size_t at) {
    return std::uint32_t(le16(at)) | (std::uint32_t(le16(at + 2)) << 16);
  };
  EXPECT_EQ(le16(0), 0);
  EXPECT_EQ(le16(2), 1);  // icon
  ASSERT_EQ(le16(4), 6);  // 32, 16, 24, 48, 64, 256
  const std::uint32_t sizes[] = {32, 16, 24, 48, 64, 256};
  for (std::size_t i = 0; i < 6; ++i) {
    const std::size_t entry = 6 + i * 16;
    // In an ICO directory a width byte of 0 stands for 256.
    const std::uint32_t dimension = ico[entry] == 0 ? 256 : ico[entry];
    EXPECT_EQ(dimension, sizes[i]);
    const std::uint32_t length = le32(entry + 8), offset = le32(entry + 12);
    // Each image must lie wholly inside the file before its PNG data is decoded.
    ASSERT_LE(std::size_t{offset} + length, ico.size());
    const auto image = test::decode_png(std::span(ico).subspan(offset, length));
    ASSERT_TRUE(image.has_value()) << "image " << i;
    EXPECT_EQ(image->width, sizes[i]);
  }

  const auto icns = test::read_file(test::source_path("icons/icon.icns"));
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(std::string(icns.begin(), icns.begin() + 4), "icns");
  // The ICNS length sits big-endian in bytes 4 to 7 and must equal the size of the whole file.
  const std::uint32_t total =
      (std::uint32_t{icns[4]} << 24) | (icns[5] << 16) | (icns[6] << 8) | icns[7];
  EXPECT_EQ(total, icns.size());
}

}  // namespace
}  // namespace velmora
