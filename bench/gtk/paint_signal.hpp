// The first-paint signal both benchmark programs use: two animation frames after the page's load
// event, the page calls the program's signal; the program prints "painted".
#pragma once

#include <string>
#include <string_view>

namespace velmora::bench {

inline std::string paint_signal_script(std::string_view signal_call) {
  return "window.addEventListener('load', function () { requestAnimationFrame(function () {"
         " requestAnimationFrame(function () { " + std::string(signal_call) + " }); }); });";
}

}  // namespace velmora::bench
