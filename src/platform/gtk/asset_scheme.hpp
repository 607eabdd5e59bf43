// The pages' own origin, "velmora://localhost": a custom URI scheme of the process's web context,
// served from the page provider by exact path, registered secure and CORS-enabled so that module
// scripts load. Any other host or path gets a plain-text 404 answer.
#pragma once

#include <memory>

#include "platform/context.hpp"

namespace velmora::platform::gtk {

// Main thread, once per process, after make_web_context (a later call only replaces the provider).
void register_asset_scheme(std::shared_ptr<const PageProvider> pages);

}  // namespace velmora::platform::gtk
