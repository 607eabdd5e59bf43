// Navigation of the main window: any address text that parses is either allowed, or refused and
// handed to the system's URL opener, never both; web addresses on other hosts never stay.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "lib/windows.hpp"
#include "platform/headless/headless.hpp"

namespace {

velmora::platform::headless::HeadlessApplication& application() {
  static const auto app = [] {
    velmora::platform::headless::HeadlessOptions options;
    options.end_process = false;
    return velmora::platform::headless::make_headless_application(std::move(options));
  }();
  return *app;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto url = velmora::platform::parse_url(text);
  if (!url) return 0;
  auto& app = application();
  const auto before = app.core().opened_urls().size();
  const bool allowed = velmora::filter_navigation(app.handle(), *url);
  const auto after = app.core().opened_urls().size();
  if (allowed == (after != before)) std::abort();
  const bool web = url->scheme == "http" || url->scheme == "https";
  const bool local = url->host == "127.0.0.1" || url->host == "localhost";
  if (allowed && web && !local) {
    const auto origin = velmora::platform::parse_url(app.handle().asset_origin());
    if (!origin || url->host != origin->host) std::abort();
  }
  return 0;
}
