// Scripts that the shell evaluates in the window `main`: the link-click handler installed at the
// start of every top-level document, the status template that hands a payload to the status page,
// and the redirect to the main service.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// Opens links with target="_blank" in the window itself, so that they pass the navigation filter.
inline constexpr std::string_view LINK_CLICK_SCRIPT =
    "(function(){\n"
    "  document.addEventListener('click', function(e){\n"
    "    var t = e.target;\n"
    "    if (!t || !t.closest) return;\n"
    "    var a = t.closest('a[target=\"_blank\"]');\n"
    "    if (!a) return;\n"
    "    var href = a.getAttribute('href');\n"
    "    if (!href || href.charAt(0) === '#' || href.indexOf('javascript:') === 0) return;\n"
    "    e.preventDefault();\n"
    "    window.location.href = href;\n"
    "  }, true);\n"
    "})();";

// Calls the status page's `__NAVO_STATUS_SET__` with the payload that replaces `{}`, retrying every
// 50 ms up to 60 times while the page has not defined it yet.
inline constexpr std::string_view STATUS_SCRIPT =
    "(function apply(tries) {\n"
    "            if (window.__NAVO_STATUS_SET__) {\n"
    "                window.__NAVO_STATUS_SET__({});\n"
    "            } else if (tries < 60) {\n"
    "                setTimeout(function() { apply(tries + 1); }, 50);\n"
    "            }\n"
    "        })(0);";

// Replaces the current page with the main service, so that going back skips the status page.
inline constexpr std::string_view SERVER_REDIRECT_SCRIPT =
    "window.location.replace('http://127.0.0.1:9501');";

// STATUS_SCRIPT with its placeholder replaced by the payload text.
std::string status_script(std::string_view payload);

}  // namespace velmora
