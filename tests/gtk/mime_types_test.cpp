/*
 * Checks that mime_type_for chooses a type from the file's last extension, ignoring case, and
 * falls back to application/octet-stream.
 */
#include <gtest/gtest.h>

#include "platform/gtk/mime_types.hpp"

using velmora::platform::gtk::mime_type_for;

TEST(MimeTypes, ByExtension) {
  EXPECT_EQ(mime_type_for("/index.html"), "text/html");
  EXPECT_EQ(mime_type_for("/main.js"), "text/javascript");
  EXPECT_EQ(mime_type_for("/shell-base.css"), "text/css");
  EXPECT_EQ(mime_type_for("/brand-icon.PNG"), "image/png");
  // A dot in a directory name is not taken as the file's extension.
  EXPECT_EQ(mime_type_for("/dir.v2/readme"), "application/octet-stream");
  EXPECT_EQ(mime_type_for("/archive.tar.unknown"), "application/octet-stream");
}
