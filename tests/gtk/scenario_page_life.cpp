// A page's listeners and objects over its life, under the program's real grant, in window `about`:
// a page that the window goes back to hears its events again; a page on the pages' own origin
// written with its host in capitals hears them too; resource ids are never handed out twice in a
// window, and a call that a page the window has left would still make reaches nothing; a document
// that a javascript: address wrote in place of the page is the window's page from then on;
// oversized page messages and images are refused before anything runs, and image files that are
// no regular files are refused without waiting.
#include <fcntl.h>
#include <fmt/format.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "platform/gtk/bridge.hpp"
#include "platform/gtk/desktop_core.hpp"
#include "platform/gtk/desktop_window.hpp"
#include "platform/gtk/event_channel.hpp"
#include "probe.hpp"

namespace velmora::probe {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

void emit_ping(Probe& probe, int n) {
  probe.app().call_on_main([&] {
    platform::gtk::emit_event(desktop(probe), std::nullopt, "life-ping", json{{"n", n}});
  });
}

// Emits "life-ping" with `n` and tells whether the page heard exactly that.
bool heard(Probe& probe, int n) {
  emit_ping(probe, n);
  const auto got = probe.wait_for("life-heard", 5s);
  return got && got->args["payload"] == json{{"n", n}};
}

// The page calls "report" with this kind once it has run `body`; the report's args.
json page_result(Probe& probe, platform::Window& window, const std::string& kind,
                 std::string_view body, std::chrono::milliseconds timeout = 20s) {
  run_in_page(window, fmt::format("{}\n  report('{}', {{ r }});", body, kind));
  const auto got = probe.wait_for(kind, timeout);
  return got ? got->args["r"] : json();
}

// Runs an async function body in the command bridge's own script world of `label`'s page, as
// the desktop side would see a call from there; its result as JSON text, or the error.
std::string in_bridge_world(Probe& probe, const std::string& label, const std::string& body) {
  auto done = std::make_shared<std::promise<std::string>>();
  auto answer = done->get_future();
  probe.app().call_on_main([&] {
    auto window = desktop(probe).find_window(label);
    if (!window || !window->web_view()) return done->set_value("no window");
    auto* kept = new std::shared_ptr<std::promise<std::string>>(done);
    webkit_web_view_call_async_javascript_function(
        window->web_view(), body.c_str(), -1, nullptr, platform::gtk::BRIDGE_WORLD, nullptr,
        nullptr,
        [](GObject* view, GAsyncResult* result, void* data) {
          std::unique_ptr<std::shared_ptr<std::promise<std::string>>> promise(
              static_cast<std::shared_ptr<std::promise<std::string>>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(view), result, &error);
          if (!value) {
            (*promise)->set_value(std::string("error: ") + (error ? error->message : "?"));
            g_clear_error(&error);
            return;
          }
          char* text = jsc_value_to_json(value, 0);
          (*promise)->set_value(text ? text : "undefined");
          g_free(text);
          g_object_unref(value);
        },
        kept);
  });
  if (answer.wait_for(10s) != std::future_status::ready) return "timeout";
  return answer.get();
}

// The bridge world's script that returns its document's token, as JSON text.
std::string token_of() {
  return fmt::format("return window.{};", platform::gtk::BRIDGE_DOCUMENT_KEY);
}

// A function body for the bridge world that posts calls as the bridge does, with `post(token,
// cmd, args)` in scope, and returns the object whose members `members` lists: each call's reply.
std::string posting_script(std::string_view members) {
  return fmt::format(R"(
    const handler = window.webkit.messageHandlers.{};
    const post = (token, cmd, args) => handler.postMessage(
      JSON.stringify({{ document: token, sender: location.href }}) + '\n' +
      JSON.stringify({{ id: 1, cmd, args }})).then((text) => JSON.parse(text), (e) => 'refused: ' + e.message);
    return {{ {} }};)",
                     platform::gtk::BRIDGE_HANDLER, members);
}

// A PNG of `width` x 1 pixels, as bytes.
std::vector<std::uint8_t> wide_png(int width) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, 1);
  gdk_pixbuf_fill(pixbuf, 0x336699ff);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

