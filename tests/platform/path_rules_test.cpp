/*
 * Checks the path helpers against fixed tables of input and expected output: normalizing,
 * splitting a path into directory, base name and extension, joining, resolving against a base
 * directory, and telling absolute paths apart. Each row passes its input to the failure message,
 * so a failing row names itself.
 */
#include "platform/path_rules.hpp"

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

struct Case {
  std::string input;
  std::string expected;
};

TEST(PathRules, Normalize) {
  // An empty path normalizes to ".", and a trailing slash survives. A ".." above the root of an
  // absolute path is dropped, but in a relative path it is kept. A path that cancels out to
  // nothing becomes "." (or "./" when it had a trailing slash).
  for (const Case& c : std::initializer_list<Case>{{"", "."},
                                                   {".", "."},
                                                   {"./", "./"},
                                                   {"/", "/"},
                                                   {"//a//b", "/a/b"},
                                                   {"/a/./b/../c", "/a/c"},
                                                   {"/../a", "/a"},
                                                   {"a/../..", ".."},
                                                   {"../../a/b/..", "../../a"},
                                                   {"a/b/", "a/b/"},
                                                   {"a/..", "."},
                                                   {"a/../", "./"}}) {
    EXPECT_EQ(path_normalize(c.input), c.expected) << c.input;
  }
}

TEST(PathRules, DirnameBasenameExtname) {
  struct Parts {
    std::string path, dirname, basename, extname;
  };
  // Trailing slashes are ignored before splitting, and ".." is not resolved, so "a/.." has
  // directory "a". The extension starts at the last dot of the base name, but a name whose only
  // dot leads it has none, and a dot in a directory never counts.
  for (const Parts& c : std::initializer_list<Parts>{{"", ".", "", ""},
                                                     {"/", "/", "/", ""},
                                                     {"a", ".", "a", ""},
                                                     {"a/", ".", "a", ""},
                                                     {"/a", "/", "a", ""},
                                                     {"//a", "/", "a", ""},
                                                     {"/a//b/", "/a", "b", ""},
                                                     {"/a/b.tar.gz", "/a", "b.tar.gz", ".gz"},
                                                     {"/a/.profile", "/a", ".profile", ""},
                                                     {"/a/file.", "/a", "file.", "."},
                                                     {"/a.d/file", "/a.d", "file", ""},
                                                     {"a/..", "a", "..", ""}}) {
    EXPECT_EQ(path_dirname(c.path), c.dirname) << c.path;
    EXPECT_EQ(path_basename(c.path), c.basename) << c.path;
    EXPECT_EQ(path_extname(c.path), c.extname) << c.path;
  }
  EXPECT_EQ(path_basename("/a/b.txt", ".txt"), "b");
  EXPECT_EQ(path_basename("/a/.txt", ".txt"), ".txt");  // the suffix is not the whole name
  EXPECT_EQ(path_basename("/a/b.txt", ".md"), "b.txt");
}

TEST(PathRules, JoinResolveAbsolute) {
  EXPECT_EQ(path_join({}), ".");
  EXPECT_EQ(path_join({"", ""}), ".");
  EXPECT_EQ(path_join({"/a", "b", "../c/"}), "/a/c/");
  // Joining keeps a later absolute piece under the earlier ones, while resolving restarts at the
  // last absolute piece, as "/y" below shows; resolving also drops the trailing slash that joining
  // keeps.
  EXPECT_EQ(path_join({"a", "/b"}), "a/b");
  EXPECT_EQ(path_resolve({}, "/home/u"), "/home/u");
  EXPECT_EQ(path_resolve({"a", "b/"}, "/home/u"), "/home/u/a/b");
  EXPECT_EQ(path_resolve({"/x", "/y", "z", ".."}, "/home/u"), "/y");
  EXPECT_EQ(path_resolve({"/", ".."}, "/home/u"), "/");
  EXPECT_TRUE(path_is_absolute("/a"));
  EXPECT_FALSE(path_is_absolute("a/b"));
  EXPECT_FALSE(path_is_absolute(""));
}

}  // namespace
}  // namespace velmora::platform
