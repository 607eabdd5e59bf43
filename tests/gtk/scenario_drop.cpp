// Drags from other programs, for real with the pointer (xdotool). With the framework's handler off
// (`main`) the web view keeps its own drag and drop and the page gets the file; with it on
// (`about`, `backups`) the framework takes every drag: a file drop never reaches the page, and an
// address offered only as _NETSCAPE_URL or as plain text never loads in the window.
#include <fmt/format.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/url.hpp"
#include "probe.hpp"

namespace velmora::probe {
namespace {

using namespace std::chrono_literals;

// Presses on the drag source, drags to (x, y) in small steps and lets go there.
void drag_to(int x, int y) {
  const std::string command = fmt::format(
      "xdotool mousemove 40 40 sleep 0.3 mousedown 1 sleep 0.2 mousemove 50 50 sleep 0.2 mousemove "
      "{} {} "
      "sleep 0.4 mousemove {} {} sleep 0.4 mousemove {} {} sleep 0.6 mouseup 1",
      x - 20, y - 20, x - 5, y - 5, x, y);
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "xdotool failed\n");
}

std::string self_path() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

// Another program that offers `uri` to drag as the target `target`.
pid_t start_drag_source(const std::string& uri, const char* target) {
  const std::string self = self_path();
  const pid_t source = ::fork();
  if (source == 0) {
    ::execl(self.c_str(), self.c_str(), "drag_source", uri.c_str(), target, nullptr);
    ::_exit(127);
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  return source;
}

void stop(pid_t source) {
  if (source <= 0) return;
  ::kill(source, SIGTERM);
  ::waitpid(source, nullptr, 0);
}

// An address dragged onto the windows with the framework's handler leaves each on its page.
void check_addresses_stay_out(Probe& probe, platform::Window& about, platform::Window& backups) {
  const std::uint16_t port = start_http_server("<!doctype html><title>elsewhere</title>");
  const std::string address = fmt::format("http://127.0.0.1:{}/dragged", port);
  const std::string page = probe.app().asset_origin() + "/drop.html";
  struct Target {
    platform::Window& window;
    int x, y;
  };
  const Target targets[] = {{about, 250, 420}, {backups, 650, 420}};
  for (const char* offered : {"_NETSCAPE_URL", "text/plain"}) {
    const pid_t source = start_drag_source(address, offered);
    probe.check(source > 0, fmt::format("{}: drag source started", offered));
    for (const Target& target : targets) {
      drag_to(target.x, target.y);
      std::this_thread::sleep_for(std::chrono::seconds(2));
      const auto shown = target.window.url();
      probe.check(shown && *shown == page,
                  fmt::format("{}: an address dragged onto {} leaves it on its page: {}", offered,
                              target.window.label(), shown ? *shown : shown.error().text));
      const auto stray = probe.wait_for("dropped", std::chrono::milliseconds(100));
      probe.check(!stray,
                  fmt::format("{}: the page of {} gets no drop", offered, target.window.label()));
      if (shown && *shown != page) {  // back to the page for the next case
        (void)target.window.navigate(*platform::parse_url(page));
        (void)probe.wait_for("drop-page");
      }
    }
    stop(source);
  }
}

}  // namespace

void scenario_drop(Probe& probe) {
  auto& app = probe.app();
  const auto file =
      std::filesystem::temp_directory_path() / fmt::format("velmora-drop-{}.txt", ::getpid());
  std::ofstream(file) << "dropped\n";
  const std::string file_uri = "file://" + file.string();

  auto main_config = probe_window("main", "drop.html?accept", 300, 240);
  main_config.drag_drop = false;
  auto main = app.build_window(main_config);
  auto about = app.build_window(probe_window("about", "drop.html", 300, 240));
  auto backups = app.build_window(probe_window("backups", "drop.html", 300, 240));
  probe.check(main && about && backups, "windows built");
  if (!main || !about || !backups) return probe.finish();
  probe.check(probe.wait_for("drop-page").has_value() && probe.wait_for("drop-page").has_value() &&
                  probe.wait_for("drop-page").has_value(),
              "pages loaded");
  (void)(*main)->show();
  (void)(*about)->show();
  (void)(*backups)->show();
  app.call_on_main([&] {
    move_toplevel("probe-main", 100, 0);
    move_toplevel("probe-about", 100, 300);
    move_toplevel("probe-backups", 500, 300);
    return 0;
  });
  // The file comes from another program, as from a file manager.
  const pid_t source = start_drag_source(file_uri, "text/uri-list");
  probe.check(source > 0, "drag source started");

  drag_to(250, 120);
  const auto dropped = probe.wait_for("dropped", 10s);
  // The page's own drop handler gets the file's address list. (This engine keeps the address of a
  // local file from the page and offers no File object for a drop from X.)
  probe.check(dropped && dropped->window_label == "main" && dropped->args["enter"] == 1 &&
                  dropped->args["types"].is_array() &&
                  std::ranges::count(dropped->args["types"], nlohmann::json("text/uri-list")) == 1,
              "main: the page gets the dropped file: " +
                  (dropped ? dropped->args.dump() : std::string("nothing")));

  const std::string about_page = app.asset_origin() + "/drop.html";
  drag_to(250, 420);
  std::this_thread::sleep_for(2s);
  const auto stray = probe.wait_for("dropped", 100ms);
  probe.check(!stray, "about: the page gets no drop: " +
                          (stray ? stray->args.dump() : std::string("none")));
  const auto address = (*about)->url();
  probe.check(address && *address == about_page, "about: the window stays on its page: " +
                                                     (address ? *address : address.error().text));
  std::filesystem::remove(file);
  stop(source);
  check_addresses_stay_out(probe, **about, **backups);
  probe.finish();
}

}  // namespace velmora::probe