void check_back_navigation(Probe& probe, platform::Window& about) {
  probe.wait_for("life-shown", 5s);
  probe.check(heard(probe, 1), "the page hears its event");
  run_in_page(about, "location.href = '/second.html';");
  probe.check(probe.wait_for("second").has_value(), "the window went on to another own page");
  run_in_page(about, "history.back();");
  const auto shown = probe.wait_for("life-shown");
  probe.check(shown.has_value(), "history.back() shows the page again: " +
                                     (shown ? shown->args.dump() : std::string("<none>")));
  // A page that comes back afresh registers its listener again before it says so.
  probe.wait_for("life-listening", 5s);
  probe.check(heard(probe, 2), "after history.back() the page hears its event again (shown as " +
                                   (shown ? shown->args.dump() : std::string("<none>")) + ")");
}

void check_capital_host(Probe& probe, platform::Window& about) {
  run_in_page(about, "location.href = 'velmora://LOCALHOST/life.html';");
  const auto listening = probe.wait_for("life-listening");
  probe.check(listening && listening->args["href"] == "velmora://LOCALHOST/life.html",
              "a page at velmora://LOCALHOST listens: " +
                  (listening ? listening->args.dump() : std::string("<none>")));
  probe.check(heard(probe, 3), "a page at velmora://LOCALHOST hears its event");
}

constexpr std::string_view MAKE_IMAGE = R"(
  const inv = (command, args) => settle(api.core.invoke('plugin:' + command, args));
  const r = (await inv('image|new', { rgba: [1, 2, 3, 4], width: 1, height: 1 })).value;)";

void check_ids_and_left_documents(Probe& probe, platform::Window& about) {
  run_in_page(about, "location.href = '/life.html?first';");
  probe.wait_for("life-listening");
  const json first = page_result(probe, about, "first-image", MAKE_IMAGE);
  const std::string left_token = in_bridge_world(probe, "about", token_of());

  run_in_page(about, "location.href = '/life.html?second';");
  probe.wait_for("life-listening");
  const json second = page_result(probe, about, "second-image", MAKE_IMAGE);
  probe.check(first.is_number() && second.is_number() && second.get<int>() > first.get<int>(),
              "a new page's ids follow the old page's, never the same: " + first.dump() + " then " +
                  second.dump());
  json old_id = page_result(probe, about, "old-id",
                            fmt::format(R"(
  const r = await settle(api.core.invoke('plugin:image|size', {{ rid: {} }}));)",
                                        first.dump()));
  probe.check(old_id["error"] == fmt::format("unknown resource id {}", first.dump()),
              "the old page's id is unknown to the new page: " + old_id.dump());

  // A message of the page the window has left, as it would arrive late: its document's token
  // and the address of its own origin. The same message with the current document's token runs.
  const std::string post = posting_script(fmt::format(
      R"(left: await post({}, 'plugin:image|size', {{ rid: {} }}),
      leftHook: await post({}, 'report', {{ kind: 'left-report' }}),
      current: await post(window.{}, 'plugin:image|size', {{ rid: {} }}),)",
      left_token, second.dump(), left_token, platform::gtk::BRIDGE_DOCUMENT_KEY, second.dump()));
  json late = json::parse(in_bridge_world(probe, "about", post), nullptr, false);
  probe.check(late.is_object() && late["current"]["value"] == json{{"width", 1}, {"height", 1}},
              "a call with the current document's token runs: " + late.dump());
  probe.check(
      late.is_object() && late["left"]["ok"] == false &&
          late["left"]["error"] == "command plugin:image|size came from a page that is gone",
      "a call of the page the window has left is dropped: " + late.dump());
  probe.check(late.is_object() &&
                  late["leftHook"]["error"] == "command report came from a page that is gone" &&
                  !probe.wait_for("left-report", 1s).has_value(),
              "it never reaches the program's commands either: " + late.dump());
}

