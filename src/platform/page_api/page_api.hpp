// The page API scripts, compiled in from the JavaScript files beside this header.
//
// The global page API object is `window.__VELMORA__`:
//   __VELMORA__.core.invoke(command, args)  -> Promise of the JSON result, rejected with the
//                                              plain error text
//   __VELMORA__.opener.openUrl(url, with)   -> invoke("plugin:opener|open_url", {url, with})
//   __VELMORA__.opener.openPath(path, with) -> invoke("plugin:opener|open_path", {path, with})
//   __VELMORA__.opener.revealItemInDir(paths) -> invoke("plugin:opener|reveal_item_in_dir", {paths})
//   __VELMORA__.event.listen / once / emit / emitTo, __VELMORA__.app.listen and
//   __VELMORA__.core.transformCallback / unregisterCallback: the event channel
//   (docs/framework-commands.md)
#pragma once

#include <string_view>
#include <vector>

namespace velmora::platform {

// The two scripts every page runs first: the global page API object, then the opener extension.
std::vector<std::string_view> page_api_scripts();

// The URL opener's page-side click handler, added to every page when link handling is on.
std::string_view link_opener_script();

}  // namespace velmora::platform
