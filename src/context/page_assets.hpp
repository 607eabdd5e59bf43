// PAGE_ASSETS: the page files of pages/, compiled in by the build (tools/gen_page_table.py).
#pragma once

#include <span>
#include <string_view>

#include "context/page_table.hpp"

namespace velmora {

extern const PageTableDescriptor PAGE_ASSETS;

// The content-security-policy hash source of each script ("'sha256-<Base64>'", 53 characters),
// for "/about.js", "/backups.js", "/language.js" and "/main.js" in that order. No policy is
// configured, so nothing checks against them; they are kept with the table.
extern const std::span<const std::string_view> PAGE_SCRIPT_HASHES;

}  // namespace velmora