// A page may replace its document with the result of a javascript: address. The engine commits no
// load for it, but the new document is the window's page from then on: its calls run and it hears
// its events. The document it replaced speaks for nobody.
void check_javascript_document(Probe& probe, platform::Window& about) {
  run_in_page(about, "location.href = '/life.html?replaced';");
  probe.wait_for("life-listening");
  const std::string replaced = in_bridge_world(probe, "about", token_of());
  run_in_page(about, R"(
  const html = '<!doctype html>' +
      document.documentElement.outerHTML.replace('<body>life', '<body>written');
  location.href = 'javascript:' + encodeURIComponent(JSON.stringify(html));)");
  const auto listening = probe.wait_for("life-listening", 10s);
  probe.check(listening.has_value(),
              "a document written through a javascript: address runs its calls");
  probe.check(heard(probe, 4), "it hears its events");
  const std::string written =
      in_bridge_world(probe, "about", "return document.body.textContent.trim();");
  const std::string calls = posting_script(fmt::format(
      R"(replaced: await post({}, 'report', {{ kind: 'replaced-report' }}),
      current: await post(window.{}, 'report', {{ kind: 'written-report' }}),)",
      replaced, platform::gtk::BRIDGE_DOCUMENT_KEY));
  json posted = json::parse(in_bridge_world(probe, "about", calls), nullptr, false);
  probe.check(written == R"("written")" && posted.is_object() &&
                  posted["replaced"]["error"] == "command report came from a page that is gone" &&
                  !probe.wait_for("replaced-report", 1s).has_value(),
              "the document it replaced stays refused: " + written + " " + posted.dump());
  probe.check(posted.is_object() && posted["current"]["ok"] == true &&
                  probe.wait_for("written-report", 5s).has_value(),
              "the written document's own token runs: " + posted.dump());
}

void check_message_size(Probe& probe, platform::Window& about) {
  // The limit is on the page's request as JSON text: a request of exactly 32 MiB runs, one byte
  // more does not. Their padding is quotation marks, each written as two bytes in the JSON text.
  json edge = page_result(probe, about, "edge", R"(
  const send = (detail) => new Promise((resolve) => {
    const id = JSON.parse(detail).id;
    window.addEventListener('velmora:reply', function answered(event) {
      const reply = JSON.parse(event.detail);
      if (reply.id !== id) return;
      window.removeEventListener('velmora:reply', answered);
      resolve(reply);
    });
    window.dispatchEvent(new CustomEvent('velmora:request', { detail }));
  });
  const request = (kind, size) => {
    const bare = JSON.stringify({ id: kind, cmd: 'report', args: { kind, pad: '' } });
    const room = size - bare.length;
    return bare.slice(0, -3) + '\\"'.repeat(Math.floor(room / 2)) + (room % 2 ? 'x' : '') + bare.slice(-3);
  };
  const limit = 32 * 1024 * 1024;
  const r = { at: await send(request('edge-at', limit)), over: await send(request('edge-over', limit + 1)) };)");
  probe.check(edge["at"]["ok"] == true && probe.wait_for("edge-at", 5s).has_value(),
              "a request of exactly 33554432 bytes runs: " + edge["at"].dump().substr(0, 200));
  probe.check(edge["over"]["error"] == "a page message is at most 33554432 bytes, not 33554433",
              "a request of one byte more is refused: " + edge["over"].dump().substr(0, 200));
  probe.check(!probe.wait_for("edge-over", 1s).has_value(), "and nothing of it ran");
}

// The 54-byte header of an uncompressed 24-bit BMP of `width` x `height` pixels, without the
// pixels: all a reader needs to know the image's size.
std::vector<std::uint8_t> bmp_header(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t pixels = (width * 3 + 3) / 4 * 4 * height;
  // Each field and its size in bytes: the file's size, reserved, where the pixels start; the info
  // header's size, width, height, planes, bits per pixel, no compression, the pixels' size, the
  // resolution and the colours.
  const std::pair<std::uint32_t, int> fields[] = {
      {54 + pixels, 4}, {0, 4},  {54, 4},     {40, 4},   {width, 4}, {height, 4}, {1, 2},
      {24, 2},          {0, 4},  {pixels, 4}, {2835, 4}, {2835, 4},  {0, 4},      {0, 4}};
  std::vector<std::uint8_t> bytes{'B', 'M'};
  for (const auto& [value, size] : fields) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  return bytes;
}

