// The size an XPM image declares, read from its text as the XPM reader finds its values string.
#include "platform/xpm_values.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::platform {
namespace {

// What a case's text gives: no XPM image, a size, or an XPM image without one.
enum class Read { NotXpm, Size, NoSize };

TEST(XpmValues, TheValuesStringIsFoundAsTheXpmReaderFindsIt) {
  struct Case {
    std::string text;
    Read read;
    DeclaredSize size;
  };
  const std::string rest = "\n\"a c #336699\",\n\"aaaa\"};\n";
  const std::string c_array = "static char *x[] = {";
  constexpr std::uint64_t MOST = UINT64_MAX;
  const std::vector<Case> cases = {
      {"/* XPM */\n" + c_array + "\n\"4 1 1 1\"," + rest, Read::Size, {4, 1}},
      {"/* XPM */\n" + c_array + "\n\"16385 2000 1 1 \"," + rest, Read::Size, {16385, 2000}},
      // White space, a plus sign and line feeds within the values, as C's "%d" reads them.
      {"/* XPM */\n" + c_array + "\"  +4\t1\n 1 1\"," + rest, Read::Size, {4, 1}},
      {"/* XPM */\n" + c_array + "\"0 7 1 1\"," + rest, Read::Size, {0, 7}},
      {"/* XPM */\n" + c_array + "\"99999999999999999999999 3\"," + rest, Read::Size, {MOST, 3}},
      // Comments are passed over, with the braces and strings in them.
      {"/* XPM */ /* { \"9 9 1 1\" */\n" + c_array + "\"4 1 1 1\"," + rest, Read::Size, {4, 1}},
      {"/* XPM */\n" + c_array + "/* \"9 9 1 1\" */ \"4 1 1 1\"," + rest, Read::Size, {4, 1}},
      // A "/" hides the character after it; a "//" line is no comment.
      {"/* XPM */\nstatic char *x[] = /{\"9 9 1 1\", {\"4 1 1 1\"," + rest, Read::Size, {4, 1}},
      {"/* XPM */\nstatic char *x[] =\n// {\"9 9 1 1\"\n{\"4 1 1 1\"," + rest, Read::Size, {9, 9}},
      {"/* XPM */\n" + c_array + " /\"9 9 1 1\", \"4 1 1 1\"," + rest, Read::NoSize, {}},
      // The word XPM may come later, also as a piece of a run longer than 1023 characters.
      {"! XPM2\n/* XPM */\n" + c_array + "\"4 1 1 1\"," + rest, Read::Size, {4, 1}},
      {"! XPM2\n" + std::string(1023, 'a') + "XPM {\"4 1 1 1\"," + rest, Read::Size, {4, 1}},
      {"! XPM2\n" + std::string(1022, 'a') + "XPM {\"4 1 1 1\"," + rest, Read::NoSize, {}},
      // Values that are no width and height, or none found.
      {"/* XPM */\n" + c_array + "\"4x 1 1 1\"," + rest, Read::NoSize, {}},
      {"/* XPM */\n" + c_array + "\"-4 1 1 1\"," + rest, Read::NoSize, {}},
      {"/* XPM */\n" + c_array + "\"4\"," + rest, Read::NoSize, {}},
      {"/* XPM */\n" + c_array + "\"4 1 1 1", Read::NoSize, {}},
      {"/* XPM */\nstatic char *x[] = /* {\"4 1 1 1\"," + rest, Read::NoSize, {}},
      {"/* XPM */\nstatic char *x[];\n", Read::NoSize, {}},
      // No XPM image: the XPM reader is never asked.
      {"\n/* XPM */\n" + c_array + "\"4 1 1 1\"," + rest, Read::NotXpm, {}},
      {"/*XPM*/\n" + c_array + "\"4 1 1 1\"," + rest, Read::NotXpm, {}},
      {"! XPM2 {\"4 1 1 1\"," + rest, Read::NotXpm, {}},
      {"\x89PNG\r\n\x1a\n", Read::NotXpm, {}},
      {"", Read::NotXpm, {}},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> bytes(c.text.begin(), c.text.end());
    const auto read = xpm_declared_size(bytes);
    const std::string shown = c.text.substr(0, 60);
    switch (c.read) {
      case Read::NotXpm:
        EXPECT_TRUE(read && !*read) << shown;
        break;
      case Read::NoSize:
        ASSERT_FALSE(read) << shown;
        EXPECT_EQ(read.error().text, XPM_WITHOUT_SIZE) << shown;
        break;
      case Read::Size:
        ASSERT_TRUE(read && *read) << shown;
        EXPECT_EQ((*read)->width, c.size.width) << shown;
        EXPECT_EQ((*read)->height, c.size.height) << shown;
        break;
    }
  }
}

}  // namespace
}  // namespace velmora::platform
