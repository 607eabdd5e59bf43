// Navigation of the main window: any address text that parses is either allowed, or refused and
// handed, unchanged, to the system's URL opener, never both; web addresses on other hosts never
// stay.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/windows.hpp"
#include "platform/headless/headless.hpp"

namespace {

using velmora::platform::headless::HeadlessApplication;

// What the desktop was asked to open during the current input.
std::vector<std::string> opened;

// A fresh headless desktop for each input, so that what one input leaves behind (the desktop
// keeps every opened address) is freed with it and leak checking stays quiet and cheap.
std::unique_ptr<HeadlessApplication> make_application() {
  velmora::platform::headless::HeadlessOptions options;
  options.end_process = false;
  options.on_activity = [](const std::string& activity) {
    constexpr std::string_view kOpen = "open_url ";
    if (activity.starts_with(kOpen)) opened.push_back(activity.substr(kOpen.size()));
  };
  return velmora::platform::headless::make_headless_application(std::move(options));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto url = velmora::platform::parse_url(text);
  if (!url) return 0;
  const auto app = make_application();
  const bool allowed = velmora::filter_navigation(app->handle(), *url);
  if (allowed != opened.empty()) std::abort();
  if (!allowed && (opened.size() != 1 || opened.front() != url->text)) std::abort();
  const bool web = url->scheme == "http" || url->scheme == "https";
  const bool local = url->host == "127.0.0.1" || url->host == "localhost";
  if (allowed && web && !local) {
    const auto origin = velmora::platform::parse_url(app->handle().asset_origin());
    if (!origin || url->host != origin->host) std::abort();
  }
  opened = {};
  return 0;
}