// An XPM image with the values string `values` ("<width> <height> <colours> <characters>"), one
// colour and one row of two pixels.
std::string xpm_with(std::string_view values) {
  return fmt::format(
      "/* XPM */\nstatic char *probe[] = {{\n/* width height colours characters */\n\"{}\",\n"
      "\"a c #336699\",\n\"aa\"}};\n",
      values);
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::vector<std::uint8_t> as_bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Images are judged by the size they declare before their pixels are decoded, and image|from_path
// reads only a regular file, without waiting for one that never ends.
void check_image_limits(Probe& probe, platform::Window& about) {
  const auto dir =
      std::filesystem::temp_directory_path() / fmt::format("velmora-probe-images-{}", ::getpid());
  std::filesystem::create_directories(dir);
  const auto path = [&](std::string_view name) { return (dir / name).string(); };
  const auto wide = wide_png(20000);
  write_bytes(path("wide.png"), as_text(wide));
  std::ofstream(path("big.png"), std::ios::binary).close();
  std::filesystem::resize_file(path("big.png"), 32 * 1024 * 1024 + 1);
  write_bytes(path("many.bmp"), as_text(bmp_header(8193, 8193)));
  write_bytes(path("many.xpm"), xpm_with("8193 8193 1 1"));
  std::filesystem::create_symlink("/dev/zero", path("zero"));
  const bool fifo_made = ::mkfifo(path("fifo").c_str(), 0600) == 0;
  probe.check(fifo_made, "a FIFO to read from");

  struct ImageCase {
    std::string_view what;
    std::string command;
    json args;
    std::string error;  // empty: the image is made
  };
  const std::vector<ImageCase> cases = {
      {"from_bytes refuses an image wider than allowed", "image|from_bytes",
       {{"bytes", wide}},
       "command image|from_bytes: an image is 1 to 16384 pixels on each side, not 20000x1"},
      {"from_path refuses an image wider than allowed", "image|from_path",
       {{"path", path("wide.png")}},
       "command image|from_path: an image is 1 to 16384 pixels on each side, not 20000x1"},
      {"from_path refuses a file larger than allowed", "image|from_path",
       {{"path", path("big.png")}},
       "command image|from_path: an image file is at most 33554432 bytes, not 33554433"},
      {"from_bytes refuses an image of more pixels than allowed", "image|from_bytes",
       {{"bytes", bmp_header(8193, 8193)}},
       "command image|from_bytes: an image is at most 67108864 pixels, not 8193x8193"},
      {"from_path refuses an image of more pixels than allowed", "image|from_path",
       {{"path", path("many.bmp")}},
       "command image|from_path: an image is at most 67108864 pixels, not 8193x8193"},
      {"an XPM image is judged by its values before it is decoded", "image|from_bytes",
       {{"bytes", as_bytes(xpm_with("16385 2000 1 1"))}},
       "command image|from_bytes: an image is 1 to 16384 pixels on each side, not 16385x2000"},
      {"an XPM file is judged by its values before it is decoded", "image|from_path",
       {{"path", path("many.xpm")}},
       "command image|from_path: an image is at most 67108864 pixels, not 8193x8193"},
      {"an XPM image within the limits is made", "image|from_bytes",
       {{"bytes", as_bytes(xpm_with("2 1 1 1"))}}, ""},
      {"from_path refuses a link to a device", "image|from_path", {{"path", path("zero")}},
       fmt::format("failed to read {}: not a regular file", path("zero"))},
      // Last: a main thread that waits on the FIFO is let go only after the wait below.
      {"from_path refuses a FIFO at once", "image|from_path", {{"path", path("fifo")}},
       fmt::format("failed to read {}: not a regular file", path("fifo"))},
  };
  for (const ImageCase& c : cases) {
    json r = page_result(probe, about, "image-case",
                         fmt::format("  const r = await settle(api.core.invoke('plugin:{}', {}));",
                                     c.command, c.args.dump()),
                         5s);
    const bool as_expected =
        r.is_object() && (c.error.empty() ? r["ok"] == true : r["error"] == c.error);
    probe.check(as_expected, fmt::format("{}: {}", c.what, r.dump()));
  }
  // A reader still waiting on the FIFO gets its end now.
  if (const int writer = ::open(path("fifo").c_str(), O_WRONLY | O_NONBLOCK); writer >= 0) {
    ::close(writer);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace

void scenario_page_life(Probe& probe) {
  auto& app = probe.app();
  auto window = app.build_window(probe_window("about", "life.html"));
  probe.check(window.has_value() && probe.wait_for("life-listening").has_value(),
              "window about listens");
  if (!window) return probe.finish();
  (void)(*window)->show();  // a hidden page's timers are throttled
  auto& about = **window;
  check_back_navigation(probe, about);
  check_capital_host(probe, about);
  check_ids_and_left_documents(probe, about);
  check_javascript_document(probe, about);
  check_message_size(probe, about);
  check_image_limits(probe, about);
  probe.finish();
}

}  // namespace velmora::probe
