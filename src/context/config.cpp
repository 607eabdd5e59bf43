/*
 * Builds the client's compiled-in self-description for the framework: the shell configuration, the
 * application identity and the default window icon over the embedded pixels. Each call returns a
 * new value. The identity's version comes from APP_VERSION through parse_version, where a
 * malformed version is fatal.
 */
#include "context/config.hpp"

#include <charconv>
#include <string>

#include "platform/fatal.hpp"

namespace velmora {

// Constant-initialized, so other static initializers can use the icon without depending on
// initialization order; it refers to the 32 x 32 pixel array rather than holding pixels of its
// own.
constinit const platform::Icon DEFAULT_WINDOW_ICON{WINDOW_ICON_PIXELS, 32, 32};

platform::ShellConfig make_shell_config() {
  platform::ShellConfig config;
  config.product_name = std::string(PRODUCT_NAME);
  config.version = std::string(APP_VERSION);
  config.identifier = std::string(APP_IDENTIFIER);
  // The pages are compiled in from here at build time; nothing reads it at run time.
  config.page_dir = "pages";
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.icns", "icons/icon.ico"};
  config.global_page_api = true;
  return config;
}

platform::SemVer parse_version(std::string_view text) {
  std::uint64_t parts[3] = {0, 0, 0};
  const char* cursor = text.data();
  const char* const end = text.data() + text.size();
  // Reads three unsigned decimal fields. Each of the first two must be followed by '.', and the
  // third must end the text. Example: "0.1.150" gives 0, 1, 150. "1.2" fails on the third field
  // because no digits are read (next == cursor). "1.2.3x" fails because next != end. A field too
  // large for 64 bits fails with result_out_of_range.
  for (int i = 0; i < 3; ++i) {
    const auto [next, error] = std::from_chars(cursor, end, parts[i]);
    const bool separator_ok = i < 2 ? (next != end && *next == '.') : next == end;
    if (error != std::errc{} || next == cursor || !separator_ok) {
      fatal("invalid application version: " + std::string(text));
    }
    // Steps past the '.' after the first two fields. The third field leaves the cursor at the end.
    cursor = i < 2 ? next + 1 : next;
  }
  return {parts[0], parts[1], parts[2]};
}

platform::AppIdentity make_app_identity() {
  platform::AppIdentity identity;
  identity.name = std::string(PRODUCT_NAME);
  identity.version = parse_version(APP_VERSION);
  identity.authors = "";
  identity.description = "Velmora desktop client: the tray shell that runs NAVO locally";
  identity.package_name = "velmora-client";
  return identity;
}

}  // namespace velmora
