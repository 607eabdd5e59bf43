// The real backend with the real page table: builds the status window, visible, and prints
// "painted" when the page signals its first paint. Stays idle afterwards until killed.
#include <cstdio>

#include "context/app_context.hpp"
#include "paint_signal.hpp"
#include "platform/gtk/gtk_backend.hpp"

using namespace velmora;
using namespace velmora::platform;

int main() {
  auto builder = make_gtk_builder();
  builder->url_opener(true);
  builder->invoke_handler([](App, InvokeCall& call) {
    if (call.command != "painted") return false;
    std::printf("painted\n");
    std::fflush(stdout);
    call.resolve(nullptr);
    return true;
  });
  builder->setup([](App app) -> Result<void> {
    WindowConfig config;
    config.label = "main";
    config.page = "index.html?locale=en";
    config.title = "bench";
    config.width = 1400;
    config.height = 900;
    config.visible = true;
    config.init_script = bench::paint_signal_script("window.__VELMORA__.core.invoke('painted');");
    auto window = app.build_window(config);
    if (!window) return std::unexpected(window.error());
    return {};
  });
  auto application = builder->build(build_app_context(page_table_descriptor()));
  if (!application) {
    std::fprintf(stderr, "%s\n", application.error().text.c_str());
    return 1;
  }
  (*application)->run([](App, RunEvent&) {});
}
